// SPDX-License-Identifier: MIT
#include "formats/bios_parameter_block.h"

#include "core/little_endian.h"

namespace telvaro::bpb {

namespace {

constexpr std::size_t kGeometryEnd = kTotalSectors32At + 4;

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

std::optional<Geometry> ReadGeometry(std::span<const std::uint8_t> sector) {
  if (sector.size() < kGeometryEnd) return std::nullopt;
  const bool jumps = sector[0] == 0xEB || sector[0] == 0xE9;
  Geometry geometry;
  geometry.bytes_per_sector = ReadLittle16(sector, kBytesPerSectorAt);
  geometry.sectors_per_track = ReadLittle16(sector, kSectorsPerTrackAt);
  geometry.heads = ReadLittle16(sector, kHeadsAt);
  geometry.total_sectors = ReadLittle16(sector, kTotalSectors16At);
  if (geometry.total_sectors == 0) geometry.total_sectors = ReadLittle32(sector, kTotalSectors32At);
  const std::uint16_t bps = geometry.bytes_per_sector;
  const std::uint8_t media = sector[kMediaAt];
  const bool holds_a_bpb =
      jumps && (bps == 512 || bps == 1024 || bps == 2048 || bps == 4096) &&
      IsPowerOfTwo(sector[kSectorsPerClusterAt]) && ReadLittle16(sector, kReservedSectorsAt) != 0 &&
      (sector[kFatCountAt] == 1 || sector[kFatCountAt] == 2) && (media == 0xF0 || media >= 0xF8) &&
      geometry.sectors_per_track >= 1 && geometry.sectors_per_track <= 63 && geometry.heads >= 1 &&
      geometry.heads <= 255 && geometry.total_sectors != 0;
  if (!holds_a_bpb) return std::nullopt;
  return geometry;
}

}  // namespace telvaro::bpb
