// SPDX-License-Identifier: MIT
// How a run ends. Ends other than success and the raised errors are thrown
// from the step where they are found and caught by the error trap.
#pragma once

namespace telvaro {

enum class RunEnd {
  kSuccess,     // the sequence ran to its end (the usage text included)
  kReport,      // the failure report
  kFatal,       // an error while the report handled another
  kBreak,       // the user's break, or a request to end
  kEndOfInput,  // redirected input ended before the menu had a key
};

// A failed test of the run (the length test, a scan that reached the end
// of the image): the failure report with error number 0.
struct FailedTest {};
[[noreturn]] inline void EnterFailureReport() { throw FailedTest{}; }

// The user's break key (or a request to end) noted at a check.
struct UserBreak {
  // The break key: at the console the run waits for a key before it ends.
  // A request to end (terminate, hang-up, console closed) does not wait.
  bool wait_for_key;
};

// Redirected standard input ended before the menu had a valid key.
struct EndOfInput {};

}  // namespace telvaro
