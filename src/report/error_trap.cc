#include "report/error_trap.h"

#include "report/failure_report.h"

namespace telvaro {

void ErrorTrap::Run(const std::function<void()>& sequence, const RunState& state, ImageFile& image,
                    Console& console) {
  try {
    sequence();
    return;
  } catch (const RaisedError& error) {
    state_ = State::kHandling;
    error_number_ = error.number();
  } catch (const FailedTest&) {
    // The report with error number 0; the trap stays armed.
  }
  Report(state, image, console);
}

void ErrorTrap::Report(const RunState& state, ImageFile& image, Console& console) {
  console.SetBreakChecks(false);
  for (;;) {
    try {
      PrintFailureReport(state, error_number_, image, console);
      return;
    } catch (const RaisedError& error) {
      // Only the report's close can raise. Once: the report starts again
      // with that number. While already handling an error: fatal.
      if (state_ == State::kHandling) {
        Fatal(error, image, console);
        return;
      }
      state_ = State::kHandling;
      error_number_ = error.number();
    }
  }
}

void ErrorTrap::Fatal(const RaisedError& error, ImageFile& image, Console& console) {
  error_number_ = error.number();
  PrintFatalError(error, console);
  try {
    image.CloseAll();
  } catch (const RaisedError&) {
    // The failed close released the file; the run is ending already.
  }
  console.PromptForKeyAtConsole();
}

}  // namespace telvaro
