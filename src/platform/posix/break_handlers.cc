#include "platform/posix/break_handlers.h"

#include <initializer_list>

#include "core/break_flag.h"

namespace telvaro {

namespace {

extern "C" void OnBreakSignal(int signal_number) {
  NoteBreak(signal_number == SIGINT || signal_number == SIGQUIT ? BreakKind::kBreakKey : BreakKind::kEnd);
}

extern "C" void OnResume(int) { NoteResume(); }

void Handle(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns to its check
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallBreakHandlers() {
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) Handle(s, OnBreakSignal);
  Handle(SIGCONT, OnResume);
  signal(SIGPIPE, SIG_IGN);
}

sigset_t BreakSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCONT}) sigaddset(&set, s);
  return set;
}

}  // namespace telvaro
