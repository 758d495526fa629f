// The command-line text that names the image.
#pragma once

#include <string>
#include <vector>

namespace telvaro {

struct CommandTail {
  std::string typed;  // as typed: the arguments joined by single blanks, leading blanks dropped
  std::string name;   // the same text with a to z upper-cased: the name the checks judge
  bool empty() const { return name.empty(); }
};

// Joins the arguments (without the program's name) by single blanks, drops
// leading blanks (a tab is no blank), ends the text at the first carriage
// return, and upper-cases a to z; nothing else changes.
CommandTail BuildCommandTail(const std::vector<std::string>& arguments);

}  // namespace telvaro
