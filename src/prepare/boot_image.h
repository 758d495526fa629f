// SPDX-License-Identifier: MIT
// The boot image's media type, decided from its size and its first sector:
// an image of exactly one of the three floppy sizes is that floppy; any
// other is a hard disk image, which must start with a master boot record
// (55 AA at byte 510) whose partition table holds a partition. An image
// smaller than a 2.88MB floppy whose table does not describe it (no entry
// active, or the geometry of its entries' ends covers less than the image,
// as in a floppy image cut short behind its last file) is taken as the
// floppy it fits only when asked to pad it (--pad-floppy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro::prepare {

// The media types as telvaro's menu numbers them (its keys 1 to 4) and as
// the boot catalog's default entry stores them.
enum class BootMedia : std::uint8_t {
  kFloppy12 = 1,   // 1228800 bytes
  kFloppy144 = 2,  // 1474560 bytes
  kFloppy288 = 3,  // 2949120 bytes
  kHardDisk = 4,
};

// The boot image's media type and the facts of its first sector that
// decided it.
struct BootImageMedia {
  BootMedia media = BootMedia::kHardDisk;
  std::uint64_t size = 0;
  bool boot_signature = false;  // 55 AA at byte 510
  int partitions = 0;           // MBR entries with a non-zero type byte, counted for a hard disk image only
  bool active = false;          // one of them has the status 80h
  // The 512-byte sectors that the table's geometry spans, as a BIOS takes
  // it from the entries' ends: heads and sectors a track from the first
  // entry's end, cylinders up to the last end of all.
  std::uint64_t geometry_sectors = 0;
  int cylinders = 0, heads = 0, sectors_per_track = 0;

  bool IsFloppy() const { return media != BootMedia::kHardDisk; }
};

// The media type's key in telvaro's menu, 1 to 4.
int MediaKey(BootMedia media);
// "1.2MB floppy", "1.44MB floppy", "2.88MB floppy" or "hard disk".
std::string_view MediaName(BootMedia media);

// Decides the media type from the image's size and its first bytes (its
// first 512, or all of a shorter image).
BootImageMedia DecideBootImageMedia(std::uint64_t size, std::span<const std::uint8_t> first_sector);

// The floppy size in bytes of a media type, 0 for the hard disk.
std::uint64_t FloppySize(BootMedia media);

// The smallest floppy that an image of `size` bytes fits when padded with
// zeros: the hard disk when it is larger than every floppy.
BootMedia FloppyToPadTo(std::uint64_t size);

// The image taken as the floppy it is padded to (--pad-floppy): the hard
// disk image that fits a floppy is that floppy, of the floppy's size.
BootImageMedia PaddedToFloppy(const BootImageMedia& image);

// Why the image cannot be used, naming it as `shown_name` (the path as the
// user gave it); empty when it can. A hard disk image without the MBR's
// signature, or whose partition table holds no partition, is refused.
std::string BootImageRefusal(const BootImageMedia& image, std::string_view shown_name);

// The doubts about a usable image: a hard disk image of more than one
// partition, a floppy image whose first sector does not end in 55 AA.
std::vector<std::string> BootImageWarnings(const BootImageMedia& image, std::string_view shown_name);

}  // namespace telvaro::prepare
