// SPDX-License-Identifier: MIT
// The program's own console texts, spelled out from literals for the tests
// and the fuzzer to expect, byte for byte: the one copy of them on the C++
// side. The maintainer values are the ones the program is built with
// (CMake cache values), so a build with other values passes.
#pragma once

#include <string>
#include <string_view>

#include "core/maintainer.h"

namespace telvaro::testing {

inline std::string Line(std::string_view text) { return std::string(text) + "\r\n"; }

inline std::string Banner() {
  return Line("ISO Patch for EL TORITO Specification - Version 1.00") +
         Line(std::string("By ") + kMaintainerGivenName + " " + kMaintainerFamilyName + " (" + kMaintainerContact +
              ")") +
         Line("Please read README.TXT before proceeding") + Line("");
}

inline const std::string kUsage = Line("Usage: TELVARO <filename.iso>") +
                                  Line("ISO file must be prepared as per the instructions in README.TXT") + Line("");

// What --version prints after the banner: the project's version.
inline const std::string kVersionLine = Line(std::string("telvaro ") + kProgramVersion);

// The wait of a console that the program owns alone (a window of its own).
inline const std::string kCloseWindowPrompt = "Press any key to close this window.";

// The five menu lines, without the empty line that follows a chosen key.
inline const std::string kMenu = Line("Please select the type of image file used:") + Line("1)1.2MB Floppy") +
                                 Line("2)1.44MB Floppy") + Line("3)2.88MB Floppy") + Line("4)Hard Disk <650MB ");

inline const std::string kProgress =
    Line("Found bootcat.bin") + Line("Found osboot.img") + Line("Found boot catalog") + Line("Patched boot catalog") +
    Line("Patched EL TORITO SPECIFICATION") + Line("Patched Sector 17");

inline std::string Success() {
  return Line("ISO Patch Successful") + Line("") +
         Line("Thank you for using this program. If you found it useful, a small donation") +
         Line(std::string("would be appreciated. Contact ") + kMaintainerContact + " for details.") + Line("");
}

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

// The report's line naming the stage that failed, 3 to 10.
inline std::string_view StageLine(int stage) {
  static constexpr std::string_view kLines[] = {
      "**Error opening ISO File",       // 3
      "**Could not find BOOTCAT.BIN",   // 4
      "**Could not find OSBOOT.IMG",    // 5
      "**Could not find boot catalog",  // 6
      "**Error patching boot catalog",  // 7
      "**Error patching boot record",   // 8
      "**Error patching Sector 17",     // 9
      "**Error closing ISO File",       // 10
  };
  return kLines[stage - 3];
}

// The failure report: the stage line (none when stage_line is empty), the
// empty line, the four advice lines, then the two given lines.
inline std::string ExpectedReport(std::string_view stage_line, std::string_view error_code_line,
                                  std::string_view data_line) {
  std::string text;
  if (!stage_line.empty()) text += Line(stage_line);
  text += Line("");
  text += Line("An error has occurred. This probably means you did not create the ISO");
  text += Line(std::string("file correctly. If you are SURE it is correct, please E-Mail ") + kMaintainerGivenName);
  text += Line(
      std::string(kMaintainerFamilyName) + " at " + kMaintainerContact + ". Include in your message the following");
  text += Line("information as well as any relevant information about your hardware/software.");
  text += Line(error_code_line);
  text += Line(data_line);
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
  if (output.compare(0, head.size(), head) != 0 || output.compare(head.size() + 9, tail.size(), tail) != 0) return "";
  std::string address = output.substr(head.size(), 9);
  return IsAddress(address) ? address : "";
}

}  // namespace telvaro::testing
