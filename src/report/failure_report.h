// The diagnostic report that ends every failed run, and the fatal error
// for an error raised while the report runs.
#pragma once

#include <cstdint>

#include "image/image_file.h"
#include "report/raised_error.h"
#include "run/console.h"
#include "run/run_state.h"

namespace telvaro {

// A failed test of the run (the length test, a scan that reached the end
// of the image): the report with error number 0. Thrown, caught by the
// error trap.
struct FailedTest {};
[[noreturn]] void EnterFailureReport();

// The stage line for a stage code; the empty text for stage 2, which has none.
const char* StageMessage(float stage_code);

// Closes every file (which may raise), then prints the report.
void PrintFailureReport(const RunState& state, ErrorNumber error_number, ImageFile& image, Console& console);

// The fatal error's message, from the error's text and its location:
// "Device I/O error in line 100 of module TELVARO  at address 1A2B:0042".
void PrintFatalError(const RaisedError& error, Console& console);

}  // namespace telvaro
