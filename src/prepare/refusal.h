// SPDX-License-Identifier: MIT
// How prepare-iso ends early: a refusal (or a failure) with the one line
// that says what is wrong and the exit status it ends with, thrown from the
// step that finds it and caught in one place, the run's.
#pragma once

#include <string>

namespace telvaro::prepare {

inline constexpr int kRefused = 1;     // refused, or failed
inline constexpr int kWrongUsage = 2;  // the command line is wrong

struct Refusal {
  std::string message;
  int exit_status = kRefused;
};

[[noreturn]] inline void Refuse(std::string message, int exit_status = kRefused) {
  throw Refusal{std::move(message), exit_status};
}

}  // namespace telvaro::prepare
