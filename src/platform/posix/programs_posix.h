// SPDX-License-Identifier: MIT
// Other programs on a POSIX system: found on PATH as execvp finds them,
// started with posix_spawn from an argument vector (no shell between),
// and waited for.
#pragma once

#include "prepare/programs.h"

namespace telvaro {

class PosixPrograms final : public Programs {
 public:
  std::optional<std::string> Find(const std::string& name) override;
  // The child starts with standard input on /dev/null, standard output and
  // standard error on one description of `messages` (created with mode
  // 0600, or emptied), no signal blocked, and the default action for each
  // break signal this process handles; a signal ignored here stays ignored.
  // while_running is called between waits of 100 ms on a descriptor of the
  // child (pidfd_open), which wakes at its end; where the kernel has none,
  // the run waits without it.
  ProgramEnd Run(const std::vector<std::string>& argv, const std::string& messages,
                 const ProgramEnvironment& environment = {}, const std::string& folder = {},
                 const WhileRunning& while_running = {}) override;
  std::optional<std::string> Variable(const std::string& name) override;
};

}  // namespace telvaro
