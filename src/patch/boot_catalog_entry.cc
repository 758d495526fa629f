// SPDX-License-Identifier: MIT
#include "patch/boot_catalog_entry.h"

#include <limits>

#include "core/break_flag.h"
#include "core/error_numbers.h"
#include "core/iso9660.h"
#include "core/run_end.h"
#include "patch/pattern_scan.h"

namespace telvaro {

namespace {

using iso9660::kSectorSize;
constexpr std::int64_t kLargestPosition = std::numeric_limits<ImagePosition>::max();

}  // namespace

std::array<std::uint8_t, 12> DefaultEntry(std::uint8_t media_type, const SectorExtent& boot_image_extent) {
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

void LocateBootCatalog(RunState& state, ImageFile& image, Console& console) {
  const std::uint32_t sector = iso9660::ReadLittle32(state.BootCatalogExtent);
  state.CatalogPosition = static_cast<std::int32_t>(sector);
  if (std::int64_t{sector} * kSectorSize > kLargestPosition) RaiseError(error::kOverflow);
  // The first window is the last byte of the sector before the catalog.
  const std::int64_t first_window = std::int64_t{sector} * kSectorSize;
  state.CatalogPosition = static_cast<std::int32_t>(first_window - 1);
  // The last window wholly inside the catalog sector; 0 for sector 0, whose
  // first read at position 0 is refused.
  const std::int64_t last_window = std::min(first_window + kSectorSize - 3, kLargestPosition);
  if (ScanForPattern(image, kValidationEntryEnd, state.CatalogPosition, false,
                     static_cast<std::int32_t>(last_window)) != ScanOutcome::kFound)
    EnterFailureReport();
  console.WriteLine("Found boot catalog");
}

void WriteDefaultEntry(RunState& state, ImageFile& image, Console& console) {
  if (std::int64_t{state.CatalogPosition} + 4 > kLargestPosition) RaiseError(error::kOverflow);
  state.EntryPosition = state.CatalogPosition + 4;
  auto entry = DefaultEntry(static_cast<std::uint8_t>(state.MediaType), state.BootImageExtent);
  CheckBreak();
  image.WriteAt(state.EntryPosition, entry);
  console.WriteLine("Patched boot catalog");
}

}  // namespace telvaro
