// SPDX-License-Identifier: MIT
// How the tests print the program's own values in their messages and in
// the names of parameterised cases.
#pragma once

#include <ostream>

#include "core/run_end.h"

namespace telvaro {

inline std::ostream& operator<<(std::ostream& os, RunEnd end) {
  static constexpr const char* kNames[] = {"success", "report", "fatal", "break", "end of input"};
  return os << kNames[static_cast<int>(end)];
}

}  // namespace telvaro
