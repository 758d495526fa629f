// SPDX-License-Identifier: MIT
#include "core/break_flag.h"

#include <csignal>

#include "core/run_end.h"

namespace telvaro {

namespace {

// Carries a break from a handler to the run: the handler's store is atomic, and CheckBreak turns
// it into a throw without clearing it, so later checks throw again.
volatile std::sig_atomic_t noted_break = 0;

}  // namespace

void NoteBreak(BreakKind kind) { noted_break = static_cast<std::sig_atomic_t>(kind); }

BreakKind NotedBreak() { return static_cast<BreakKind>(noted_break); }

void ClearNotedBreak() { noted_break = 0; }

void CheckBreak() {
  BreakKind kind = NotedBreak();
  if (kind != BreakKind::kNone) throw UserBreak{kind == BreakKind::kBreakKey};
}

}  // namespace telvaro
