// SPDX-License-Identifier: MIT
// How the tests print the program's own values in their messages and in
// the names of parameterised cases.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/run_end.h"

namespace telvaro {

inline std::ostream& operator<<(std::ostream& os, RunEnd end) {
  static constexpr const char* kNames[] = {"success", "report", "fatal", "break", "end of input"};
  return os << kNames[static_cast<int>(end)];
}

// The name of a parameterised case: the label of its row in the table
// (INSTANTIATE_TEST_SUITE_P's last argument, LabelOf<Case>).
template <class Case>
std::string LabelOf(const ::testing::TestParamInfo<Case>& info) {
  return info.param.label;
}

}  // namespace telvaro
