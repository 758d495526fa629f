// SPDX-License-Identifier: MIT
// prepare-iso --check IMAGE: reads an image, changes nothing, and tells what
// telvaro will find in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/file_system.h"
#include "prepare/boot_image.h"
#include "prepare/inspect_image.h"
#include "prepare/line_writer.h"

namespace telvaro::prepare {

// "a 1.44MB floppy by its boot sector's BPB (80 cylinders, 2 heads and 18
// sectors a track)", "a hard disk image (...)": what an image usable as a
// boot image is, and why.
std::string WhatTheImageIs(const BootImageMedia& image);

// --check's verdict on the emulation: `entry_media` is the default entry's
// media type when the boot record and the default entry are in place
// (telvaro's or the builder's), nothing when telvaro has yet to write
// them; `osboot` is OSBOOT.IMG as its size and first sector make it. The
// image boots as it is only when the entry's emulation is OSBOOT.IMG's;
// otherwise the verdict names the key that makes it boot, or says that
// none does.
struct EmulationVerdict {
  int exit_status = 0;  // 0, or 1 (refused)
  std::string text;     // a line of its own when 0, the refusal's when 1
};
EmulationVerdict JudgeEmulation(std::optional<std::uint8_t> entry_media, const BootImageMedia& osboot);

// Prints what `inspection` found in the image at `path` to `out`: the image's length against the 2 GiB
// limit, the directory records of BOOTCAT.BIN and OSBOOT.IMG with their
// sectors, the validation entry, what sector 17 holds, the default entry
// and its media type when it is written, and the EFI section with the UEFI
// machines its FAT image starts on, whether the emulation from a stick
// takes writes, and the emulation against OSBOOT.IMG. Returns 0 when the
// image boots as it is or telvaro can patch it to boot (and names its
// key); refuses (exit status 1) with the reason otherwise.
int PrintInspection(const ImageInspection& inspection, const std::string& path, LineWriter& out);

// --check IMAGE: inspects the image at `path` and prints it; refuses a
// path that names no file or a folder, and an image that cannot be read.
int CheckImage(FileSystem& files, const std::string& path, LineWriter& out);

}  // namespace telvaro::prepare
