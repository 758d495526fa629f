// Expected console text of the tests of src/report, spelled out from
// literals, on top of the program's common texts.
#pragma once

#include <string>
#include <string_view>

#include "support/console_text.h"

namespace telvaro::testing {

// What a run prints before its first phase: the banner and the menu with
// its empty line.
inline std::string BannerAndMenu() { return Banner() + kMenu + Line(""); }

// The progress lines of the phases that completed before stage `stage` began.
inline std::string ProgressBefore(int stage) {
  static constexpr const char* kLines[] = {
      "Found bootcat.bin",                // stage 4
      "Found osboot.img",                 // stage 5
      "Found boot catalog",               // stage 6
      "Patched boot catalog",             // stage 7
      "Patched EL TORITO SPECIFICATION",  // stage 8
      "Patched Sector 17",                // stage 9
  };
  std::string text;
  for (int s = 4; s < stage && s <= 9; ++s) text += Line(kLines[s - 4]);
  return text;
}

// The fatal error's line for an error text up to its address.
inline std::string FatalLineUpToAddress(std::string_view text) {
  return std::string(text) + " in line 100 of module TELVARO  at address ";
}

// Four upper-case hexadecimal digits, a colon and four more.
inline bool IsAddress(std::string_view text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != 4 && std::string_view("0123456789ABCDEF").find(text[i]) == std::string_view::npos) return false;
  return true;
}

// Checks that output is `before`, an end of line, the fatal line for the
// text with an address, and a line end followed by `after`; returns the
// address ("" when the output does not have that shape).
inline std::string FatalAddress(const std::string& output, const std::string& before, std::string_view text,
                                const std::string& after = "") {
  std::string head = before + "\r\n" + FatalLineUpToAddress(text);
  std::string tail = "\r\n" + after;
  if (output.size() != head.size() + 9 + tail.size()) return "";
  if (output.compare(0, head.size(), head) != 0 || output.compare(head.size() + 9, tail.size(), tail) != 0)
    return "";
  std::string address = output.substr(head.size(), 9);
  return IsAddress(address) ? address : "";
}

}  // namespace telvaro::testing
