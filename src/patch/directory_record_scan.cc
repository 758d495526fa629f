// SPDX-License-Identifier: MIT
#include "patch/directory_record_scan.h"

#include <array>

#include "core/run_end.h"
#include "patch/pattern_scan.h"

namespace telvaro {

namespace {

// Scans on from ScanPosition for the name and reads the extent of the
// record it stands in.
void FindRecord(std::span<const std::uint8_t> name, RunState& state, ImageFile& image, ImagePosition& record_position,
                SectorExtent& extent) {
  if (ScanForPattern(image, name, state.ScanPosition, true) != ScanOutcome::kFound) EnterFailureReport();
  record_position = state.ScanPosition - kIdentifierToExtent;
  image.ReadAt(record_position, extent);
}

constexpr std::array<std::uint8_t, 7> kBootCatalogName{'B', 'O', 'O', 'T', 'C', 'A', 'T'};
constexpr std::array<std::uint8_t, 6> kBootImageName{'O', 'S', 'B', 'O', 'O', 'T'};

}  // namespace

void FindBootCatalogRecord(RunState& state, ImageFile& image, Console& console) {
  state.ScanPosition = kFirstRecordWindow - 1;
  FindRecord(kBootCatalogName, state, image, state.BootCatalogRecordPosition, state.BootCatalogExtent);
  console.WriteLine("Found bootcat.bin");
}

void FindBootImageRecord(RunState& state, ImageFile& image, Console& console) {
  FindRecord(kBootImageName, state, image, state.BootImageRecordPosition, state.BootImageExtent);
  console.WriteLine("Found osboot.img");
}

}  // namespace telvaro
