// The break flag: the only global state of the program. Signal handlers
// set it; the run looks at it at its checks.
#pragma once

#include <csignal>

namespace telvaro {

// SIGINT, SIGQUIT, SIGTERM and SIGHUP note a break; SIGCONT notes a resume
// (the terminal mode is set again); SIGPIPE is ignored.
void InstallBreakHandlers();

// The signal that noted a break, 0 when none was noted.
int NotedBreak();
// The input terminal hung up without a SIGHUP reaching the run (it is not
// the controlling terminal): noted as a SIGHUP.
void NoteHangUp();
// Clears the noted break (tests only).
void ClearNotedBreak();
// True once after a SIGCONT.
bool TakeResumed();

// The signals that note a break, for a wait that must not miss one.
sigset_t BreakSignals();

// The check before each step: throws UserBreak when a break was noted.
void CheckBreak();

}  // namespace telvaro
