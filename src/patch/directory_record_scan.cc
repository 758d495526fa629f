// SPDX-License-Identifier: MIT
#include "patch/directory_record_scan.h"

#include "core/run_end.h"
#include "patch/run_plan.h"

namespace telvaro {

void FindBootCatalogRecord(RunState& state, ImageFile& image, Console& console) {
  if (!PlanOfRun(state, image).FindBootCatalogRecord()) EnterFailureReport();
  console.WriteLine("Found bootcat.bin");
}

void FindBootImageRecord(RunState& state, ImageFile& image, Console& console) {
  if (!PlanOfRun(state, image).FindBootImageRecord()) EnterFailureReport();
  console.WriteLine("Found osboot.img");
}

}  // namespace telvaro
