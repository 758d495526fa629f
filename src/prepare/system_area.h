// SPDX-License-Identifier: MIT
// The system area of the image: its first 16 logical sectors (32 KiB),
// which ISO 9660 leaves to the system. prepare-iso puts a master boot record
// there, so that the image written to a stick boots too: the BIOS loader's
// code, a disk signature, a partition table and 55 AA at byte 510.
//
// The table's entry 1 is active (80h) and of type 00h, from LBA 0 over the
// whole image, which prepare-iso pads with zeros to whole cylinders of the
// geometry the entry's CHS fields state (255 heads, 63 sectors a track), as
// a BIOS that sizes a disk in whole cylinders reads nothing past the last
// whole one: some BIOSes and CSMs list a USB disk only when one entry is
// active, and type 00h keeps UEFI firmware, Windows and partitioning tools
// from taking it for a partition (UEFI firmware rejects a table whose
// entries of non-zero type overlap). With --efi, entry 2 is of type EFh over
// EFIBOOT.IMG: UEFI firmware looks for an EFI system partition there.
//
// Behind stage 2's signature the loader keeps its settings block
// (core/loader_settings.h): all zero, as assembled, is the read-only
// emulation; with --writable it names OSBOOT.IMG's sectors on the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/iso9660.h"

namespace telvaro::prepare {

inline constexpr std::size_t kSystemAreaSize = iso9660::kSystemAreaSectors * iso9660::kSectorSize;

// The geometry entry 1's CHS fields state: 255 heads and 63 sectors a
// track, the largest CHS has, so that every image under 2 GiB ends inside
// cylinder 1023 (CHS reaches 8 GiB) and its end's CHS tells the geometry.
inline constexpr std::uint32_t kHeads = 255;
inline constexpr std::uint32_t kSectorsPerTrack = 63;
inline constexpr std::uint64_t kCylinderBytes = std::uint64_t{kHeads} * kSectorsPerTrack * 512;

// The length of an image of `size` bytes padded to whole cylinders.
constexpr std::uint64_t WholeCylinders(std::uint64_t size) {
  return (size + kCylinderBytes - 1) / kCylinderBytes * kCylinderBytes;
}

// A partition in 512-byte sectors.
struct Partition {
  std::uint32_t first_sector = 0;
  std::uint32_t sector_count = 0;
};

// What the master boot record states besides the loader's code.
struct MasterBootRecord {
  std::uint32_t disk_signature = 0;  // bytes 440 to 443
  std::uint32_t image_sectors = 0;   // entry 1's length: the whole image
  std::optional<Partition> efi;      // entry 2
  // OSBOOT.IMG's sectors, which the loader's settings block names as the
  // place its INT 13h handler writes to (--writable); nothing: the block
  // stays as the loader holds it, read-only.
  std::optional<Partition> writable;
};

// The system area's bytes: the loader's bytes 0 to 439 and its sectors
// behind the first (its bytes from 512 on), at most the area's size; the
// disk signature; entry 1 (active, type 00h, LBA 0 over the image, its CHS
// fields for 255 heads and 63 sectors a track); the EFI partition's entry
// when there is one, not active and addressed by LBA alone (its CHS fields
// FE FF FF); 55 AA at 510; with a writable image, the loader's settings
// block: the writable flag, the image's first sector and its length.
std::vector<std::uint8_t> SystemArea(std::span<const std::uint8_t> loader, const MasterBootRecord& mbr);

// EFIBOOT.IMG's partition: it starts at its extent (a 2048-byte sector)
// times 4 and is as long as the image in 512-byte sectors, rounded up.
Partition EfiPartition(std::uint32_t extent, std::uint64_t size);

// OSBOOT.IMG's place for the loader's writes: its extent (a 2048-byte
// sector) times 4, and its length in whole 512-byte sectors, so that no
// write reaches a byte behind the image.
Partition WritableImage(std::uint32_t extent, std::uint64_t size);

// What a system area's loader will do with writes to the emulated drive.
struct StickEmulation {
  bool has_loader = false;  // 55 AA at 510 and stage 2's signature at 512: prepare-iso's loader
  bool writable = false;    // the settings block's writable flag
  Partition image;          // the sectors the block names for writes
};
StickEmulation ReadStickEmulation(std::span<const std::uint8_t> area);

// The disk signature of an image whose primary volume descriptor (2048
// bytes, sector 16) is `descriptor`: a hash of the volume's identifier, its
// size and its creation time, never 0, so that the same inputs (and
// SOURCE_DATE_EPOCH for the builder's times) give the same signature.
std::uint32_t DiskSignature(std::span<const std::uint8_t> descriptor);

// Whether the bytes a builder left in the system area are all zero: only
// then does prepare-iso write its own.
bool IsEmpty(std::span<const std::uint8_t> area);

}  // namespace telvaro::prepare
