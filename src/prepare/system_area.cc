// SPDX-License-Identifier: MIT
#include "prepare/system_area.h"

#include <algorithm>

#include "core/little_endian.h"

namespace telvaro::prepare {

namespace {

constexpr std::size_t kFirstPartitionEntry = 446;
constexpr std::uint8_t kEfiSystemPartition = 0xEF;

}  // namespace

std::vector<std::uint8_t> SystemArea(std::span<const std::uint8_t> loader, std::optional<Partition> efi) {
  std::vector<std::uint8_t> area(kSystemAreaSize, 0);
  const std::span<const std::uint8_t> code = loader.first(std::min(loader.size(), kMbrCodeSize));
  std::copy(code.begin(), code.end(), area.begin());
  if (loader.size() > 512) {
    const std::span<const std::uint8_t> rest = loader.subspan(512, std::min(loader.size(), kSystemAreaSize) - 512);
    std::copy(rest.begin(), rest.end(), area.begin() + 512);
  }
  if (efi) {
    std::uint8_t* entry = area.data() + kFirstPartitionEntry;
    entry[0] = 0x00;                                    // not active
    entry[1] = 0xFE, entry[2] = 0xFF, entry[3] = 0xFF;  // CHS of the first sector: past what CHS can state
    entry[4] = kEfiSystemPartition;
    entry[5] = 0xFE, entry[6] = 0xFF, entry[7] = 0xFF;  // CHS of the last sector
    WriteLittle32(std::span<std::uint8_t, 4>(entry + 8, 4), efi->first_sector);
    WriteLittle32(std::span<std::uint8_t, 4>(entry + 12, 4), efi->sector_count);
  }
  area[510] = 0x55;
  area[511] = 0xAA;
  return area;
}

Partition EfiPartition(std::uint32_t extent, std::uint64_t size) {
  return {extent * 4, static_cast<std::uint32_t>((size + 511) / 512)};
}

bool IsEmpty(std::span<const std::uint8_t> area) {
  return std::all_of(area.begin(), area.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace telvaro::prepare
