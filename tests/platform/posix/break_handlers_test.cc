// SPDX-License-Identifier: MIT
// The signals that note a break, and how: the break key (SIGINT, SIGQUIT)
// waits for a key at the console, the requests to end (SIGTERM, SIGHUP) do not.
#include "platform/posix/break_handlers.h"

#include <gtest/gtest.h>

#include <csignal>

#include "core/break_flag.h"

namespace telvaro::testing {
namespace {

TEST(BreakHandlers, EachSignalNotesItsKind) {
  InstallBreakHandlers();
  struct Case {
    int signal_number;
    BreakKind kind;
  };
  for (Case c : {Case{SIGINT, BreakKind::kBreakKey}, Case{SIGQUIT, BreakKind::kBreakKey},
                 Case{SIGTERM, BreakKind::kEnd}, Case{SIGHUP, BreakKind::kEnd}}) {
    ClearNotedBreak();
    std::raise(c.signal_number);
    EXPECT_EQ(NotedBreak(), c.kind) << "signal " << c.signal_number;
  }
  ClearNotedBreak();
  std::raise(SIGCONT);
  EXPECT_EQ(NotedBreak(), BreakKind::kNone);
  EXPECT_TRUE(TakeResumed());
  EXPECT_FALSE(TakeResumed()) << "a resume is taken once";
}

}  // namespace
}  // namespace telvaro::testing
