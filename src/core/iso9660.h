// SPDX-License-Identifier: MIT
// The figures of ISO 9660 that the image and the patching steps share, and
// its 32-bit little-endian numbers (core/little_endian.h's).
#pragma once

#include <cstdint>
#include <span>

#include "core/little_endian.h"
#include "core/run_state.h"

namespace telvaro::iso9660 {

// The logical sector.
inline constexpr std::int64_t kSectorSize = 2048;

// The first and the last byte of logical sector n as image positions.
constexpr ImagePosition FirstPositionOf(ImagePosition sector) {
  return static_cast<ImagePosition>(sector * kSectorSize + 1);
}
constexpr ImagePosition LastPositionOf(ImagePosition sector) {
  return static_cast<ImagePosition>((sector + 1) * kSectorSize);
}

// Sector 17: the volume descriptor that the boot record replaces.
inline constexpr ImagePosition kSector17First = FirstPositionOf(17);  // 34817
inline constexpr ImagePosition kSector17Last = LastPositionOf(17);    // 36864

// A 32-bit little-endian number: an extent location as a directory record
// keeps it, the catalog pointer of the boot record.
constexpr std::uint32_t ReadLittle32(std::span<const std::uint8_t, 4> bytes) { return telvaro::ReadLittle32(bytes); }
constexpr void WriteLittle32(std::span<std::uint8_t, 4> bytes, std::uint32_t value) {
  telvaro::WriteLittle32(bytes, value);
}

}  // namespace telvaro::iso9660
