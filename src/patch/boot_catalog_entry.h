// SPDX-License-Identifier: MIT
// The El Torito boot catalog: finds the end of the validation entry in
// BOOTCAT.BIN's first sector and writes the default entry behind it.
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

// The validation entry's checksum word 0x55AA and its key bytes 0x55 0xAA.
inline constexpr std::array<std::uint8_t, 4> kValidationEntryEnd{0xAA, 0x55, 0x55, 0xAA};

// The first 12 bytes of the default entry: bootable, the media type, load
// segment 0 (the default 0x7C0), system type 0, one 512-byte sector, and the
// boot image's extent as the load RBA.
std::array<std::uint8_t, 12> DefaultEntry(std::uint8_t media_type, const SectorExtent& boot_image_extent);

// Scans the catalog sector only: a catalog without a validation entry fails
// here instead of receiving the entry behind some later bytes.
void LocateBootCatalog(RunState& state, ImageFile& image, Console& console);
void WriteDefaultEntry(RunState& state, ImageFile& image, Console& console);

}  // namespace telvaro
