// SPDX-License-Identifier: MIT
#include "report/error_trap.h"

#include "report/failure_report.h"

namespace telvaro {

namespace {

// The user break: "*Break*" where the output stands, the image closed with
// every byte written so far, and at the console the wait for a key.
void EndWithBreak(const UserBreak& noted, ImageFile& image, Console& console) {
  console.SetBreakChecks(false);
  console.terminal().DiscardTypedKeys();
  console.WriteAtCursor("*Break*");
  try {
    image.CloseAll();
  } catch (const RaisedError&) {
    // The break ends the run without the failure report; the close has
    // released the file all the same.
  }
  if (noted.wait_for_key) console.PromptForKeyAtConsole();
}

}  // namespace

RunEnd ErrorTrap::Run(const std::function<void()>& sequence, const RunState& state, ImageFile& image,
                      Console& console) {
  try {
    sequence();
    return RunEnd::kSuccess;
  } catch (const RaisedError& error) {
    state_ = State::kHandling;
    error_number_ = error.number();
  } catch (const FailedTest&) {
    // The report with error number 0; the trap stays armed.
  } catch (const UserBreak& noted) {
    EndWithBreak(noted, image, console);
    return RunEnd::kBreak;
  } catch (const EndOfInput&) {
    // Redirected input ran out at the menu: the run ends without a word.
    return RunEnd::kEndOfInput;
  }
  return Report(state, image, console);
}

RunEnd ErrorTrap::Report(const RunState& state, ImageFile& image, Console& console) {
  console.SetBreakChecks(false);
  for (;;) {
    try {
      PrintFailureReport(state, error_number_, image, console);
      return RunEnd::kReport;
    } catch (const RaisedError& error) {
      // Only the report's close can raise. Once: the report starts again
      // with that number. While already handling an error: fatal.
      if (state_ == State::kHandling) {
        Fatal(error, image, console);
        return RunEnd::kFatal;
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
