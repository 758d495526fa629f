// The program's own console texts, spelled out from literals for the tests
// to expect, byte for byte. The maintainer values are the ones the program
// is built with (CMake cache values), so a build with other values passes.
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

// The five menu lines, without the empty line that follows a chosen key.
inline const std::string kMenu = Line("Please select the type of image file used:") + Line("1)1.2MB Floppy") +
                                 Line("2)1.44MB Floppy") + Line("3)2.88MB Floppy") + Line("4)Hard Disk <650MB ");

inline const std::string kProgress = Line("Found bootcat.bin") + Line("Found osboot.img") +
                                     Line("Found boot catalog") + Line("Patched boot catalog") +
                                     Line("Patched EL TORITO SPECIFICATION") + Line("Patched Sector 17");

inline std::string Success() {
  return Line("ISO Patch Successful") + Line("") +
         Line("Thank you for using this program. If you found it useful, a small donation") +
         Line(std::string("would be appreciated. Contact ") + kMaintainerContact + " for details.") + Line("");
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
  text += Line(std::string(kMaintainerFamilyName) + " at " + kMaintainerContact +
               ". Include in your message the following");
  text += Line("information as well as any relevant information about your hardware/software.");
  text += Line(error_code_line);
  text += Line(data_line);
  return text;
}

}  // namespace telvaro::testing
