// SPDX-License-Identifier: MIT
#include "report/failure_report.h"

#include <cstdio>
#include <string>

#include "core/maintainer.h"
#include "report/error_table.h"

namespace telvaro {

// Stage codes are small whole numbers, which a float holds exactly, so comparing with == is
// reliable here. Codes below 2 share the general line; 2 itself and whatever matches no entry,
// such as 11 or 3.5, give the empty text and never a null pointer.
const char* StageMessage(float stage_code) {
  if (stage_code < 2) return "**General Error";
  if (stage_code == 2) return "";
  static constexpr const char* kLines[] = {
      "**Error opening ISO File",       // 3
      "**Could not find BOOTCAT.BIN",   // 4
      "**Could not find OSBOOT.IMG",    // 5
      "**Could not find boot catalog",  // 6
      "**Error patching boot catalog",  // 7
      "**Error patching boot record",   // 8
      "**Error patching Sector 17",     // 9
      "**Error closing ISO File",       // 10
  };
  // The table starts at code 3, hence the offset: code 7 takes kLines[4], "**Error patching boot
  // catalog". The loop's bounds must change together with the table.
  for (int code = 3; code <= 10; ++code)
    if (stage_code == static_cast<float>(code)) return kLines[code - 3];
  return "";
}

// Files are closed before the first line is written, so an error raised by the close leaves no
// half-printed report.
void PrintFailureReport(const RunState& state, ErrorNumber error_number, ImageFile& image, Console& console) {
  image.CloseAll();
  // An empty stage text is skipped altogether; the blank line below is printed in either case.
  if (std::string stage = StageMessage(state.StageCode); !stage.empty()) console.WriteLine(stage);
  console.WriteLine("");
  console.WriteLine("An error has occurred. This probably means you did not create the ISO");
  console.WriteLine(
      std::string("file correctly. If you are SURE it is correct, please E-Mail ") + kMaintainerGivenName);
  console.WriteLine(
      std::string(kMaintainerFamilyName) + " at " + kMaintainerContact + ". Include in your message the following");
  console.WriteLine("information as well as any relevant information about your hardware/software.");
  console.WriteText("Error Code: ");
  console.WriteShortReal(state.StageCode, true);
  console.WriteText("Data: ");
  console.WriteShortReal(state.MediaType, false);
  console.WriteText(" ");
  // As a short real, a position of 16777216 shows as 1.677722E+07, so large positions appear
  // rounded.
  console.WriteShortReal(static_cast<float>(state.ScanPosition), false);
  console.WriteText(" ");
  console.WriteLongInteger(state.CatalogPosition);
  console.WriteText(" ");
  console.WriteShortReal(static_cast<float>(state.EntryPosition), false);
  console.WriteText(" ");
  console.WriteShortReal(state.TemplateValue, false);
  console.WriteText(" ");
  // This value goes out as text, not as a number: a zero byte is a blank on the display and is
  // left out of redirected output.
  console.WriteText(state.WriteByte);
  console.WriteText(" ");
  console.WriteInteger(error_number, true);
}

void PrintFatalError(const RaisedError& error, Console& console) {
  console.WriteLineEnd();  // an empty line when the output stood at a line's start
  // A location of 0x1A2B0042 becomes "1A2B:0042": nine characters and the ending zero, well within
  // the 16 bytes.
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(error.location() >> 16),
                static_cast<unsigned>(error.location() & 0xFFFF));
  console.WriteText(ErrorText(error.number()));
  console.WriteText(" in ");
  console.WriteText("line ");
  console.WriteText("100");
  console.WriteText(" of ");
  console.WriteText("module ");
  // The blank here and the one that opens the next piece make the two blanks in the message. Each
  // piece is an item of its own for the console's fitting rule.
  console.WriteText("TELVARO ");
  console.WriteText(" at address ");
  console.WriteText(address);
  console.WriteLineEnd();
}

}  // namespace telvaro
