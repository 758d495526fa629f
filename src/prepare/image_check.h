// SPDX-License-Identifier: MIT
// prepare-iso --check IMAGE: reads an image, changes nothing, and tells what
// telvaro will find in it.
#pragma once

#include <ostream>
#include <string>

#include "image/file_system.h"

namespace telvaro::prepare {

// Prints the findings to `out`: the image's length against the 2 GiB
// limit, the directory records of BOOTCAT.BIN and OSBOOT.IMG with their
// sectors, the validation entry, what sector 17 holds, the default entry
// and its media type when it is written, and the EFI section with the UEFI
// machines its FAT image starts on. Returns 0
// when telvaro can patch the image or has patched it; refuses (exit
// status 1) with the reason otherwise.
int CheckImage(FileSystem& files, const std::string& path, std::ostream& out);

}  // namespace telvaro::prepare
