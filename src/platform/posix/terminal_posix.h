// SPDX-License-Identifier: MIT
// The console of a POSIX system: standard output and input, and the
// controlling terminal when there is one. While it lives, a terminal on
// standard input is in non-canonical mode without echo and without its
// Ctrl-C signal (so Ctrl-C reads as key code 3); Ctrl-\ stays the break key.
// The terminal's settings are restored exactly when it ends.
#pragma once

#include <termios.h>

#include "console/terminal.h"

namespace telvaro {

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal();
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool InputIsTerminal() const override { return input_is_terminal_; }
  bool OutputIsTerminal() const override { return output_is_terminal_; }
  // A terminal here belongs to the shell or the emulator that started the
  // program and stays when the program ends.
  bool OwnsConsoleAlone() const override { return false; }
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
  void SetKeyMode();
  // After a stop and a resume (SIGCONT, in the signal handlers' resume
  // note): key mode again, before the next write or key wait.
  void ResumeKeyMode();
  void RestoreMode();

  // How a sleep in WaitUntilInput ended.
  enum class Wake { kNotedBreak, kSignal, kInput, kHangUp, kTimeout, kFailed };
  // The one wait of the three waits for standard input: sleeps in ppoll
  // until input waits, a signal arrives or timeout_ms passes (-1: no
  // timeout). The break signals are blocked from the look at the break
  // flag until ppoll sleeps, so that a break that arrives in between wakes
  // the wait instead of being left until the next byte comes. kNotedBreak,
  // without a sleep, when a break was noted: any, or with
  // break_key_ends_wait false only a request to end. With set_key_mode the
  // key mode is set again after a resume inside the blocked stretch.
  Wake WaitUntilInput(int timeout_ms, bool break_key_ends_wait, bool set_key_mode);

  bool input_is_terminal_;
  bool output_is_terminal_;
  bool saved_ = false;
  termios saved_mode_{};
  int display_fd_ = -1;  // the display: standard output, or else /dev/tty
  bool display_fd_owned_ = false;
};

}  // namespace telvaro
