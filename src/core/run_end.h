// Ends of a run other than success and the raised errors: thrown from the
// step where they are found, caught by the error trap or the patch run.
#pragma once

namespace telvaro {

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
