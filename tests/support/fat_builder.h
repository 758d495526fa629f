// SPDX-License-Identifier: MIT
// FAT volumes built in memory for the tests: FAT12 (a 1.44 MB floppy's
// layout), FAT16 and FAT32 over a sparse image of their full length, with
// folders and files of short and long names on the clusters a test names.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/little_endian.h"
#include "formats/fat_volume.h"

namespace telvaro::fat {

using Bytes = std::vector<std::uint8_t>;

// An image kept as the 512-byte blocks written to it, zeros elsewhere, of
// a given length: a FAT32 volume of 35 MB costs what its written blocks do.
class SparseImage {
 public:
  explicit SparseImage(std::uint64_t size) : size_(size) {}

  void Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    InBlocks(offset, bytes.size(), [&](std::uint64_t block, std::size_t within, std::size_t done, std::size_t count) {
      std::copy_n(bytes.begin() + done, count, blocks_[block].begin() + within);
    });
  }
  std::uint8_t At(std::uint64_t offset) const {
    const auto block = blocks_.find(offset / kBlock);
    return block == blocks_.end() ? 0 : block->second[offset % kBlock];
  }
  void Truncate(std::uint64_t size) { size_ = size; }

  // Reads fail past the image's end; `reads` counts the calls.
  ImageReader Reader() const {
    return [this](std::uint64_t offset, std::span<std::uint8_t> into) {
      ++reads;
      if (offset > size_ || into.size() > size_ - offset) return false;
      InBlocks(offset, into.size(), [&](std::uint64_t block, std::size_t within, std::size_t done, std::size_t count) {
        const auto found = blocks_.find(block);
        if (found == blocks_.end())
          std::fill_n(into.begin() + done, count, std::uint8_t{0});
        else
          std::copy_n(found->second.begin() + within, count, into.begin() + done);
      });
      return true;
    };
  }

  mutable int reads = 0;

 private:
  static constexpr std::uint64_t kBlock = 512;

  // Hands `part` each block that the bytes [offset, offset + size) touch:
  // its number, where in it they start, how many bytes came before it, and
  // how many of them lie in it.
  template <class Part>
  static void InBlocks(std::uint64_t offset, std::size_t size, Part part) {
    for (std::size_t done = 0; done < size;) {
      const std::size_t within = (offset + done) % kBlock;
      const std::size_t count = std::min<std::size_t>(size - done, kBlock - within);
      part((offset + done) / kBlock, within, done, count);
      done += count;
    }
  }

  std::uint64_t size_;
  std::map<std::uint64_t, std::array<std::uint8_t, kBlock>> blocks_;
};

struct Geometry {
  std::uint16_t bytes_per_sector;
  std::uint8_t sectors_per_cluster;
  std::uint16_t reserved_sectors;
  std::uint8_t fat_count;
  std::uint16_t root_entries;
  std::uint32_t total_sectors;
  std::uint32_t sectors_per_fat;
  bool fat32;
};

// mkfs.fat's 1.44 MB floppy: 2847 clusters of 512 bytes.
inline constexpr Geometry kFloppy{512, 1, 1, 2, 224, 2880, 9, false};
// 9971 clusters of 2 KiB.
inline constexpr Geometry kFat16{512, 4, 4, 2, 512, 40000, 40, false};
// 70000 clusters of 512 bytes, so that cluster numbers need the high word.
inline constexpr Geometry kFat32{512, 1, 32, 2, 0, 32 + 2 * 600 + 70000, 600, true};

