// SPDX-License-Identifier: MIT
// Other programs, as prepare-iso runs them (the ISO builders, mtools): found
// on the search path, started with an argument vector and never through a
// shell, and waited for. The seam the tests stand in for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace telvaro {

struct ProgramEnd {
  bool started = false;  // false: it could not be started (then `why` says why)
  int exit_status = -1;  // its exit status when it ended by itself
  int signal = 0;        // the signal that ended it, 0 when none did
  // Why it could not be started, or why its end is unknown, naming the
  // program or the file: "cannot run /usr/bin/xorriso: No such file or directory".
  std::string why;
  bool Succeeded() const { return started && signal == 0 && exit_status == 0; }
};

// The changes to this process's variables that a program starts with.
struct ProgramEnvironment {
  std::vector<std::pair<std::string, std::string>> added;  // each in the place of a variable of its name
  std::vector<std::string> removed;                        // variables the program does not get
};

// What the caller does while a program runs, about ten times a second:
// given the milliseconds since the program started.
using WhileRunning = std::function<void(std::int64_t elapsed_ms)>;

class Programs {
 public:
  virtual ~Programs() = default;

  // The program of that name on the search path (PATH), as a path; nothing
  // when there is none. A name with a slash is taken as it is when it can
  // be run.
  virtual std::optional<std::string> Find(const std::string& name) = 0;
  // Runs argv (argv[0] a path that Find gave) with standard input from the
  // null device and standard output and standard error into the file
  // `messages`, made anew; its variables are this process's own with
  // `environment`'s changes; with `folder` the program runs in that folder
  // (its other names then count from there). With `while_running`, that
  // is called while the program runs, where the system can wake at the
  // program's end without a wait (else it is not called). Returns once the
  // program has ended.
  virtual ProgramEnd Run(const std::vector<std::string>& argv, const std::string& messages,
                         const ProgramEnvironment& environment = {}, const std::string& folder = {},
                         const WhileRunning& while_running = {}) = 0;
  // A variable of this process's environment; nothing when it is not set.
  virtual std::optional<std::string> Variable(const std::string& name) = 0;
};

}  // namespace telvaro
