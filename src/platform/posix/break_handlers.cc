// SPDX-License-Identifier: MIT
#include "platform/posix/break_handlers.h"

#include <initializer_list>

#include "core/break_flag.h"

namespace telvaro {

namespace {

volatile std::sig_atomic_t resumed = 0;

extern "C" void OnBreakSignal(int signal_number) {
  NoteBreak(signal_number == SIGINT || signal_number == SIGQUIT ? BreakKind::kBreakKey : BreakKind::kEnd);
}

extern "C" void OnResume(int) { NoteResume(); }

bool IgnoredAtStart(int signal_number) {
  struct sigaction old {};
  return sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void Handle(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns to its check
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallBreakHandlers() {
  // A break signal that was ignored when the program started (nohup, a
  // shell's background job) stays ignored.
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
    if (!IgnoredAtStart(s)) Handle(s, OnBreakSignal);
  // A resume continues the process whatever its handling; the handler only
  // notes it.
  Handle(SIGCONT, OnResume);
  // A write that fails returns its error instead of ending the process: a
  // closed pipe behind standard output (EPIPE) is ignored as every console
  // fault is, and a write past the file-size limit (EFBIG) ends in the
  // failure report as a full disk.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void NoteResume() { resumed = 1; }

bool TakeResumed() {
  if (!resumed) return false;
  resumed = 0;
  return true;
}

sigset_t BreakSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCONT}) sigaddset(&set, s);
  return set;
}

}  // namespace telvaro
