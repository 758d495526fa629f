// SPDX-License-Identifier: MIT
// The run-wide values: one record per run, every number 0 and every string
// empty at the start. Each phase sets its own fields; the failure report
// prints seven of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/image_position.h"

namespace telvaro {

// The four bytes of a directory record's extent location (little-endian
// copy), kept exactly as read.
using SectorExtent = std::array<std::uint8_t, 4>;

struct RunState {
  float StageCode = 0;
  float MediaType = 0;
  ImagePosition ScanPosition = 0;
  ImagePosition BootCatalogRecordPosition = 0;
  SectorExtent BootCatalogExtent{};
  ImagePosition BootImageRecordPosition = 0;
  SectorExtent BootImageExtent{};
  std::int32_t CatalogPosition = 0;
  ImagePosition EntryPosition = 0;
  float TemplateValue = 0;
  std::string WriteByte;
};

}  // namespace telvaro
