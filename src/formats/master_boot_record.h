// SPDX-License-Identifier: MIT
// The master boot record, the first 512 bytes of a disk: boot code to byte
// 439, the disk signature at 440, four partition entries of 16 bytes from
// 446 on, and 55 AA at 510. An entry: its status (80h active), the CHS of
// its first sector, its type (0 unused), the CHS of its last sector, its
// first sector and its length in 512-byte sectors (little-endian).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace telvaro::mbr {

inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kCodeSize = 440;  // bytes 0 to 439
inline constexpr std::size_t kDiskSignatureAt = 440;
inline constexpr std::size_t kPartitionTableAt = 446;
inline constexpr std::size_t kEntrySize = 16;
inline constexpr int kEntries = 4;
inline constexpr std::size_t kSignatureAt = 510;  // 55 AA

// An entry's fields (byte offsets within it).
inline constexpr std::size_t kStatusAt = 0;
inline constexpr std::size_t kFirstChsAt = 1;
inline constexpr std::size_t kTypeAt = 4;
inline constexpr std::size_t kLastChsAt = 5;  // head, sector (and cylinder bits 8, 9), cylinder
inline constexpr std::size_t kFirstSectorAt = 8;
inline constexpr std::size_t kSectorCountAt = 12;

inline constexpr std::uint8_t kActive = 0x80;
inline constexpr std::uint8_t kEfiSystemPartition = 0xEF;

// 55 AA at byte 510 of `sector` (which holds at least 512 bytes).
constexpr bool HasSignature(std::span<const std::uint8_t> sector) {
  return sector.size() >= kSize && sector[kSignatureAt] == 0x55 && sector[kSignatureAt + 1] == 0xAA;
}

// Entry `number` (0 to 3) of the table in `sector`.
constexpr std::span<const std::uint8_t, kEntrySize> Entry(std::span<const std::uint8_t> sector, int number) {
  return sector.subspan(kPartitionTableAt + kEntrySize * static_cast<std::size_t>(number)).first<kEntrySize>();
}

}  // namespace telvaro::mbr
