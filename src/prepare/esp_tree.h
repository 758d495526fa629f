// SPDX-License-Identifier: MIT
// An ESP given as a folder (--efi DIR): its files as they go into the FAT
// image that prepare-iso makes of it, with the checks before any work:
// names FAT can store, each boot file of EFI/BOOT a UEFI application for
// its machine, and shim's second stage beside shim. The ESP's EFI/BOOT
// also goes into the ISO 9660 tree, where a second stage that reads its
// files beside itself finds them on a CD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/pe_header.h"
#include "formats/pe_sections.h"
#include "prepare/uefi_image.h"
#include "prepare/work_file_system.h"

namespace telvaro::prepare {

// A file of the ESP.
struct EspFile {
  std::string esp_path;  // within the ESP, as the folder names it: "EFI/BOOT/grubx64.efi"
  std::string source;    // the user's file: DIR and esp_path
  FileInfo info;
};

struct EspTree {
  std::vector<std::string> folders;      // within the ESP, parents first: "EFI", "EFI/BOOT"
  std::vector<EspFile> files;            // in the order of a walk of sorted names
  std::string boot_folder;               // the folder that stands for EFI/BOOT: "EFI/BOOT", "efi/boot"
  std::vector<pe::EfiMachine> machines;  // of its boot files, in the order of pe::kEfiMachines
};

// The folders in FAT's long names cannot hold: " * / : < > ? \ | and the
// control characters.
bool FatStoresName(const std::string& name);

// Reads the folder `dir` (as given) and refuses, with the line that says
// why, a folder that cannot be read, a name FAT cannot store, two names of
// one folder that FAT takes for one (they differ only in case), a symbolic
// link to a folder or something that is neither file nor folder, a tree
// without EFI/BOOT or a boot file in it, a boot file that is no UEFI
// application for its machine, a name in EFI/BOOT that contains BOOTCAT
// or OSBOOT (any case: EFI/BOOT goes onto the CD too), and shim whose
// second stage EFI/BOOT lacks.
EspTree ScanEspFolder(WorkFileSystem& files, const std::string& dir);

// The line that refuses shim (`shown`, quoted: "'esp/EFI/BOOT/BOOTX64.EFI'",
// with its facts) whose second stage `where` lacks; empty when shim names
// none or there is no shim.
std::string ShimWithoutSecondStage(const std::string& shown, const pe::ShimFacts& shim, const std::string& where);

// Refuses a FOLDER (as resolved, and as given in `shown`) that holds files
// in EFI/BOOT (the folders' names in any case), which on the CD is the
// ESP's.
void CheckFolderLeavesEfiBoot(WorkFileSystem& files, const std::string& folder, const std::string& shown);

// Copies the ESP's files into the work folder `work` as esp-1, esp-2, ...
// (mtools gets only names made here), for MakeUefiImage.
std::vector<UefiApplication> StageEspFiles(WorkFileSystem& files, const EspTree& tree, const std::string& work);

// Copies the files of the ESP's boot folder into `root`/EFI/BOOT, the
// builder's folder of prepare-iso's own files; with `epoch` the folders
// and files made carry that time.
void CopyEfiBootFolder(WorkFileSystem& files, const EspTree& tree, const std::string& root,
                       std::optional<std::int64_t> epoch);

}  // namespace telvaro::prepare
