// SPDX-License-Identifier: MIT
// The signals that note a break: SIGQUIT (Ctrl-\) and SIGINT are the break
// key, SIGTERM and SIGHUP end the run without a wait; SIGCONT notes a
// resume, so that the terminal mode is set again. A break signal that was
// ignored when the program started is left ignored.
#pragma once

#include <csignal>

namespace telvaro {

void InstallBreakHandlers();

// The signals above, for a wait that must not miss one.
sigset_t BreakSignals();

// The resume note: with the break flag the program's only global state.
// The SIGCONT handler notes a resume; the terminal takes it to set its mode
// again, and notes it anew when it cannot set the mode yet.
void NoteResume();
// True once after a resume.
bool TakeResumed();

}  // namespace telvaro
