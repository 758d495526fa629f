// SPDX-License-Identifier: MIT
// The system area of the image: its first 16 logical sectors (32 KiB),
// which ISO 9660 leaves to the system. prepare-iso puts a master boot record
// there, so that the image written to a stick boots too: the BIOS loader's
// code, with --efi one partition entry of type EFh for EFIBOOT.IMG (UEFI
// firmware looks for an EFI system partition in the partition table), and
// 55 AA at byte 510.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace telvaro::prepare {

inline constexpr std::size_t kSystemAreaSize = 16 * 2048;
inline constexpr std::size_t kMbrCodeSize = 440;  // bytes 0 to 439; 440 on: signature, partitions, 55 AA

// A partition in 512-byte sectors.
struct Partition {
  std::uint32_t first_sector = 0;
  std::uint32_t sector_count = 0;
};

// The system area's bytes: the loader's bytes 0 to 439 and its sectors
// behind the first (its bytes from 512 on), at most the area's size; the
// EFI partition's entry when there is one, not active and addressed by LBA
// alone (its CHS fields FE FF FF); 55 AA at 510.
std::vector<std::uint8_t> SystemArea(std::span<const std::uint8_t> loader, std::optional<Partition> efi);

// EFIBOOT.IMG's partition: it starts at its extent (a 2048-byte sector)
// times 4 and is as long as the image in 512-byte sectors, rounded up.
Partition EfiPartition(std::uint32_t extent, std::uint64_t size);

// Whether the bytes a builder left in the system area are all zero: only
// then does prepare-iso write its own.
bool IsEmpty(std::span<const std::uint8_t> area);

}  // namespace telvaro::prepare
