/*
 * Turns signals into flags that ordinary code polls. The handlers only store a number; CheckBreak
 * later throws UserBreak from the run's own flow, where unwinding is possible. The break stays
 * noted after the throw, while TakeResumed uses up its flag.
 */
#include "run/break_flag.h"

#include <initializer_list>

#include "run/run_end.h"

namespace telvaro {

namespace {

volatile std::sig_atomic_t noted_break = 0;
volatile std::sig_atomic_t resumed = 0;

// A later signal replaces an earlier one: SIGINT followed by SIGTERM reads as SIGTERM.
extern "C" void NoteBreak(int signal_number) { noted_break = signal_number; }
extern "C" void NoteResume(int) { resumed = 1; }

void Handle(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns to its check
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallBreakHandlers() {
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) Handle(s, NoteBreak);
  Handle(SIGCONT, NoteResume);
  signal(SIGPIPE, SIG_IGN);
}

int NotedBreak() { return noted_break; }

void NoteHangUp() { noted_break = SIGHUP; }

void ClearNotedBreak() { noted_break = 0; }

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

void CheckBreak() {
  // Read once, so that a signal arriving between the two tests cannot mix their answers.
  int s = noted_break;
  if (s != 0) throw UserBreak{s == SIGINT || s == SIGQUIT};
}

}  // namespace telvaro
