// The error trap: the one place where raised errors are caught. It runs the
// main sequence; a raised error or a failed test ends it in the failure
// report, and an error raised while the report handles one is fatal.
#pragma once

#include <functional>

#include "console/console.h"
#include "core/raised_error.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

class ErrorTrap {
 public:
  enum class State { kArmed, kHandling };

  // Arms the trap: Armed, error number 0.
  ErrorTrap() = default;

  // Runs the sequence. Returns normally when the sequence succeeded, when
  // the report was printed, and after a fatal error (whose ending, the key
  // prompt at the console, is done here too). Anything but a raised error
  // or a failed test passes through.
  void Run(const std::function<void()>& sequence, const RunState& state, ImageFile& image, Console& console);

  State state() const { return state_; }
  ErrorNumber error_number() const { return error_number_; }

 private:
  void Report(const RunState& state, ImageFile& image, Console& console);
  void Fatal(const RaisedError& error, ImageFile& image, Console& console);

  State state_ = State::kArmed;
  ErrorNumber error_number_ = 0;
};

}  // namespace telvaro
