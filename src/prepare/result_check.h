// SPDX-License-Identifier: MIT
// The check of the image a builder made, before it takes OUTPUT's name: the
// layout telvaro and readers need, and telvaro's own scans run over it
// read-only, landing where they must.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/file_system.h"
#include "prepare/inspect_image.h"

namespace telvaro::prepare {

struct BuiltImage {
  std::string unusable;           // empty: the image is good; otherwise why not
  std::uint32_t boot_sector = 0;  // OSBOOT.IMG's first sector
  // The emulation the catalog's default entry states when it is bootable
  // (the media type's bits 0 to 3).
  std::optional<std::uint8_t> default_media;
  std::uint32_t efi_sector = 0;  // EFIBOOT.IMG's first sector, with --efi
  std::uint32_t efi_count = 0;   // its 512-byte sectors as the catalog states them
};

// Judges what the inspection of a built image found:
// - its length is under 2 GiB;
// - sector 16 is the primary descriptor, 17 the El Torito boot record, then
//   Joliet's supplementary descriptor, then the terminator;
// - the root directory holds BOOTCAT.BIN, OSBOOT.IMG (and with_efi
//   EFIBOOT.IMG), and no other name with BOOTCAT or OSBOOT;
// - the directory-record scans land on BOOTCAT.BIN's and OSBOOT.IMG's
//   records, and the catalog search on the validation entry that starts
//   BOOTCAT.BIN; the catalog's entries name OSBOOT.IMG (and EFIBOOT.IMG).
BuiltImage JudgeBuiltImage(const ImageInspection& image, bool with_efi);

// Inspects the image at `path` and judges it; an image that cannot be read
// is unusable too.
BuiltImage CheckBuiltImage(FileSystem& files, const std::string& path, bool with_efi);

}  // namespace telvaro::prepare
