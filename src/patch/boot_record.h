// SPDX-License-Identifier: MIT
// The El Torito Boot Record Volume Descriptor, written over logical
// sector 17: boot record indicator, "CD001", version 1, the boot system
// identifier "EL TORITO SPECIFICATION", the catalog pointer at offset 0x47,
// zeros to the end of the sector.
#pragma once

#include "console/console.h"
#include "core/run_state.h"
#include "image/image_file.h"

namespace telvaro {

// The template and the catalog pointer in one write, the zeros in another.
// A write that stores fewer bytes than asked is followed by one write per
// byte from the first byte not stored (the pointer's bytes by one), so that
// a failure leaves ScanPosition (the step counter), TemplateValue,
// WriteByte and the bytes written as writing byte by byte leaves them. A
// break is looked for before each write.
void WriteBootRecord(RunState& state, ImageFile& image, Console& console);
void ZeroFillBootRecord(RunState& state, ImageFile& image, Console& console);

}  // namespace telvaro
