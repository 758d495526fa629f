// SPDX-License-Identifier: MIT
// The boot image's media type, decided from its size and its first sector:
// - a master boot record whose partition table describes the image (an
//   entry active, every status byte 00h or 80h, every partition from
//   sector 1 on, and the geometry of the entries' ends covering the image)
//   makes a hard disk image, whatever its size. A partition from sector 0
//   on is the boot sector's own volume, as mformat's floppies state it;
// - else a boot sector with a BIOS parameter block is the floppy its BPB
//   states: one of the three that El Torito emulates (80 cylinders, 2
//   heads, 15, 18 or 36 sectors a track) of that floppy's size; any other
//   geometry, a FAT volume without a partition table that is no floppy (a
//   superfloppy), or an image of another size than its floppy's, is
//   refused;
// - else an image of exactly one of the three floppy sizes is that floppy,
//   and any other a hard disk image, which must start with a master boot
//   record holding a partition. One smaller than a 2.88MB floppy whose
//   table does not describe it (as in a floppy image cut short behind its
//   last file) is refused.
// A floppy cut short is taken as its floppy only when asked to pad it
// (--pad-floppy): the floppy its BPB states, or without a BPB the smallest
// it fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bios_parameter_block.h"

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
  bool described = false;   // the partition table describes the image as a hard disk
  std::string table_fault;  // why the table is no hard disk's, though its geometry covers the image
  // The boot sector's BPB, where the image is no hard disk and has one,
  // and the floppy El Torito emulates that it states.
  std::optional<bpb::Geometry> bpb;
  std::optional<BootMedia> bpb_floppy;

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
// The sectors a track of an emulated floppy (80 cylinders, 2 heads): 15,
// 18 or 36; 0 for the hard disk.
int FloppySectorsPerTrack(BootMedia media);
// The floppy El Torito emulates with the geometry a BPB states: 512 bytes
// a sector, 2 heads, 15, 18 or 36 sectors a track and 80 cylinders' worth
// of sectors; nothing for any other.
std::optional<BootMedia> EmulatedFloppy(const bpb::Geometry& geometry);
// "80 cylinders, 2 heads and 9 sectors a track", with the bytes a sector
// where they are not 512.
std::string GeometryText(const bpb::Geometry& geometry);

// The smallest floppy that an image of `size` bytes fits when padded with
// zeros: the hard disk when it is larger than every floppy.
BootMedia FloppyToPadTo(std::uint64_t size);

// The image taken as the floppy it is padded to (--pad-floppy): an image
// shorter than the floppy its BPB states, or without a BPB one that fits a
// floppy and whose table does not describe it, is that floppy, of the
// floppy's size. Any other stays as it is.
BootImageMedia PaddedToFloppy(const BootImageMedia& image);

// Why the image cannot be used, naming it as `shown_name` (the path as the
// user gave it); empty when it can. A hard disk image without the MBR's
// signature, or whose partition table holds no partition, is refused.
std::string BootImageRefusal(const BootImageMedia& image, std::string_view shown_name);

// The doubts about a usable image: a hard disk image of more than one
// partition, a floppy image whose first sector does not end in 55 AA.
std::vector<std::string> BootImageWarnings(const BootImageMedia& image, std::string_view shown_name);

}  // namespace telvaro::prepare
