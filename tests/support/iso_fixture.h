// SPDX-License-Identifier: MIT
// Small ISO 9660 images built in memory, laid out as a prepared image is:
// volume descriptors in sectors 16 and 17, a root directory whose records
// name BOOTCAT.BIN and OSBOOT.IMG, and a catalog sector that begins with an
// El Torito validation entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/iso9660.h"

namespace telvaro::testing {

inline constexpr std::int64_t kSector = iso9660::kSectorSize;

class IsoFixture {
 public:
  explicit IsoFixture(std::int64_t sectors);

  // A directory record at a byte offset of a sector, with its extent and
  // data length in both byte orders; returns the offset behind it.
  std::int64_t PutRecord(std::int64_t sector, std::int64_t offset, const std::string& identifier, std::uint32_t extent,
                         std::uint32_t data_length = 0);
  // The standard validation entry (header 1, platform 0, empty ID, checksum
  // 0x55AA, key bytes 0x55 0xAA) at the start of a sector.
  void PutValidationEntry(std::int64_t sector);
  // Bytes at a 1-based position.
  void Put(std::int64_t position, const std::string& bytes);

  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The image of the traced typical run: root directory in sector 23 with
// ".", ".." and then BOOTCAT.BIN (extent 24) at offset 68 and OSBOOT.IMG
// (extent 25, or the one given); the catalog in sector 24. 26 sectors long.
IsoFixture TypicalImage(std::uint32_t boot_image_extent = 25);

// An image as an ISO builder makes it when it writes the El Torito boot
// record itself (-c BOOTCAT.BIN -b OSBOOT.IMG): sector 16 primary (root
// directory in 20), 17 the boot record (catalog in 21), 18 Joliet, 19 the
// terminator; the root holds BOOTCAT.BIN (21), with_efi EFIBOOT.IMG (23)
// and OSBOOT.IMG (22); the catalog's default entry names 22 and, with_efi,
// a final EFI section entry of 2880 sectors names 23. 30 sectors long;
// OSBOOT.IMG's record states boot_image_size bytes.
IsoFixture BuiltImage(bool with_efi = false, std::uint32_t boot_image_size = 0);

}  // namespace telvaro::testing
