// SPDX-License-Identifier: MIT
#include "patch/directory_record_scan.h"

#include "core/run_end.h"
#include "patch/patch_plan.h"

namespace telvaro {

namespace {

// Scans on from ScanPosition for the name and reads the extent of the
// record it stands in.
void FindRecord(std::span<const std::uint8_t> name, RunState& state, ImageFile& image, ImagePosition& record_position,
                SectorExtent& extent) {
  if (!FindRecordName(image, name, state.ScanPosition)) EnterFailureReport();
  record_position = RecordOf(state.ScanPosition);
  ReadExtent(image, record_position, extent);
}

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
