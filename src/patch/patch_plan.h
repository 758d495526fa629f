// SPDX-License-Identifier: MIT
// What telvaro finds in an image and where it writes, over the image reader
// alone: the plan of the patch (PatchPlan), which scans for BOOTCAT and
// OSBOOT and reads their records' extents, searches the boot catalog's
// sector for the validation entry and places the default entry behind it,
// and sector 17's boot record. No console or report here: telvaro's run
// (the steps beside this file) steps the plan between its stages, and
// prepare-iso's inspection of an image runs it whole, so that what
// prepare-iso says telvaro will find is what telvaro finds.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "core/image_position.h"
#include "core/iso9660.h"
#include "image/image_file.h"

namespace telvaro {

// The four bytes of a directory record's extent location, kept exactly as
// read.
using ExtentBytes = std::array<std::uint8_t, 4>;

// The letters telvaro scans for, in any case: BOOTCAT from sector 18's last
// byte on, OSBOOT from the BOOTCAT hit on.
inline constexpr std::array<std::uint8_t, 7> kBootCatalogName{'B', 'O', 'O', 'T', 'C', 'A', 'T'};
inline constexpr std::array<std::uint8_t, 6> kBootImageName{'O', 'S', 'B', 'O', 'O', 'T'};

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

// Where the validation entry's end lies in a catalog whose validation
// entry is its first 32 bytes: bytes 28 to 31 of the sector.
constexpr std::int64_t ValidationEntryEndOf(std::uint32_t sector) {
  return std::int64_t{sector} * iso9660::kSectorSize + iso9660::kValidationChecksumAt + 1;
}

// The default entry's first byte, behind the validation entry's end.
constexpr std::int64_t DefaultEntryAfter(std::int64_t validation_end) {
  return validation_end + static_cast<std::int64_t>(kValidationEntryEnd.size());
}

// The first 12 bytes of the default entry: bootable, the media type, load
// segment 0 (the default 0x7C0), system type 0, one 512-byte sector, and the
// boot image's extent as the load RBA.
std::array<std::uint8_t, 12> DefaultEntry(std::uint8_t media_type, const ExtentBytes& boot_image_extent);

// Where a plan keeps what it finds, cell by cell. telvaro's steps bind the
// fields of its run state, so that a failure report in the middle of a
// scan shows them as they stand; PlanFindings binds its own.
struct PlanCells {
  ImagePosition* scan;            // the record scan: the window examined last, then the hit
  ImagePosition* catalog_record;  // BOOTCAT.BIN's record: its extent location's first byte
  ExtentBytes* catalog_extent;
  ImagePosition* image_record;  // OSBOOT.IMG's record, likewise
  ExtentBytes* image_extent;
  std::int32_t* catalog_scan;  // the catalog search: the window examined last, then the hit
  ImagePosition* entry;        // the default entry's first byte
};

// A record the scan found, in byte offsets from the image's start.
struct RecordHit {
  std::int64_t name_at = 0;    // the identifier's first byte
  std::int64_t extent_at = 0;  // the extent location's first byte
  std::uint32_t sector = 0;    // the extent location
};

// How far a plan run whole got: to its end, or to the step that did not
// find what it looks for.
enum class PlanEnd {
  kDone,
  kNoBootCatalogName,  // no BOOTCAT after sector 18
  kNoBootImageName,    // no OSBOOT after BOOTCAT
  kCatalogOutside,     // BOOTCAT.BIN's sector is 0 or not wholly inside the image
  kNoValidationEntry,  // the catalog's sector holds no AA 55 55 AA
};

// What a plan found, as values: the cells of a plan run whole.
struct PlanFindings {
  PlanEnd end = PlanEnd::kDone;
  ImagePosition scan = 0;
  ImagePosition catalog_record = 0;
  ExtentBytes catalog_extent{};
  ImagePosition image_record = 0;
  ExtentBytes image_extent{};
  std::int32_t catalog_scan = 0;
  ImagePosition entry = 0;

  PlanCells Cells() {
    return {&scan, &catalog_record, &catalog_extent, &image_record, &image_extent, &catalog_scan, &entry};
  }
  // Found from kNoBootImageName on, and from kCatalogOutside on.
  RecordHit BootCatalog() const;
  RecordHit BootImage() const;
  // The validation entry's last four bytes and the default entry, as byte
  // offsets: found at kDone.
  std::int64_t ValidationEndAt() const;
  std::int64_t DefaultEntryAt() const;
  // Whether the catalog search ended on the validation entry that starts
  // BOOTCAT.BIN's sector, as a catalog's first entry stands.
  bool ValidationEntryStartsCatalog() const;
};

// The patch's sequence over one image: the record scans for BOOTCAT and
// OSBOOT, the catalog search, the default entry's place, in this order.
// Each step leaves what it finds in the cells; a read's error is raised
// with the cells as they stand.
class PatchPlan {
 public:
  PatchPlan(ImageFile& image, PlanCells cells) : image_(image), cells_(cells) {}

  // Scans from sector 18's last byte on for BOOTCAT, and reads the extent
  // of the record it stands in; false when there is none.
  bool FindBootCatalogRecord();
  // The same for OSBOOT, on from the BOOTCAT hit.
  bool FindBootImageRecord();
  // Searches BOOTCAT.BIN's sector for the validation entry's end; false
  // when it holds none. The search's position starts as the sector's
  // number; kOverflow when the sector lies past the largest position.
  bool FindValidationEntry();
  // The default entry's place behind the validation entry's end; kOverflow
  // when it lies past the largest position.
  void PlaceDefaultEntry();

  // The steps in order, until one finds nothing; stops before the catalog
  // search when BOOTCAT.BIN's sector is not wholly inside the image.
  PlanEnd Run();

 private:
  ImageFile& image_;
  PlanCells cells_;
};

// Runs a plan over `image` whole.
PlanFindings RunPlan(ImageFile& image);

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
