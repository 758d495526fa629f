// SPDX-License-Identifier: MIT
// What an image holds, read once and changed in nothing: its volume
// descriptors, its root directory's records, telvaro's plan of the patch
// run whole over it, the boot catalog with its EFI entries and the FAT
// images they name, OSBOOT.IMG as its size and first sector make it, and
// the loader of the system area with its settings block. --check prints
// it (image_check.cc), the check of a built image judges it
// (result_check.cc), so both see the image alike.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/iso_volume.h"
#include "image/file_system.h"
#include "patch/patch_plan.h"
#include "prepare/boot_image.h"
#include "prepare/efi_fat.h"
#include "prepare/system_area.h"

namespace telvaro::prepare {

// The root directory read back at most: far more than the records of a
// CD's root need.
inline constexpr std::uint32_t kLargestRoot = 64u << 20;

// The volume descriptors inspected: sector 16, the primary descriptor, to
// sector 19, the terminator of a prepared image's set.
inline constexpr std::int64_t kFirstDescriptorSector = 16;
inline constexpr std::size_t kDescriptorsInspected = 4;

// An entry of the catalog's EFI sections and the FAT image at its sector.
struct EfiEntry {
  iso9660::BootEntry entry;
  FatCheck fat;
};

struct ImageInspection {
  std::int64_t length = 0;
  // Whether the image's length lies in telvaro's range (kMinimumImageLength
  // up to kImageLengthLimit): only then is the rest read.
  bool in_range = false;

  // Sectors 16 to 19 as volume descriptors (a sector behind the image's end
  // reads as zeros).
  std::array<iso9660::VolumeDescriptor, kDescriptorsInspected> descriptors;
  const iso9660::VolumeDescriptor& DescriptorOf(std::int64_t sector) const {
    return descriptors[static_cast<std::size_t>(sector - kFirstDescriptorSector)];
  }

  // The primary descriptor's root directory, read when its length is above
  // 0 and at most kLargestRoot: its records, and whether the image holds it
  // whole.
  std::int64_t root_at = 0;  // its byte offset
  std::optional<iso9660::DirectoryRecords> root;
  bool root_whole = false;

  // telvaro's plan run whole; OSBOOT.IMG's size by its record once the plan
  // found it.
  PlanFindings plan;
  std::uint32_t boot_image_size = 0;

  // Read when the plan ran to its end: the first 12 bytes behind the
  // validation entry, BOOTCAT.BIN's sector as a boot catalog, its EFI
  // entries, the system area's loader, OSBOOT.IMG's media.
  std::array<std::uint8_t, 12> default_entry{};
  std::optional<iso9660::BootCatalog> catalog;
  std::vector<EfiEntry> efi;
  StickEmulation stick;
  BootImageMedia osboot;
};

// How far the inspection reads the EFI images that the catalog names:
// their entries alone (the check of a built image, which judges only where
// they lie), or also each FAT image's boot files (--check tells of them).
enum class EfiDepth { kEntries, kFatImages };

// Reads the image at `path`; a read's fault is raised (RaiseError).
ImageInspection InspectImage(FileSystem& files, const std::string& path, EfiDepth depth = EfiDepth::kFatImages);

}  // namespace telvaro::prepare
