// SPDX-License-Identifier: MIT
#include "prepare/system_area.h"

#include <algorithm>
#include <array>

#include "core/iso9660.h"
#include "core/little_endian.h"
#include "core/loader_settings.h"
#include "formats/master_boot_record.h"

namespace telvaro::prepare {

namespace {

// The CHS address of a 512-byte sector as a partition entry holds it, for
// entry 1's geometry; FE FF FF past what CHS can state (cylinder 1023).
std::array<std::uint8_t, 3> ChsOf(std::uint32_t sector) {
  // A cylinder has 255 * 63 = 16065 sectors. Sector 1000000 lies in cylinder 62, head 63, and is
  // the second of its track, which gives the bytes 3F 02 3E.
  const std::uint32_t cylinder = sector / (kHeads * kSectorsPerTrack);
  if (cylinder > 1023) return {0xFE, 0xFF, 0xFF};
  const std::uint32_t head = sector / kSectorsPerTrack % kHeads;
  const std::uint32_t in_track = sector % kSectorsPerTrack + 1;
  // The cylinder has ten bits: bits 8 and 9 go into the top of the sector byte, the low eight into
  // the third byte. Cylinder 260 adds 40h to the sector byte and leaves 04h in the third.
  return {static_cast<std::uint8_t>(head), static_cast<std::uint8_t>(in_track | (cylinder >> 8) << 6),
          static_cast<std::uint8_t>(cylinder)};
}

// `entry` must have room for a whole table entry. The CHS pair and `partition` describe the same
// range twice, and nothing here compares them, so the caller keeps them in step.
void WriteEntry(std::uint8_t* entry, std::uint8_t status, std::array<std::uint8_t, 3> first, std::uint8_t type,
                std::array<std::uint8_t, 3> last, Partition partition) {
  entry[mbr::kStatusAt] = status;
  std::copy(first.begin(), first.end(), entry + mbr::kFirstChsAt);
  entry[mbr::kTypeAt] = type;
  std::copy(last.begin(), last.end(), entry + mbr::kLastChsAt);
  WriteLittle32(std::span<std::uint8_t, 4>(entry + mbr::kFirstSectorAt, 4), partition.first_sector);
  WriteLittle32(std::span<std::uint8_t, 4>(entry + mbr::kSectorCountAt, 4), partition.sector_count);
}

// FNV-1a, 32 bits.
std::uint32_t Hash(std::uint32_t hash, std::span<const std::uint8_t> bytes) {
  // The product wraps at 32 bits, as the hash wants. Taking the running hash as a parameter lets
  // DiskSignature feed several ranges as if they were one.
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

}  // namespace

std::vector<std::uint8_t> SystemArea(std::span<const std::uint8_t> loader, const MasterBootRecord& record) {
  std::vector<std::uint8_t> area(kSystemAreaSize, 0);
  // Only the code before the disk signature is taken; the rest of the loader's first sector is
  // left out, as the signature, table and end mark are written below.
  const std::span<const std::uint8_t> code = loader.first(std::min(loader.size(), mbr::kCodeSize));
  std::copy(code.begin(), code.end(), area.begin());
  if (loader.size() > 512) {
    // A longer loader is cut at the area's end: of 40000 bytes, 32768 - 512 = 32256 are copied
    // here. The test above keeps the subtraction from wrapping.
    const std::span<const std::uint8_t> rest = loader.subspan(512, std::min(loader.size(), kSystemAreaSize) - 512);
    std::copy(rest.begin(), rest.end(), area.begin() + 512);
  }
  WriteLittle32(std::span<std::uint8_t, 4>(area.data() + mbr::kDiskSignatureAt, 4), record.disk_signature);
  std::uint8_t* entry = area.data() + mbr::kPartitionTableAt;
  // Without this case, a length of 0 would wrap to the highest sector number.
  const std::uint32_t last = record.image_sectors == 0 ? 0 : record.image_sectors - 1;
  WriteEntry(entry, mbr::kActive, ChsOf(0), 0x00, ChsOf(last), {0, record.image_sectors});
  if (record.efi) {
    constexpr std::array<std::uint8_t, 3> kBeyondChs{0xFE, 0xFF, 0xFF};
    WriteEntry(entry + mbr::kEntrySize, 0x00, kBeyondChs, mbr::kEfiSystemPartition, kBeyondChs, *record.efi);
  }
  if (record.writable) {
    // Must follow the copy of the loader, whose own settings bytes it overwrites.
    area[loader::kSettingsFlagsAt] = loader::kFlagWritable;
    WriteLittle32(std::span<std::uint8_t, 4>(area.data() + loader::kWritableFirstAt, 4), record.writable->first_sector);
    WriteLittle32(
        std::span<std::uint8_t, 4>(area.data() + loader::kWritableSectorsAt, 4), record.writable->sector_count);
  }
  area[mbr::kSignatureAt] = 0x55;
  area[mbr::kSignatureAt + 1] = 0xAA;
  return area;
}

// Rounds down where EfiPartition rounds up: 1000 bytes are 1 sector here and 2 there. Extent 50
// starts at sector 200 in both.
Partition WritableImage(std::uint32_t extent, std::uint64_t size) {
  return {extent * 4, static_cast<std::uint32_t>(size / 512)};
}

StickEmulation ReadStickEmulation(std::span<const std::uint8_t> area) {
  StickEmulation emulation;
  // The length is tested first, as the other two tests read at fixed offsets. Any failure returns
  // the defaults: no loader, not writable.
  if (area.size() < loader::kSettingsAt + loader::kSettingsSize || !mbr::HasSignature(area) ||
      ReadLittle16(area, loader::kStage2At) != loader::kStage2Signature)
    return emulation;
  emulation.has_loader = true;
  emulation.writable = (area[loader::kSettingsFlagsAt] & loader::kFlagWritable) != 0;
  // Filled whether or not the flag is set, so `writable` has to be asked before the sectors mean
  // anything.
  emulation.image = {ReadLittle32(area, loader::kWritableFirstAt), ReadLittle32(area, loader::kWritableSectorsAt)};
  return emulation;
}

Partition EfiPartition(std::uint32_t extent, std::uint64_t size) {
  return {extent * 4, static_cast<std::uint32_t>((size + 511) / 512)};
}

std::uint32_t DiskSignature(std::span<const std::uint8_t> descriptor) {
  constexpr std::uint32_t kOffsetBasis = 2166136261u;
  std::uint32_t hash = kOffsetBasis;
  // The creation time lies behind the other two fields, so this one test covers all three ranges.
  // Every shorter descriptor gets the same signature, the bare offset basis.
  if (descriptor.size() >= iso9660::kCreationTimeAt + 17) {
    hash = Hash(hash, descriptor.subspan(iso9660::kVolumeIdentifierAt, 32));
    hash = Hash(hash, descriptor.subspan(iso9660::kVolumeSpaceSizeAt, 8));
    hash = Hash(hash, descriptor.subspan(iso9660::kCreationTimeAt, 17));
  }
  return hash == 0 ? 1 : hash;
}

// An area of no bytes counts as empty too.
bool IsEmpty(std::span<const std::uint8_t> area) {
  return std::all_of(area.begin(), area.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace telvaro::prepare
