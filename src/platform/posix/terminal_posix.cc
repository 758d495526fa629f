// SPDX-License-Identifier: MIT
#include "platform/posix/terminal_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/break_flag.h"
#include "platform/posix/break_handlers.h"

namespace telvaro {

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // console output failures are ignored
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

PosixTerminal::PosixTerminal()
    : input_is_terminal_(isatty(STDIN_FILENO) == 1), output_is_terminal_(isatty(STDOUT_FILENO) == 1) {
  if (output_is_terminal_) {
    display_fd_ = STDOUT_FILENO;
  } else {
    display_fd_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    display_fd_owned_ = display_fd_ >= 0;
  }
  if (input_is_terminal_ && tcgetattr(STDIN_FILENO, &saved_mode_) == 0) {
    saved_ = true;
    SetKeyMode();
  }
}

PosixTerminal::~PosixTerminal() {
  RestoreMode();
  if (display_fd_owned_) close(display_fd_);
}

void PosixTerminal::SetKeyMode() {
  if (!saved_) return;
  termios mode = saved_mode_;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VINTR] = _POSIX_VDISABLE;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void PosixTerminal::ResumeKeyMode() {
  if (!TakeResumed() || !saved_) return;
  // Resumed in the background (bg): the terminal is the shell's, and
  // setting its mode would stop the run (SIGTTOU). The next resume, in
  // the foreground, sets it.
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground > 0 && foreground != getpgrp()) {
    NoteResume();
    return;
  }
  SetKeyMode();
}

void PosixTerminal::RestoreMode() {
  if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode_);
}

void PosixTerminal::Write(std::string_view bytes) {
  ResumeKeyMode();
  WriteAll(STDOUT_FILENO, bytes);
}

void PosixTerminal::ClearDisplay() {
  if (display_fd_ >= 0) WriteAll(display_fd_, "\x1b[H\x1b[2J");
}

int PosixTerminal::Width() {
  winsize size{};
  if (display_fd_ >= 0 && ioctl(display_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string PosixTerminal::TakeWaitingBytes() {
  ResumeKeyMode();
  std::string bytes;
  for (;;) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) != 1) break;
    if (!(fd.revents & POLLIN)) {
      if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) NoteBreak(BreakKind::kEnd);
      break;
    }
    char buffer[64];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Readable yet nothing to read: the terminal has hung up. Without this
    // the wait for a key would wake at once, again and again.
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) NoteBreak(BreakKind::kEnd);
    break;
  }
  return bytes;
}

PosixTerminal::Wake PosixTerminal::WaitUntilInput(int timeout_ms, bool break_key_ends_wait, bool set_key_mode) {
  sigset_t block = BreakSignals(), old;
  sigprocmask(SIG_BLOCK, &block, &old);
  Wake wake = Wake::kNotedBreak;
  BreakKind noted = NotedBreak();
  if (noted == BreakKind::kNone || (noted == BreakKind::kBreakKey && !break_key_ends_wait)) {
    if (set_key_mode) ResumeKeyMode();
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int r = ppoll(&fd, 1, timeout_ms < 0 ? nullptr : &limit, &old);
    if (r < 0)
      wake = errno == EINTR ? Wake::kSignal : Wake::kFailed;
    else if (r == 0)
      wake = Wake::kTimeout;
    else
      wake = fd.revents & (POLLHUP | POLLERR | POLLNVAL) ? Wake::kHangUp : Wake::kInput;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return wake;
}

bool PosixTerminal::WaitForInput(int timeout_ms) {
  Wake wake = WaitUntilInput(timeout_ms, true, false);
  ResumeKeyMode();
  return wake == Wake::kInput || wake == Wake::kHangUp;
}

int PosixTerminal::ReadByte() {
  Wake wake = WaitUntilInput(-1, true, false);
  if (wake == Wake::kNotedBreak || wake == Wake::kSignal) return kInterrupted;
  unsigned char byte;
  ssize_t n = read(STDIN_FILENO, &byte, 1);
  if (n == 1) return byte;
  if (n < 0 && errno == EINTR) return kInterrupted;
  return kEndOfInput;
}

void PosixTerminal::DiscardTypedKeys() {
  ResumeKeyMode();
  if (input_is_terminal_) tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixTerminal::PauseBriefly() {
  timespec pause{0, 250 * 1000000L};
  nanosleep(&pause, nullptr);
}

void PosixTerminal::WaitForKeyPress() {
  if (!input_is_terminal_) return;
  // SIGTERM and SIGHUP end this wait too; the break key does not. The key
  // mode is set again also after a stop outside any wait (Ctrl-Z while the
  // image was patched): the shell has put its own mode back meanwhile.
  Wake wake = Wake::kSignal;
  while (wake == Wake::kSignal) wake = WaitUntilInput(-1, false, true);
  if (wake == Wake::kInput) TakeWaitingBytes();
}

}  // namespace telvaro
