// SPDX-License-Identifier: MIT
// The inputs besides the folder, examined before any work: the boot image
// (its media type) and the EFI files of --efi (a FAT image, or UEFI
// applications). Each refusal is one line that says what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/pe_header.h"
#include "prepare/esp_tree.h"
#include "prepare/programs.h"
#include "prepare/work_file_system.h"

namespace telvaro::prepare {

struct BootImage {
  FileInfo info;
  std::int64_t size_on_cd = 0;  // OSBOOT.IMG's: the boot image's size, or the floppy's it is padded to
  int media_type = 0;           // telvaro's key: 1 to 4
  std::string media_name;       // "1.44MB floppy", "hard disk", ...
  std::vector<std::string> warnings;
};

// Refuses a boot image that is no regular file, cannot be read, or fits no
// media type; with pad_floppy, an image smaller than a floppy size (but a
// floppy's) is taken as the smallest floppy it fits.
BootImage ExamineBootImage(WorkFileSystem& files, const std::string& path, bool pad_floppy);

// One file given to --efi.
struct EfiFile {
  std::string path;  // as given
  FileInfo info;
  std::string boot_file;  // an application's name in /EFI/BOOT: "BOOTAA64.EFI"; empty for a FAT image
};

// What --efi gave: one FAT image, UEFI applications for different
// machines, or one folder laid out as the ESP, the last two to be put into
// a FAT image of their own.
struct EfiInput {
  std::vector<EfiFile> files;
  bool is_application = false;
  std::optional<EspTree> tree;           // the folder's
  std::vector<pe::EfiMachine> machines;  // those it boots on, in the order of pe::kEfiMachines
  std::vector<std::string> warnings;

  // Of all the files, in bytes, as the image holds them: a folder's
  // EFI/BOOT twice, in EFIBOOT.IMG and on the CD.
  std::int64_t Size() const;
};

// Refuses an EFI file that is no regular file, cannot be read, or is
// neither a FAT image holding a boot file of /EFI/BOOT (BOOTX64.EFI,
// BOOTAA64.EFI, BOOTIA32.EFI, BOOTRISCV64.EFI) nor a UEFI application for
// one of those machines; two applications for one machine; a FAT image or
// a folder with anything else; a folder that ScanEspFolder refuses; shim
// whose second stage is not beside it; and applications or a folder while
// mtools is missing.
EfiInput ExamineEfiInputs(WorkFileSystem& files, Programs& programs, const std::vector<std::string>& paths);

}  // namespace telvaro::prepare
