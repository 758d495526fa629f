// SPDX-License-Identifier: MIT
// What telvaro finds in an image and where it writes, over the image reader
// alone: the scans for BOOTCAT and OSBOOT and their records' extents, the
// boot catalog's search window and the validation entry in it, the default
// entry's place and bytes, and sector 17's boot record. No console, run
// state or report here: telvaro's run (the steps beside this file) and
// prepare-iso's checks of an image both ask these functions, so that what
// prepare-iso says telvaro will find is what telvaro finds.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "core/iso9660.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

// The first window of the scan for BOOTCAT: the last byte of sector 18.
inline constexpr ImagePosition kFirstRecordWindow = iso9660::LastPositionOf(18);  // 38912

// A directory record's file identifier (offset 33) stands 31 bytes behind
// its extent location (offset 2).
inline constexpr ImagePosition kIdentifierToExtent = iso9660::kIdentifierAt - iso9660::kExtentAt;  // 31

// The letters telvaro scans for, in any case: BOOTCAT from
// kFirstRecordWindow on, OSBOOT from the BOOTCAT hit on.
inline constexpr std::array<std::uint8_t, 7> kBootCatalogName{'B', 'O', 'O', 'T', 'C', 'A', 'T'};
inline constexpr std::array<std::uint8_t, 6> kBootImageName{'O', 'S', 'B', 'O', 'O', 'T'};

// Scans on from `position` (the window before the first to examine) for
// `name`, in any case; on a hit `position` is the name's first byte. As
// ScanForPattern: a read's error is raised with `position` where it stood.
bool FindRecordName(ImageFile& image, std::span<const std::uint8_t> name, ImagePosition& position);

// The extent location of the record whose identifier starts at `name`.
constexpr ImagePosition RecordOf(ImagePosition name) { return name - kIdentifierToExtent; }

// Reads the four bytes of the extent location at `record` into `extent`,
// as they stand; a read's error is raised with the bytes read before it in
// place.
void ReadExtent(ImageFile& image, ImagePosition record, SectorExtent& extent);

// The validation entry's checksum word 0x55AA and its key bytes 0x55 0xAA.
inline constexpr std::array<std::uint8_t, 4> kValidationEntryEnd{0xAA, 0x55, 0x55, 0xAA};

// The search of the catalog's sector for the validation entry's end: from
// first_window (the last byte of the sector before) to last_window, the
// last window wholly inside the sector; both held to the largest position.
struct CatalogSearch {
  std::int64_t first_window = 0;
  std::int64_t last_window = 0;
};
constexpr CatalogSearch CatalogSearchOf(std::uint32_t sector) {
  constexpr std::int64_t kLargest = std::numeric_limits<ImagePosition>::max();
  const std::int64_t first = std::int64_t{sector} * iso9660::kSectorSize;
  const std::int64_t last = first + iso9660::kSectorSize - 3;
  return {first, last < kLargest ? last : kLargest};
}

// Examines the windows from `position` + 1 to the search's last window for
// the validation entry's end; on a hit `position` is its first byte. As
// ScanForPattern, `position` starts at first_window - 1.
bool FindValidationEntryEnd(ImageFile& image, const CatalogSearch& search, ImagePosition& position);

// Where the validation entry's end lies in a catalog whose validation
// entry is its first 32 bytes: bytes 28 to 31 of the sector.
constexpr std::int64_t ValidationEntryEndOf(std::uint32_t sector) {
  return std::int64_t{sector} * iso9660::kSectorSize + 29;
}

// The default entry's first byte, behind the validation entry's end.
constexpr std::int64_t DefaultEntryAfter(std::int64_t validation_end) { return validation_end + 4; }

// The first 12 bytes of the default entry: bootable, the media type, load
// segment 0 (the default 0x7C0), system type 0, one 512-byte sector, and the
// boot image's extent as the load RBA.
std::array<std::uint8_t, 12> DefaultEntry(std::uint8_t media_type, const SectorExtent& boot_image_extent);

// Sector 17 as the boot record: the descriptor's first 71 bytes, the
// catalog pointer at 47h, zeros from 4Bh to the sector's end.
inline constexpr ImagePosition kBootRecordStart = iso9660::kSector17First;                          // 34817
inline constexpr ImagePosition kZeroFillStart = kBootRecordStart + iso9660::kCatalogPointerAt + 4;  // 34892
inline constexpr ImagePosition kBootRecordEnd = iso9660::kSector17Last;  // 36864, the sector's last byte
// The descriptor's bytes before the catalog pointer: the boot record
// indicator, "CD001", version 1, the boot system identifier zero padded.
constexpr std::array<std::uint8_t, iso9660::kCatalogPointerAt> BootRecordTemplate() {
  std::array<std::uint8_t, iso9660::kCatalogPointerAt> bytes{};
  bytes[0] = iso9660::kBootRecord;
  const std::string_view standard = iso9660::kStandardIdentifier;
  for (std::size_t i = 0; i < standard.size(); ++i)
    bytes[iso9660::kStandardIdentifierAt + i] = static_cast<std::uint8_t>(standard[i]);
  bytes[iso9660::kVersionAt] = iso9660::kDescriptorVersion;
  const std::string_view system = iso9660::kElToritoIdentifier;
  for (std::size_t i = 0; i < system.size(); ++i)
    bytes[iso9660::kBootSystemIdentifierAt + i] = static_cast<std::uint8_t>(system[i]);
  return bytes;
}
inline constexpr std::array<std::uint8_t, iso9660::kCatalogPointerAt> kBootRecordTemplate = BootRecordTemplate();

}  // namespace telvaro
