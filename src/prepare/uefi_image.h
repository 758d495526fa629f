// SPDX-License-Identifier: MIT
// A FAT image made with mtools around the files of an ESP: just large
// enough for them, each at its place in the ESP's tree (a UEFI application
// given alone as its machine's boot file in /EFI/BOOT).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "prepare/programs.h"
#include "prepare/work_file_system.h"

namespace telvaro::prepare {

// A file to put into the image.
struct UefiApplication {
  std::string name;       // within the work folder: "BOOTAA64.EFI"
  std::string shown;      // the user's file, for the refusals
  std::int64_t size = 0;  // in bytes
  std::string esp_path;   // within the image: "EFI/BOOT/grubx64.efi"; empty: EFI/BOOT/name
};

// The 512-byte sectors of the FAT image for applications of these sizes:
// each in whole 4 KiB clusters at most, room for the two folders, the two
// tables and the root directory; at most 65535, the most the catalog's
// sector count can state.
std::int64_t UefiImageSectors(const std::vector<std::int64_t>& sizes);

// Makes the new file `image` holding the folders (within the image,
// parents first: "EFI", "EFI/BOOT") and the applications,
// mtools' messages going to `messages`. The applications', the image's and
// the messages' names are within `work`, the work folder, in which mtools
// runs: mtools reads "@@" in a name as an offset, and gets no name but
// these. The FAT volume's serial number is `serial` when given (mtools
// takes its times from SOURCE_DATE_EPOCH itself), else mtools' own;
// mtools runs without the variables `removed`.
void MakeUefiImage(WorkFileSystem& files, Programs& programs, const std::string& work,
                   const std::vector<std::string>& folders, const std::vector<UefiApplication>& applications,
                   const std::string& image, const std::string& messages, std::optional<std::uint32_t> serial,
                   const std::vector<std::string>& removed = {});

}  // namespace telvaro::prepare
