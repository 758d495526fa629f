// A FAT image made around a UEFI application with mtools: just large
// enough for it, as /EFI/BOOT/BOOTX64.EFI.
#pragma once

#include <cstdint>
#include <string>

#include "prepare/programs.h"
#include "prepare/work_file_system.h"

namespace telvaro::prepare {

// The 512-byte sectors of the FAT image for an application of `size`
// bytes: the application in whole 4 KiB clusters at most, room for the two
// folders, the two tables and the root directory; at most 65535, the most
// the catalog's sector count can state.
std::int64_t UefiImageSectors(std::int64_t size);

// Makes the new file `image` holding `application` as
// /EFI/BOOT/BOOTX64.EFI, mtools' messages going to `messages`. All three
// are names within `work`, the work folder, in which mtools runs: mtools
// reads "@@" in a name as an offset, and gets no name but these. `shown`
// and `size` are the user's file, for the refusals.
void MakeUefiImage(WorkFileSystem& files, Programs& programs, const std::string& work, const std::string& application,
                   const std::string& image, const std::string& messages, const std::string& shown, std::int64_t size);

}  // namespace telvaro::prepare
