// SPDX-License-Identifier: MIT
// A FAT12, FAT16 or FAT32 volume as the EFI image holds it: the boot
// sector's BIOS parameter block, a path looked up through the directories
// (short 8.3 names and long names, compared without regard to ASCII case),
// and a file's bytes read along its cluster chain. The image is read
// through a reader, a piece at a time, never whole; every refusal is one
// line that says what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro::fat {

// Reads into.size() bytes of the image from byte `offset` on; false when it
// cannot (the image ends before them, or the read fails).
using ImageReader = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

// The FAT type, which the count of clusters decides.
enum class FatType { kFat12, kFat16, kFat32 };

// "FAT12", "FAT16" or "FAT32".
std::string_view FatTypeName(FatType type);

// The boot sector's bytes that the parameters come from.
inline constexpr std::size_t kBootSectorSize = 512;
// A directory entry's bytes.
inline constexpr std::size_t kEntrySize = 32;
// The most entries a directory holds.
inline constexpr std::size_t kMostDirectoryEntries = 65536;

// The boot sector's parameters and the layout they give.
struct BootSector {
  std::uint16_t bytes_per_sector = 0;
  std::uint8_t sectors_per_cluster = 0;
  std::uint16_t reserved_sectors = 0;
  std::uint8_t fat_count = 0;
  std::uint16_t root_entries = 0;     // of the FAT12 and FAT16 root directory
  std::uint32_t total_sectors = 0;    // the 16-bit count at byte 19, or, where that is 0, the 32-bit one at 32
  std::uint32_t sectors_per_fat = 0;  // the 16-bit count at byte 22, or, where that is 0, FAT32's at 36
  std::uint32_t root_cluster = 0;     // FAT32's root directory, from byte 44
  std::uint8_t active_fat = 0;        // the FAT that is read: 0, or the one FAT32's flags at byte 40 name

  // The layout.
  std::uint32_t root_directory_sectors = 0;  // of the FAT12 and FAT16 root directory
  std::uint32_t first_data_sector = 0;       // cluster 2's
  std::uint32_t cluster_count = 0;           // the clusters 2 to cluster_count + 1
  FatType type = FatType::kFat12;

  std::string problem;  // empty when the volume can be read; else what is wrong

  // The bytes of a cluster.
  std::uint32_t ClusterSize() const { return std::uint32_t{bytes_per_sector} * sectors_per_cluster; }
  // The highest cluster number of the volume.
  std::uint32_t LastCluster() const { return cluster_count + 1; }
  // Where the FAT that is read begins, in bytes from the image's start.
  std::uint64_t FatOffset() const;
  // Where the FAT12 or FAT16 root directory begins.
  std::uint64_t RootDirectoryOffset() const;
  // Where a cluster (2 to LastCluster()) begins.
  std::uint64_t ClusterOffset(std::uint32_t cluster) const;
};

// Reads the parameters from the image's first 512 bytes and checks them.
BootSector ParseBootSector(std::span<const std::uint8_t> sector);

// As ParseBootSector, reading the bytes through `read`.
BootSector ReadBootSector(const ImageReader& read);

// The FAT's entry for `cluster`, from the FAT's bytes (at least up to that
// entry): 12 bits packed two in three bytes, 16 bits, or the low 28 of 32.
std::uint32_t FatEntry(FatType type, std::span<const std::uint8_t> fat, std::uint32_t cluster);

// Attribute bits of a directory entry.
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kLongNameMask = 0x3F;
inline constexpr std::uint8_t kLongName = 0x0F;  // read-only, hidden, system, volume label

// A file or folder that a directory names.
struct DirectoryEntry {
  std::string short_name;  // the 8.3 name as stored, its padding dropped: "BOOTX64.EFI", "BOOT"
  std::string long_name;   // UTF-8, from the long-name entries that belong to it; empty when none do
  std::uint8_t attributes = 0;
  std::uint32_t first_cluster = 0;  // the high 16 bits from byte 20 on FAT32 only
  std::uint32_t size = 0;
  std::size_t offset = 0;  // of the short entry, within the directory's bytes

  bool IsDirectory() const { return (attributes & kDirectory) != 0; }
  // The long name, or the short one where there is none.
  const std::string& Name() const { return long_name.empty() ? short_name : long_name; }
  // Whether `name` is the long or the short name, regardless of ASCII case.
  bool HasName(std::string_view name) const;
};

// The files and folders of a directory's bytes, up to the first entry that
// begins with 0: deleted entries, the volume label and "." and ".." left
// out. Long-name entries give their name to the short entry behind them
// when their order numbers run down to 1 without a gap and their checksum
// is the short name's; otherwise they are ignored.
std::vector<DirectoryEntry> ParseDirectoryEntries(std::span<const std::uint8_t> directory, FatType type);

// The path as the refusals show it: "/EFI/BOOT/BOOTX64.EFI".
std::string PathText(std::span<const std::string_view> path);

// What a lookup found.
struct Lookup {
  bool found = false;
  std::string path;      // as PathText shows it
  DirectoryEntry entry;  // when found; for the empty path, the root directory
  std::string problem;   // when not found: what is missing or wrong
};

// Looks the path up from the root directory, each part by its long or
// short name. Refuses a path whose part before the last is a file, a
// missing part, a directory whose cluster chain leaves the volume, breaks
// off or loops, and a read that fails.
Lookup FindPath(const BootSector& volume, const ImageReader& read, std::span<const std::string_view> path);

// As FindPath, and refuses a folder: "/EFI/BOOT/BOOTX64.EFI is a folder".
Lookup FindFile(const BootSector& volume, const ImageReader& read, std::span<const std::string_view> path);

// Bytes of a file.
struct FileBytes {
  std::vector<std::uint8_t> bytes;
  std::string problem;  // empty, or why the bytes could not be read
};

// Up to `count` bytes of the file that FindFile found, from byte `offset`
// of it on; fewer where the file ends. Refuses a cluster chain that is
// shorter than the file, leaves the volume or loops.
FileBytes ReadFileBytes(const BootSector& volume, const ImageReader& read, const Lookup& file, std::uint64_t offset,
                        std::size_t count);

}  // namespace telvaro::fat
