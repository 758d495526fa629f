// SPDX-License-Identifier: MIT
// The El Torito Boot Record Volume Descriptor, written over logical
// sector 17: boot record indicator, "CD001", version 1, the boot system
// identifier "EL TORITO SPECIFICATION", the catalog pointer at offset 0x47,
// zeros to the end of the sector.
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"
#include "core/iso9660.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

inline constexpr ImagePosition kBootRecordStart = iso9660::kSector17First;  // 34817
inline constexpr ImagePosition kZeroFillStart = kBootRecordStart + 0x4B;    // 34892
inline constexpr ImagePosition kBootRecordEnd = iso9660::kSector17Last;     // 36864, the sector's last byte

// The descriptor's first 71 bytes.
extern const std::array<std::uint8_t, 71> kBootRecordTemplate;

// The template and the catalog pointer in one write, the zeros in another.
// A write that stores fewer bytes than asked is followed by one write per
// byte from the first byte not stored (the pointer's bytes by one), so that
// a failure leaves ScanPosition (the step counter), TemplateValue,
// WriteByte and the bytes written as writing byte by byte leaves them. A
// break is looked for before each write.
void WriteBootRecord(RunState& state, ImageFile& image, Console& console);
void ZeroFillBootRecord(RunState& state, ImageFile& image, Console& console);

}  // namespace telvaro
