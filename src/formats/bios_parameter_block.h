// SPDX-License-Identifier: MIT
// The BIOS parameter block of a FAT boot sector (bytes 11 to 35, FAT32's
// to 89): the volume's layout, and the disk geometry that the boot
// sector's own code reads the disk by (bytes per sector, sectors a track,
// heads, the total of sectors). A floppy's boot code takes its geometry
// from here, not from the drive: a floppy image served with another
// geometry than its BPB states reads the wrong sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace telvaro::bpb {

// The fields' byte offsets in the boot sector.
inline constexpr std::size_t kBytesPerSectorAt = 11;  // 16 bits
inline constexpr std::size_t kSectorsPerClusterAt = 13;
inline constexpr std::size_t kReservedSectorsAt = 14;  // 16 bits
inline constexpr std::size_t kFatCountAt = 16;
inline constexpr std::size_t kRootEntriesAt = 17;     // 16 bits
inline constexpr std::size_t kTotalSectors16At = 19;  // 16 bits; 0: the 32-bit count at 32
inline constexpr std::size_t kMediaAt = 21;
inline constexpr std::size_t kSectorsPerFat16At = 22;  // 16 bits
inline constexpr std::size_t kSectorsPerTrackAt = 24;  // 16 bits
inline constexpr std::size_t kHeadsAt = 26;            // 16 bits
inline constexpr std::size_t kTotalSectors32At = 32;   // 32 bits
inline constexpr std::size_t kSectorsPerFat32At = 36;  // 32 bits, FAT32
inline constexpr std::size_t kFat32FlagsAt = 40;       // 16 bits, FAT32
inline constexpr std::size_t kRootClusterAt = 44;      // 32 bits, FAT32

// The disk as a BPB states it.
struct Geometry {
  std::uint16_t bytes_per_sector = 0;
  std::uint16_t sectors_per_track = 0;
  std::uint16_t heads = 0;
  std::uint32_t total_sectors = 0;

  std::uint64_t Bytes() const { return std::uint64_t{total_sectors} * bytes_per_sector; }
  // The cylinders the sectors fill, the last one perhaps in part.
  std::uint32_t Cylinders() const {
    const std::uint32_t cylinder = std::uint32_t{heads} * sectors_per_track;
    return (total_sectors + cylinder - 1) / cylinder;
  }
};

// The geometry of the BPB in `sector` (its first bytes, at least 36), or
// nothing when it holds none: a BPB follows a jump (EB xx or E9 xx xx), and
// states 512, 1024, 2048 or 4096 bytes per sector, a power of two of
// sectors per cluster, reserved sectors, one or two FATs, a media byte of
// F0h or F8h to FFh, 1 to 63 sectors a track, 1 to 255 heads and a total
// of sectors. Boot code where a BPB would stand (an MBR's, a boot sector
// of a disk without one) fails these tests.
std::optional<Geometry> ReadGeometry(std::span<const std::uint8_t> sector);

}  // namespace telvaro::bpb
