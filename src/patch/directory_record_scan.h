// SPDX-License-Identifier: MIT
// Finds the ISO 9660 directory records of BOOTCAT.BIN and OSBOOT.IMG by
// their file identifiers and takes their extent locations.
#pragma once

#include "console/console.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

void FindBootCatalogRecord(RunState& state, ImageFile& image, Console& console);
// Continues from the BOOTCAT hit.
void FindBootImageRecord(RunState& state, ImageFile& image, Console& console);

}  // namespace telvaro
