// SPDX-License-Identifier: MIT
// The break flag: the only global state of the program besides the POSIX
// signal handlers' resume note. The platform's signal or console handlers
// note a break in it; the run looks at it at its checks. Noting is safe
// from a signal handler.
#pragma once

namespace telvaro {

enum class BreakKind : int {
  kNone = 0,
  kBreakKey = 1,  // the break key: the run ends, at the console after a key
  kEnd = 2,       // terminate, hang-up, console closed: the run ends at once
};

void NoteBreak(BreakKind kind);
BreakKind NotedBreak();
// Clears the noted break (tests only).
void ClearNotedBreak();

// The check before each step: throws UserBreak when a break was noted.
void CheckBreak();

}  // namespace telvaro
