// SPDX-License-Identifier: MIT
#include "patch/patch_plan.h"

#include "patch/pattern_scan.h"

namespace telvaro {

bool FindRecordName(ImageFile& image, std::span<const std::uint8_t> name, ImagePosition& position) {
  // A miss moves the position too, to the first window past the end, so it names a hit only when
  // this returns true.
  return ScanForPattern(image, name, position, true) == ScanOutcome::kFound;
}

void ReadExtent(ImageFile& image, ImagePosition record, SectorExtent& extent) { image.ReadAt(record, extent); }

bool FindValidationEntryEnd(ImageFile& image, const CatalogSearch& search, ImagePosition& position) {
  // No folding here: it would let a data byte 0x75 pass for 0x55. The cast cannot overflow for a
  // search from CatalogSearchOf, which caps last_window.
  return ScanForPattern(image, kValidationEntryEnd, position, false, static_cast<ImagePosition>(search.last_window)) ==
         ScanOutcome::kFound;
}

std::array<std::uint8_t, 12> DefaultEntry(std::uint8_t media_type, const SectorExtent& boot_image_extent) {
  // The extent's bytes go in unswapped: 14 00 00 00 stays sector 20.
  return {iso9660::kBootable,
          media_type,
          0x00,
          0x00,
          0x00,
          0x00,
          0x01,
          0x00,
          boot_image_extent[0],
          boot_image_extent[1],
          boot_image_extent[2],
          boot_image_extent[3]};
}

}  // namespace telvaro
