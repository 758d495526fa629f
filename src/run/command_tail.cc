// SPDX-License-Identifier: MIT
#include "run/command_tail.h"

#include "core/ascii.h"

namespace telvaro {

CommandTail BuildCommandTail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  // The length 2 keeps the zero byte in the search set; as plain C text the set would be the
  // carriage return alone.
  std::size_t end = joined.find_first_of(std::string("\r\0", 2));
  if (end != std::string::npos) joined.resize(end);
  std::size_t start = joined.find_first_not_of(' ');
  CommandTail tail;
  // Arguments of blanks alone leave both texts empty, which RequestOf answers with the usage text.
  if (start == std::string::npos) return tail;
  tail.typed = joined.substr(start);
  tail.name = AsciiUpper(tail.typed);
  return tail;
}

TailRequest RequestOf(const CommandTail& tail, bool takes_slash_help) {
  // The options are compared as typed, so "--HELP" is taken for an image name.
  if (tail.empty() || tail.typed == "--help" || (takes_slash_help && tail.typed == "/?")) return TailRequest::kUsage;
  if (tail.typed == "--version") return TailRequest::kVersion;
  return TailRequest::kImage;
}

}  // namespace telvaro
