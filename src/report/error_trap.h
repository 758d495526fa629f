// SPDX-License-Identifier: MIT
// The error trap: the one place where raised errors and the other ends of
// a run are caught. It runs the main sequence; a raised error or a failed
// test ends it in the failure report, and an error raised while the report
// handles one is fatal.
#pragma once

#include <functional>

#include "console/console.h"
#include "core/raised_error.h"
#include "core/run_end.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

class ErrorTrap {
 public:
  enum class State { kArmed, kHandling };

  // Arms the trap: Armed, error number 0.
  ErrorTrap() = default;

  // Runs the sequence and tells how it ended: success; the report; a fatal
  // error (whose ending, the key prompt at the console, is done here too);
  // a break ("*Break*", the image closed with what was written, at the
  // console the wait for a key); the end of redirected input, without a
  // word. Exceptions of other kinds pass through.
  RunEnd Run(const std::function<void()>& sequence, const RunState& state, ImageFile& image, Console& console);

  State state() const { return state_; }
  ErrorNumber error_number() const { return error_number_; }

 private:
  RunEnd Report(const RunState& state, ImageFile& image, Console& console);
  void Fatal(const RaisedError& error, ImageFile& image, Console& console);

  State state_ = State::kArmed;
  ErrorNumber error_number_ = 0;
};

}  // namespace telvaro
