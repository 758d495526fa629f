// SPDX-License-Identifier: MIT
// Finds the ISO 9660 directory records of BOOTCAT.BIN and OSBOOT.IMG by
// their file identifiers and takes their extent locations.
#pragma once

#include "console/console.h"
#include "core/iso9660.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

// The first window of the scan for BOOTCAT: the last byte of sector 18.
inline constexpr ImagePosition kFirstRecordWindow = iso9660::LastPositionOf(18);  // 38912
// A directory record's file identifier (offset 33) stands 31 bytes behind
// its extent location (offset 2).
inline constexpr ImagePosition kIdentifierToExtent = 31;

void FindBootCatalogRecord(RunState& state, ImageFile& image, Console& console);
// Continues from the BOOTCAT hit.
void FindBootImageRecord(RunState& state, ImageFile& image, Console& console);

}  // namespace telvaro
