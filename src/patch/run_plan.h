// SPDX-License-Identifier: MIT
// The plan of the patch over telvaro's run state: the plan's cells are the
// run state's fields, so that a failure report in the middle of a step
// shows them as they stand.
#pragma once

#include "core/run_state.h"
#include "image/image_file.h"
#include "patch/patch_plan.h"

namespace telvaro {

inline PatchPlan PlanOfRun(RunState& state, ImageFile& image) {
  return PatchPlan(
      image, {&state.ScanPosition, &state.BootCatalogRecordPosition, &state.BootCatalogExtent,
              &state.BootImageRecordPosition, &state.BootImageExtent, &state.CatalogPosition, &state.EntryPosition});
}

}  // namespace telvaro
