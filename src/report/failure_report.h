// SPDX-License-Identifier: MIT
// The diagnostic report that ends every failed run, and the fatal error
// for an error raised while the report runs.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "core/raised_error.h"
#include "core/run_end.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

// The stage line for a stage code; the empty text for stage 2, which has none.
const char* StageMessage(float stage_code);

// Closes every file (which may raise), then prints the report.
void PrintFailureReport(const RunState& state, ErrorNumber error_number, ImageFile& image, Console& console);

// The fatal error's message, from the error's text and its location:
// "Device I/O error in line 100 of module TELVARO  at address 1A2B:0042".
void PrintFatalError(const RaisedError& error, Console& console);

}  // namespace telvaro
