// SPDX-License-Identifier: MIT
// Raised errors: the one way an operation reports a failure. RaiseError
// throws; the error trap of the run is the one place that catches.
#pragma once

#include <cstdint>

namespace telvaro {

using ErrorNumber = std::int16_t;

class RaisedError {
 public:
  RaisedError(ErrorNumber number, std::uint32_t location) : number_(number), location_(location) {}
  ErrorNumber number() const { return number_; }
  // A stable identification of the raising step: a 16-bit code of the
  // source file in the high half, the line in the low half.
  std::uint32_t location() const { return location_; }

 private:
  ErrorNumber number_;
  std::uint32_t location_;
};

// The default arguments name the raising step's source file and line.
[[noreturn]] void RaiseError(ErrorNumber number, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

}  // namespace telvaro
