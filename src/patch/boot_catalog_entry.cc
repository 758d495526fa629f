// SPDX-License-Identifier: MIT
#include "patch/boot_catalog_entry.h"

#include "core/break_flag.h"
#include "core/run_end.h"
#include "patch/run_plan.h"

namespace telvaro {

void LocateBootCatalog(RunState& state, ImageFile& image, Console& console) {
  if (!PlanOfRun(state, image).FindValidationEntry()) EnterFailureReport();
  console.WriteLine("Found boot catalog");
}

void WriteDefaultEntry(RunState& state, ImageFile& image, Console& console) {
  PlanOfRun(state, image).PlaceDefaultEntry();
  auto entry = DefaultEntry(static_cast<std::uint8_t>(state.MediaType), state.BootImageExtent);
  CheckBreak();
  image.WriteAt(state.EntryPosition, entry);
  console.WriteLine("Patched boot catalog");
}

}  // namespace telvaro
