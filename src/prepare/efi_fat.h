// The FAT image given to --efi, read through the file-system seam: whether
// it holds /EFI/BOOT/BOOTX64.EFI, and whether that is an x86-64 UEFI
// application.
#pragma once

#include <cstdint>
#include <string>

#include "image/file_system.h"

namespace telvaro::prepare {

struct FatCheck {
  bool found = false;               // a FAT image holding /EFI/BOOT/BOOTX64.EFI as a file
  std::string why;                  // when not found: what is wrong, if the image is FAT at all
  std::string application_problem;  // when found: why BOOTX64.EFI would not start, empty when it would
};

FatCheck CheckUefiFatImage(FileSystem& files, const std::string& path, std::uint64_t size);

}  // namespace telvaro::prepare
