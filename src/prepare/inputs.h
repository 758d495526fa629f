// The two inputs besides the folder, examined before any work: the boot
// image (its media type) and the EFI file of --efi (a FAT image or a UEFI
// application). Each refusal is one line that says what is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prepare/programs.h"
#include "prepare/work_file_system.h"

namespace telvaro::prepare {

struct BootImage {
  FileInfo info;
  int media_type = 0;      // telvaro's key: 1 to 4
  std::string media_name;  // "1.44MB floppy", "hard disk", ...
  std::vector<std::string> warnings;
};

// Refuses a boot image that is no regular file, cannot be read, or fits no
// media type.
BootImage ExamineBootImage(WorkFileSystem& files, const std::string& path);

struct EfiInput {
  FileInfo info;
  bool is_application = false;  // a UEFI application, to be put into a FAT image
  std::vector<std::string> warnings;
};

// Refuses an EFI file that is no regular file, cannot be read, is neither
// a FAT image holding /EFI/BOOT/BOOTX64.EFI nor an x86-64 UEFI
// application, or is an application while mtools is missing.
EfiInput ExamineEfiInput(WorkFileSystem& files, Programs& programs, const std::string& path);

}  // namespace telvaro::prepare
