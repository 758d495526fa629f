// Ends of a run other than success, the failure report and the fatal error:
// thrown from the step where they are found, caught by the patch run.
#pragma once

namespace telvaro {

// The user's break key (or a terminating signal) noted at a check.
struct UserBreak {
  // SIGINT and SIGQUIT are the break key: at the console the run waits
  // for a key before it ends. SIGTERM and SIGHUP end it without waiting.
  bool wait_for_key;
};

// Redirected standard input ended before the menu had a valid key.
struct EndOfInput {};

}  // namespace telvaro
