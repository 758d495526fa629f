// SPDX-License-Identifier: MIT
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

// What the tail asks for: an image to patch, the usage text (an empty tail,
// exactly "--help", or "/?" where the system's programs take it for help)
// or the version (exactly "--version"). Any other text is a name.
enum class TailRequest { kImage, kUsage, kVersion };
TailRequest RequestOf(const CommandTail& tail, bool takes_slash_help);

}  // namespace telvaro
