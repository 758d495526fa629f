// SPDX-License-Identifier: MIT
// The El Torito boot catalog: finds the end of the validation entry in
// BOOTCAT.BIN's first sector and writes the default entry behind it.
#pragma once

#include "console/console.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

// Scans the catalog sector only: a catalog without a validation entry fails
// here instead of receiving the entry behind some later bytes.
void LocateBootCatalog(RunState& state, ImageFile& image, Console& console);
void WriteDefaultEntry(RunState& state, ImageFile& image, Console& console);

}  // namespace telvaro
