// SPDX-License-Identifier: MIT
// A FAT image that UEFI boots from, read through the file-system seam: the
// boot files of /EFI/BOOT it holds (BOOTX64.EFI, BOOTAA64.EFI, ...), and
// whether each is a UEFI application for its machine. The image is the
// file given to --efi, or EFIBOOT.IMG within a built CD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/file_system.h"
#include "formats/pe_header.h"
#include "formats/pe_sections.h"

namespace telvaro::prepare {

// A boot file found in /EFI/BOOT.
struct FatBootFile {
  pe::EfiMachine machine;
  std::string problem;              // why it would not start on that machine; empty when it would
  pe::ShimFacts shim;               // whether it is shim, and the second stage it starts
  bool second_stage_found = false;  // shim's second stage is in /EFI/BOOT too
};

struct FatCheck {
  std::vector<FatBootFile> boot_files;  // in the order of pe::kEfiMachines
  std::string why;                      // when there is none: what is wrong, if the image is FAT at all

  bool found() const { return !boot_files.empty(); }
};

// The FAT image of `size` bytes from byte `offset` of the file on.
FatCheck CheckUefiFatImage(FileSystem& files, const std::string& path, std::uint64_t offset, std::uint64_t size);

// The machines, "x86-64 and ARM64", for a summary line.
std::string MachineList(const std::vector<pe::EfiMachine>& machines);

}  // namespace telvaro::prepare
