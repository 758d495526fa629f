// SPDX-License-Identifier: MIT
#include "patch/boot_catalog_entry.h"

#include <limits>

#include "core/break_flag.h"
#include "core/error_numbers.h"
#include "core/iso9660.h"
#include "core/run_end.h"
#include "patch/patch_plan.h"

namespace telvaro {

namespace {

// Positions are worked out in 64 bits and held against this before they are narrowed.
constexpr std::int64_t kLargestPosition = std::numeric_limits<ImagePosition>::max();

}  // namespace

// Must run before WriteDefaultEntry, which derives its place from the CatalogPosition left here.
void LocateBootCatalog(RunState& state, ImageFile& image, Console& console) {
  const std::uint32_t sector = iso9660::ReadLittle32(state.BootCatalogExtent);
  // Until the range test below has passed, CatalogPosition holds the sector number, and an
  // overflow leaves it so.
  state.CatalogPosition = static_cast<std::int32_t>(sector);
  const CatalogSearch search = CatalogSearchOf(sector);
  if (search.first_window > kLargestPosition) RaiseError(error::kOverflow);
  // The scan starts before the first window; for sector 0 at -1, whose
  // first read at position 0 is refused.
  state.CatalogPosition = static_cast<std::int32_t>(search.first_window - 1);
  if (!FindValidationEntryEnd(image, search, state.CatalogPosition)) EnterFailureReport();
  console.WriteLine("Found boot catalog");
}

// Writes the entry behind the place LocateBootCatalog found. EntryPosition is stored before the
// break check and the write, so it already names the target if either stops the run.
void WriteDefaultEntry(RunState& state, ImageFile& image, Console& console) {
  const std::int64_t entry_position = DefaultEntryAfter(state.CatalogPosition);
  if (entry_position > kLargestPosition) RaiseError(error::kOverflow);
  state.EntryPosition = static_cast<ImagePosition>(entry_position);
  // Only the low eight bits of MediaType go into the entry.
  auto entry = DefaultEntry(static_cast<std::uint8_t>(state.MediaType), state.BootImageExtent);
  CheckBreak();
  image.WriteAt(state.EntryPosition, entry);
  console.WriteLine("Patched boot catalog");
}

}  // namespace telvaro
