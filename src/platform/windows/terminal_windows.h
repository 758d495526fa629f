// SPDX-License-Identifier: MIT
// The Windows console: standard output and input, and the console's screen
// buffer for the display when standard output is redirected. While it
// lives, a console on standard input delivers single key events: no line
// editing, no echo and no processed input, so that Ctrl-C is the key 3;
// Ctrl-Break stays the break key. The console's modes are restored exactly
// when it ends.
#pragma once

#include <windows.h>

#include "console/terminal.h"

namespace telvaro {

class WindowsTerminal final : public Terminal {
 public:
  WindowsTerminal();
  ~WindowsTerminal() override;
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;

  bool InputIsTerminal() const override { return input_is_terminal_; }
  bool OutputIsTerminal() const override { return output_is_terminal_; }
  bool OwnsConsoleAlone() const override { return owns_console_alone_; }
  KeyBytes KeyEncoding() const override { return KeyBytes::kPcKeyTexts; }
  void Write(std::string_view bytes) override;
  void ClearDisplay() override;
  int Width() override;
  std::string TakeWaitingBytes() override;
  bool WaitForInput(int timeout_ms) override;
  int ReadByte() override;
  void DiscardTypedKeys() override;
  void PauseBriefly() override;
  void WaitForKeyPress() override;

 private:
  HANDLE input_;
  HANDLE output_;
  HANDLE display_ = INVALID_HANDLE_VALUE;  // standard output, or else the console's CONOUT$
  bool display_owned_ = false;
  bool input_is_terminal_ = false;
  bool output_is_terminal_ = false;
  bool owns_console_alone_ = false;
  DWORD saved_input_mode_ = 0;
  DWORD saved_output_mode_ = 0;
};

// Wakes a wait for console input or a read of redirected input at once,
// from the control handler's thread: the run then looks at the break flag.
void WakeConsoleWait();

}  // namespace telvaro
