// SPDX-License-Identifier: MIT
#include "prepare/boot_image.h"

#include <algorithm>

#include "formats/master_boot_record.h"

namespace telvaro::prepare {

namespace {}  // namespace

// Classifies a boot image by its byte count and partition table, then words the reasons to refuse
// or doubt it. DecideBootImageMedia fills a BootImageMedia, which PaddedToFloppy can turn into a
// floppy record; BootImageRefusal and BootImageWarnings read only that record, not the image
// again. The functions keep no state between calls. The floppy sizes stand both in the deciding
// switch and in FloppySize, and the two must agree.
int MediaKey(BootMedia media) { return static_cast<int>(media); }

std::string_view MediaName(BootMedia media) {
  switch (media) {
    case BootMedia::kFloppy12: return "1.2MB floppy";
    case BootMedia::kFloppy144: return "1.44MB floppy";
    case BootMedia::kFloppy288: return "2.88MB floppy";
    case BootMedia::kHardDisk: break;
  }
  return "hard disk";
}

BootImageMedia DecideBootImageMedia(std::uint64_t size, std::span<const std::uint8_t> first_sector) {
  BootImageMedia image;
  image.size = size;
  switch (size) {
    case 1228800: image.media = BootMedia::kFloppy12; break;
    case 1474560: image.media = BootMedia::kFloppy144; break;
    case 2949120: image.media = BootMedia::kFloppy288; break;
    default: image.media = BootMedia::kHardDisk; break;
  }
  // Only the bytes that both the span and the image hold count.
  const std::size_t known = size < first_sector.size() ? static_cast<std::size_t>(size) : first_sector.size();
  // A 100-byte image in a 512-byte buffer gives a span of 100 bytes, so leftover buffer content is
  // not taken for a signature or a partition.
  const std::span<const std::uint8_t> bytes = first_sector.first(known);
  image.boot_signature = mbr::HasSignature(bytes);
  if (image.media == BootMedia::kHardDisk && bytes.size() >= mbr::kSize) {
    for (int number = 0; number < mbr::kEntries; ++number) {
      const std::span<const std::uint8_t, mbr::kEntrySize> entry = mbr::Entry(bytes, number);
      if (entry[mbr::kTypeAt] == 0) continue;
      ++image.partitions;
      image.active = image.active || entry[mbr::kStatusAt] == mbr::kActive;
      const int last_sector = entry[mbr::kLastChsAt + 1] & 0x3F;
      // The sector byte lends its top two bits to the cylinder as bits 8 and 9: bytes FF FF give
      // sector 63 and cylinder 0x300 + 0xFF = 1023.
      const int last_cylinder = (entry[mbr::kLastChsAt + 1] & 0xC0) << 2 | entry[mbr::kLastChsAt + 2];
      // Zero also means not yet set, so the first used entry with a non-zero end sector fixes both
      // values. Heads count from 0 on disk, hence the + 1; sectors count from 1.
      if (image.sectors_per_track == 0) {
        image.sectors_per_track = last_sector;
        image.heads = entry[mbr::kLastChsAt] + 1;
      }
      image.cylinders = std::max(image.cylinders, last_cylinder + 1);
    }
    image.geometry_sectors = static_cast<std::uint64_t>(image.cylinders) * static_cast<std::uint64_t>(image.heads) *
                             static_cast<std::uint64_t>(image.sectors_per_track);
  }
  return image;
}

std::uint64_t FloppySize(BootMedia media) {
  switch (media) {
    case BootMedia::kFloppy12: return 1228800;
    case BootMedia::kFloppy144: return 1474560;
    case BootMedia::kFloppy288: return 2949120;
    case BootMedia::kHardDisk: break;
  }
  return 0;
}

// The sizes are tried in ascending order, so the first that fits is the smallest: 1228800 gives
// the 1.2MB floppy, 1228801 the 1.44MB one.
BootMedia FloppyToPadTo(std::uint64_t size) {
  for (BootMedia media : {BootMedia::kFloppy12, BootMedia::kFloppy144, BootMedia::kFloppy288})
    if (size <= FloppySize(media)) return media;
  return BootMedia::kHardDisk;
}

BootImageMedia PaddedToFloppy(const BootImageMedia& image) {
  if (image.IsFloppy()) return image;
  const BootMedia floppy = FloppyToPadTo(image.size);
  if (floppy == BootMedia::kHardDisk) return image;
  // Starting from a fresh record drops the partition count and geometry, which mean nothing for a
  // floppy; the signature stays because BootImageWarnings still tests it.
  BootImageMedia padded;
  padded.media = floppy;
  padded.size = FloppySize(floppy);
  padded.boot_signature = image.boot_signature;
  return padded;
}

std::string BootImageRefusal(const BootImageMedia& image, std::string_view shown_name) {
  if (image.IsFloppy()) return "";
  const std::string lead = "boot image '" + std::string(shown_name) + "' is " + std::to_string(image.size) +
                           " bytes, which fits no media type: ";
  if (!image.boot_signature)
    return lead +
           "a floppy image must be exactly 1228800 (1.2MB), 1474560 (1.44MB) or 2949120 (2.88MB) bytes, and a hard "
           "disk image must start with a master boot record (bytes 55 AA at offset 510)";
  if (image.partitions == 0)
    return lead +
           "it is no floppy image (exactly 1228800, 1474560 or 2949120 bytes), and its master boot record holds no "
           "partition, which a hard disk image needs";
  const BootMedia floppy = FloppyToPadTo(image.size);
  // Rounds up so that a partly filled last sector counts: 1000000 bytes are 1954 sectors.
  const std::uint64_t image_sectors = (image.size + 511) / 512;
  // Only images that would fit a floppy are held to this test; a larger one passes without an
  // active partition or a matching geometry. With 1954 sectors, a table ending at 1 cylinder, 16
  // heads and 63 sectors covers 1008 and is refused, while 2 cylinders cover 2016 and pass if an
  // entry is active.
  if (floppy != BootMedia::kHardDisk && (!image.active || image.geometry_sectors < image_sectors)) {
    const std::string why =
        !image.active
            ? "none of its partitions is active"
            : "the geometry of its partitions' ends (" + std::to_string(image.cylinders) + " cylinders, " +
                  std::to_string(image.heads) + " heads, " + std::to_string(image.sectors_per_track) +
                  " sectors a track) covers " + std::to_string(image.geometry_sectors) + " of its " +
                  std::to_string(image_sectors) + " sectors";
    const std::string floppy_size = std::to_string(FloppySize(floppy));
    return "boot image '" + std::string(shown_name) + "' is " + std::to_string(image.size) +
           " bytes, no floppy size, and its partition table does not describe it as a hard disk: " + why +
           ". It looks like a floppy image cut short, which boots as a " + std::string(MediaName(floppy)) +
           " padded with zeros to " + floppy_size +
           " bytes: give --pad-floppy (prepare-iso pads its own copy), or pad a copy yourself: cp '" +
           std::string(shown_name) + "' floppy.img && truncate -s " + floppy_size + " floppy.img";
  }
  return "";
}

std::vector<std::string> BootImageWarnings(const BootImageMedia& image, std::string_view shown_name) {
  std::vector<std::string> warnings;
  if (image.IsFloppy()) {
    // A hard disk image gets no such warning, since BootImageRefusal already turns it down without
    // the signature.
    if (!image.boot_signature)
      warnings.push_back("the first sector of " + std::string(shown_name) + " does not end in 55 AA; it may not boot");
  } else if (image.partitions > 1) {
    warnings.push_back("the master boot record of " + std::string(shown_name) + " holds " +
                       std::to_string(image.partitions) + " partitions; hard disk emulation expects one");
  }
  return warnings;
}

}  // namespace telvaro::prepare