// The boot sector of a geometry, as mkfs.fat writes its fields.
inline Bytes BootSectorOf(const Geometry& g, std::uint32_t root_cluster = 2) {
  Bytes sector(512, 0);
  sector[0] = 0xEB;
  sector[1] = 0x3C;
  sector[2] = 0x90;
  std::copy_n("mkfs.fat", 8, sector.begin() + 3);
  auto put16 = [&](std::size_t at, std::uint16_t v) { WriteLittle16(std::span(sector).subspan(at).first<2>(), v); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { WriteLittle32(std::span(sector).subspan(at).first<4>(), v); };
  put16(11, g.bytes_per_sector);
  sector[13] = g.sectors_per_cluster;
  put16(14, g.reserved_sectors);
  sector[16] = g.fat_count;
  put16(17, g.root_entries);
  if (g.total_sectors < 65536)
    put16(19, static_cast<std::uint16_t>(g.total_sectors));
  else
    put32(32, g.total_sectors);
  sector[21] = 0xF8;
  if (g.fat32) {
    put32(36, g.sectors_per_fat);
    put32(44, root_cluster);
  } else {
    put16(22, static_cast<std::uint16_t>(g.sectors_per_fat));
  }
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

// An 8.3 name as stored: "BOOTX64 EFI".
using ShortName = std::array<std::uint8_t, 11>;
inline ShortName Short(std::string_view base, std::string_view extension = "") {
  ShortName name;
  name.fill(' ');
  std::copy(base.begin(), base.end(), name.begin());
  std::copy(extension.begin(), extension.end(), name.begin() + 8);
  return name;
}

inline Bytes ShortEntry(const ShortName& name, std::uint8_t attributes, std::uint32_t cluster, std::uint32_t size) {
  Bytes entry(kEntrySize, 0);
  std::copy(name.begin(), name.end(), entry.begin());
  entry[11] = attributes;
  WriteLittle16(std::span(entry).subspan<20, 2>(), static_cast<std::uint16_t>(cluster >> 16));
  WriteLittle16(std::span(entry).subspan<26, 2>(), static_cast<std::uint16_t>(cluster));
  WriteLittle32(std::span(entry).subspan<28, 4>(), size);
  return entry;
}

inline std::uint8_t Checksum(const ShortName& name) {
  std::uint8_t sum = 0;
  for (std::uint8_t c : name) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
  return sum;
}

// The long-name entries of a name, in the order they stand (the last part
// first), for the short name behind them.
inline std::vector<Bytes> LongEntries(std::u16string_view name, const ShortName& short_name) {
  static constexpr std::array<std::size_t, 13> kAt{1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const std::size_t count = (name.size() + 12) / 13;
  std::vector<Bytes> entries;
  for (std::size_t order = count; order >= 1; --order) {
    Bytes entry(kEntrySize, 0);
    entry[0] = static_cast<std::uint8_t>(order | (order == count ? 0x40 : 0));
    entry[11] = kLongName;
    entry[13] = Checksum(short_name);
    for (std::size_t i = 0; i < 13; ++i) {
      const std::size_t index = (order - 1) * 13 + i;
      const std::uint16_t unit = static_cast<std::uint16_t>(
          index < name.size()    ? name[index]
          : index == name.size() ? 0
                                 : 0xFFFF);
      WriteLittle16(std::span(entry).subspan(kAt[i]).first<2>(), unit);
    }
    entries.push_back(entry);
  }
  return entries;
}

inline std::vector<Bytes> Named(std::u16string_view long_name, const ShortName& name, std::uint8_t attributes,
                                std::uint32_t cluster, std::uint32_t size) {
  std::vector<Bytes> entries = long_name.empty() ? std::vector<Bytes>{} : LongEntries(long_name, name);
  entries.push_back(ShortEntry(name, attributes, cluster, size));
  return entries;
}

// A FAT volume under construction over a sparse image of its full length.
class FatBuilder {
 public:
  explicit FatBuilder(const Geometry& g, std::uint32_t root_cluster = 2)
      : geometry_(g), image_(std::uint64_t{g.total_sectors} * g.bytes_per_sector) {
    image_.Write(0, BootSectorOf(g, root_cluster));
    volume_ = ParseBootSector(BootSectorOf(g, root_cluster));
    SetFat(0, 0x0FFFFFF8);
    SetFat(1, 0x0FFFFFFF);
    if (g.fat32 && root_cluster >= 2 && root_cluster <= volume_.LastCluster()) Chain({root_cluster});
  }

  const BootSector& volume() const { return volume_; }
  SparseImage& image() { return image_; }

  // Stores a FAT entry in every FAT.
  void SetFat(std::uint32_t cluster, std::uint32_t value) {
    for (std::uint8_t fat = 0; fat < geometry_.fat_count; ++fat) {
      const std::uint64_t base =
          (std::uint64_t{geometry_.reserved_sectors} + std::uint64_t{fat} * geometry_.sectors_per_fat) *
          geometry_.bytes_per_sector;
      switch (volume_.type) {
        case FatType::kFat12: {
          const std::uint64_t at = base + cluster + cluster / 2;
          std::uint16_t pair = static_cast<std::uint16_t>(image_.At(at) | image_.At(at + 1) << 8);
          pair = (cluster & 1) != 0 ? static_cast<std::uint16_t>((pair & 0x000F) | (value & 0xFFF) << 4)
                                    : static_cast<std::uint16_t>((pair & 0xF000) | (value & 0xFFF));
          const std::array<std::uint8_t, 2> bytes{
              static_cast<std::uint8_t>(pair), static_cast<std::uint8_t>(pair >> 8)};
          image_.Write(at, bytes);
          break;
        }
        case FatType::kFat16: {
          std::array<std::uint8_t, 2> bytes{};
          WriteLittle16(bytes, static_cast<std::uint16_t>(value));
          image_.Write(base + std::uint64_t{cluster} * 2, bytes);
          break;
        }
        case FatType::kFat32: {
          std::array<std::uint8_t, 4> bytes{};
          WriteLittle32(bytes, value);
          image_.Write(base + std::uint64_t{cluster} * 4, bytes);
          break;
        }
      }
    }
  }

  // Links the clusters in order and ends the chain.
  void Chain(const std::vector<std::uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i)
      SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0x0FFFFFFF);
  }

  // A directory: the FAT12 and FAT16 root's region, or clusters.
  struct Directory {
    bool region = false;
    std::vector<std::uint32_t> clusters;
    std::size_t used = 0;  // bytes of entries written
  };

  Directory Root() const {
    if (volume_.type == FatType::kFat32) return Directory{false, {volume_.root_cluster}, 0};
    return Directory{true, {}, 0};
  }

  // Where byte `index` of a directory lies in the image.
  std::uint64_t DirectoryByte(const Directory& directory, std::size_t index) const {
    if (directory.region) return volume_.RootDirectoryOffset() + index;
    const std::size_t size = volume_.ClusterSize();
    return volume_.ClusterOffset(directory.clusters.at(index / size)) + index % size;
  }

  void Add(Directory& directory, const std::vector<Bytes>& entries) {
    for (const Bytes& entry : entries) {
      image_.Write(DirectoryByte(directory, directory.used), entry);
      directory.used += entry.size();
    }
  }

  // A folder in `parent` on these clusters, with its "." and ".." entries.
  Directory Folder(Directory& parent, const ShortName& name, std::vector<std::uint32_t> clusters,
                   std::u16string_view long_name = u"") {
    Chain(clusters);
    Directory folder{false, clusters, 0};
    const std::uint32_t parent_cluster = parent.region || parent.clusters == Root().clusters ? 0 : parent.clusters[0];
    Add(folder,
        {ShortEntry(Short("."), kDirectory, clusters[0], 0), ShortEntry(Short(".."), kDirectory, parent_cluster, 0)});
    Add(parent, Named(long_name, name, kDirectory, clusters[0], 0));
    return folder;
  }

  // A file in `directory` holding `content` on these clusters.
  void File(Directory& directory, const ShortName& name, const std::vector<std::uint32_t>& clusters,
            const Bytes& content, std::u16string_view long_name = u"") {
    Chain(clusters);
    WriteContent(clusters, content);
    Add(directory,
        Named(long_name, name, 0x20, clusters.empty() ? 0 : clusters[0], static_cast<std::uint32_t>(content.size())));
  }

  void WriteContent(const std::vector<std::uint32_t>& clusters, const Bytes& content) {
    const std::size_t size = volume_.ClusterSize();
    for (std::size_t i = 0; i < content.size(); i += size) {
      const std::size_t n = std::min(size, content.size() - i);
      image_.Write(volume_.ClusterOffset(clusters.at(i / size)), std::span(content).subspan(i, n));
    }
  }

 private:
  Geometry geometry_;
  SparseImage image_;
  BootSector volume_;
};

// A file's bytes that tell each position from the others.
inline Bytes Content(std::size_t size, std::uint8_t salt = 0) {
  Bytes content(size);
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + salt);
  return content;
}

}  // namespace telvaro::fat
