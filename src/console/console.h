// SPDX-License-Identifier: MIT
// The console dialogue: line and number output with the column rule of a
// text display, and single keys read without echo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal.h"

namespace telvaro {

class Console {
 public:
  explicit Console(Terminal& terminal) : terminal_(terminal) {}

  // Clears the display only: standard output receives nothing.
  void ClearScreen();

  // One item each: an item that does not fit in the rest of a line that
  // already holds characters starts a new line. A line end is CR LF.
  void WriteText(std::string_view text) { WriteItem(text, false); }
  void WriteLine(std::string_view text) { WriteItem(text, true); }
  void WriteShortReal(float value, bool line_end);
  void WriteLongInteger(std::int32_t value);
  void WriteInteger(std::int16_t value, bool line_end);
  void WriteLineEnd();
  // Writes at the current output position, without the fitting rule.
  void WriteAtCursor(std::string_view text);

  // The next key's text, without echo: at the terminal the empty text when
  // no key waits; from redirected input the next byte, and EndOfInput is
  // thrown when there is none left.
  std::string ReadKey();
  // Sleeps until a key or a signal arrives (at the terminal; redirected
  // input waits inside ReadKey).
  void WaitForKey();

  // The ending at the console shared by a break and a fatal error: when
  // both standard input and standard output are the terminal, a line end,
  // "Hit any key to return to system" and the wait for one key.
  void PromptForKeyAtConsole();

  // The run checks for a break before every item it writes; the failure
  // report and the ends of the run write without checks.
  void SetBreakChecks(bool on) { break_checks_ = on; }

  Terminal& terminal() { return terminal_; }

 private:
  void WriteItem(std::string_view text, bool line_end);

  Terminal& terminal_;
  int column_ = 0;
  bool break_checks_ = true;
  std::string pending_keys_;
};

}  // namespace telvaro
