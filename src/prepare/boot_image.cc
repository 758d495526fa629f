// SPDX-License-Identifier: MIT
#include "prepare/boot_image.h"

#include <algorithm>

#include "core/little_endian.h"
#include "formats/master_boot_record.h"

namespace telvaro::prepare {

namespace {

// Decides from an image's size and first sector whether it is one of three emulated floppies or a
// hard disk, and words the refusals and warnings. DecideBootImageMedia tries the partition table
// first, then the BPB, then the bare size, and records what it found in a BootImageMedia.
// PaddedToFloppy can turn that result into a floppy's, and BootImageRefusal and BootImageWarnings
// read it afterwards. The hard disk is also the media an unrecognised image keeps, so media alone
// does not say that an image is usable: an empty BootImageRefusal does.
constexpr BootMedia kFloppies[] = {BootMedia::kFloppy12, BootMedia::kFloppy144, BootMedia::kFloppy288};
// The cylinders and heads of every floppy El Torito emulates.
constexpr int kFloppyCylinders = 80;
constexpr int kFloppyHeads = 2;

// The partition table's facts, read from a first sector of 512 bytes or
// more; `fault` says why it is no hard disk's table, if it is not.
void ReadPartitionTable(std::span<const std::uint8_t> bytes, BootImageMedia& image) {
  for (int number = 0; number < mbr::kEntries; ++number) {
    // The status byte is judged before unused entries are skipped, so a bad one counts even in an
    // entry of type 0. The first fault found is the one kept.
    const std::span<const std::uint8_t, mbr::kEntrySize> entry = mbr::Entry(bytes, number);
    if (entry[mbr::kStatusAt] != 0 && entry[mbr::kStatusAt] != mbr::kActive && image.table_fault.empty())
      image.table_fault = "a status byte of its partition table is neither 00h nor 80h";
    if (entry[mbr::kTypeAt] == 0) continue;
    if (ReadLittle32(entry, mbr::kFirstSectorAt) == 0 && image.table_fault.empty())
      image.table_fault = "a partition starts at sector 0, where the master boot record stands";
    ++image.partitions;
    image.active = image.active || entry[mbr::kStatusAt] == mbr::kActive;
    // The end's second byte holds the sector in its low six bits and cylinder bits 8 and 9 in its
    // top two. The end FE FF FF gives sector 63 and cylinder 300h | FFh = 1023, so 1024 cylinders,
    // and head 254, so 255 heads.
    const int last_sector = entry[mbr::kLastChsAt + 1] & 0x3F;
    const int last_cylinder = (entry[mbr::kLastChsAt + 1] & 0xC0) << 2 | entry[mbr::kLastChsAt + 2];
    // Zero means that no geometry is taken yet, so an entry whose end names sector 0 leaves the
    // choice to the next used one.
    if (image.sectors_per_track == 0) {
      image.sectors_per_track = last_sector;
      image.heads = entry[mbr::kLastChsAt] + 1;
    }
    // Entries need not stand in disk order, so the highest end counts, not the last one read.
    image.cylinders = std::max(image.cylinders, last_cylinder + 1);
  }
  // Without a used entry this is 0, which covers no image of a sector or more.
  image.geometry_sectors = static_cast<std::uint64_t>(image.cylinders) * static_cast<std::uint64_t>(image.heads) *
                           static_cast<std::uint64_t>(image.sectors_per_track);
}

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// truncate both lengthens a file with zeros and cuts it, so one command serves images that are too
// short and too long.
std::string PadACopy(std::string_view shown_name, std::uint64_t size) {
  return "cp " + Quoted(shown_name) + " floppy.img && truncate -s " + std::to_string(size) + " floppy.img";
}

// An image whose boot sector holds a BPB and whose table does not describe
// it: the floppy it states, cut short or too long; a floppy El Torito
// cannot emulate; or a FAT volume without a partition table.
std::string BpbRefusal(const BootImageMedia& image, std::string_view shown_name) {
  // The caller must have checked that the image has a BPB. BootImageRefusal has also let images of
  // exactly their floppy's size pass, so below an image is either shorter or longer than its
  // floppy.
  const bpb::Geometry& geometry = *image.bpb;
  const std::string lead = "boot image " + Quoted(shown_name) + " is ";
  if (image.bpb_floppy) {
    const BootMedia floppy = *image.bpb_floppy;
    const std::string floppy_size = std::to_string(FloppySize(floppy));
    const std::string named = "the " + std::string(MediaName(floppy)) + " (" + floppy_size +
                              " bytes) that its boot sector's BPB states (" + GeometryText(geometry) + ")";
    if (image.size < FloppySize(floppy))
      return lead + std::to_string(image.size) + " bytes, shorter than " + named +
             ": it is cut short. Give --pad-floppy (prepare-iso pads its own copy with zeros to " + floppy_size +
             " bytes), or pad a copy yourself: " + PadACopy(shown_name, FloppySize(floppy));
    return lead + std::to_string(image.size) + " bytes, longer than " + named +
           ": cut a copy to the floppy's size: " + PadACopy(shown_name, FloppySize(floppy));
  }
  const std::string stated = GeometryText(geometry) + ", " + std::to_string(geometry.total_sectors) + " sectors";
  // The head count separates the two refusals: 40 cylinders with 2 heads and 9 sectors is worded
  // as a floppy, a volume with 255 heads as a superfloppy.
  if (geometry.heads <= kFloppyHeads)
    return lead + "a floppy of " + stated +
           " by its boot sector's BPB, which a CD cannot emulate: El Torito emulates only the 1.2MB floppy (80 "
           "cylinders, 2 heads and 15 sectors a track), the 1.44MB (18 sectors a track) and the 2.88MB (36); served "
           "as one of them, padded or not, this floppy does not boot. Copy its files onto a 1.44MB floppy image "
           "(mformat -C -f 1440) and make that one bootable";
  return lead + "a FAT volume without a partition table (a superfloppy: " + stated +
         " by its boot sector's BPB), neither a floppy that a CD can emulate nor a hard disk image, which starts "
         "with a partition table: put its files into a hard disk image, as README.TXT shows under \"2. The boot "
         "image OSBOOT.IMG\", d) A hard disk image";
}

}  // namespace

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
  // Only the bytes that both the span and the image hold count.
  const std::size_t known = size < first_sector.size() ? static_cast<std::size_t>(size) : first_sector.size();
  // For an image of 300 bytes this leaves 300 bytes even if the caller passes a buffer of 512, so
  // what lies behind the image's end is not read as part of it.
  const std::span<const std::uint8_t> bytes = first_sector.first(known);
  image.boot_signature = mbr::HasSignature(bytes);

  // The table is read into a scratch result, because the same bytes of a floppy's boot sector may
  // be plain boot code. They reach the returned image only where it is taken as a hard disk.
  BootImageMedia table;
  if (bytes.size() >= mbr::kSize) ReadPartitionTable(bytes, table);
  // Rounded up, so that a partly filled last sector must be covered too: 1474560 bytes are 2880
  // sectors, 1474561 are 2881.
  const std::uint64_t image_sectors = (size + 511) / 512;
  const bool described =
      image.boot_signature && table.table_fault.empty() && table.active && table.geometry_sectors >= image_sectors;
  auto take_table = [&] {
    image.partitions = table.partitions;
    image.active = table.active;
    image.geometry_sectors = table.geometry_sectors;
    image.cylinders = table.cylinders;
    image.heads = table.heads;
    image.sectors_per_track = table.sectors_per_track;
    image.table_fault = table.table_fault;
  };
  // This comes before the BPB and the size, so a hard disk image of exactly 1474560 bytes is not
  // mistaken for a 1.44MB floppy.
  if (described) {
    image.media = BootMedia::kHardDisk;
    image.described = true;
    take_table();
    return image;
  }
  image.bpb = bpb::ReadGeometry(bytes);
  if (image.bpb) {
    image.bpb_floppy = EmulatedFloppy(*image.bpb);
    // On a size mismatch media stays the hard disk while bpb is set. That pair is how
    // BootImageRefusal knows a cut or overlong floppy, and the return below keeps the size test
    // from overruling the BPB.
    if (image.bpb_floppy && FloppySize(*image.bpb_floppy) == size) image.media = *image.bpb_floppy;
    return image;
  }
  for (BootMedia floppy : kFloppies)
    if (size == FloppySize(floppy)) image.media = floppy;
  // No floppy size matched either, so the table's facts are kept for BootImageRefusal to explain
  // what is lacking.
  if (!image.IsFloppy()) take_table();
  return image;
}

std::uint64_t FloppySize(BootMedia media) {
  // 512 * 80 * 2 * 15 is 1228800, with 18 sectors 1474560 and with 36 sectors 2949120. The hard
  // disk's 0 sectors make its size 0.
  return std::uint64_t{512} * kFloppyCylinders * kFloppyHeads *
         static_cast<std::uint64_t>(FloppySectorsPerTrack(media));
}

int FloppySectorsPerTrack(BootMedia media) {
  switch (media) {
    case BootMedia::kFloppy12: return 15;
    case BootMedia::kFloppy144: return 18;
    case BootMedia::kFloppy288: return 36;
    case BootMedia::kHardDisk: break;
  }
  return 0;
}

std::optional<BootMedia> EmulatedFloppy(const bpb::Geometry& geometry) {
  // The total size is compared as well as heads and sectors, which pins the cylinders to 80: 40
  // cylinders of 18 sectors would otherwise pass as a 1.44MB floppy.
  for (BootMedia floppy : kFloppies)
    if (geometry.bytes_per_sector == 512 && geometry.heads == kFloppyHeads &&
        geometry.sectors_per_track == FloppySectorsPerTrack(floppy) && geometry.Bytes() == FloppySize(floppy))
      return floppy;
  return std::nullopt;
}

std::string GeometryText(const bpb::Geometry& geometry) {
  std::string text = std::to_string(geometry.Cylinders()) + " cylinders, " + std::to_string(geometry.heads) +
                     " heads and " + std::to_string(geometry.sectors_per_track) + " sectors a track";
  if (geometry.bytes_per_sector != 512) text += " of " + std::to_string(geometry.bytes_per_sector) + " bytes";
  return text;
}

BootMedia FloppyToPadTo(std::uint64_t size) {
  // kFloppies runs from small to large, so the first fit is the smallest: 1300000 bytes give the
  // 1.44MB floppy, and 2949121 bytes fit none. Keep that order when changing the array.
  for (BootMedia media : kFloppies)
    if (size <= FloppySize(media)) return media;
  return BootMedia::kHardDisk;
}

BootImageMedia PaddedToFloppy(const BootImageMedia& image) {
  // A floppy needs no padding, a described hard disk must not get any, and a BPB with another
  // geometry would not boot as one of the three.
  if (image.IsFloppy() || image.described || (image.bpb && !image.bpb_floppy)) return image;
  // The BPB's floppy goes before the smallest fit: 900000 bytes whose BPB states 1.44MB become
  // that floppy, not the 1.2MB one.
  const BootMedia floppy = image.bpb_floppy.value_or(FloppyToPadTo(image.size));
  if (floppy == BootMedia::kHardDisk || image.size > FloppySize(floppy)) return image;
  // Starting from a fresh result drops the partition facts, as for other floppies. Only the
  // description changes here; no image bytes are padded.
  BootImageMedia padded;
  padded.media = floppy;
  padded.size = FloppySize(floppy);
  padded.boot_signature = image.boot_signature;
  padded.bpb = image.bpb;
  padded.bpb_floppy = image.bpb_floppy;
  return padded;
}

std::string BootImageRefusal(const BootImageMedia& image, std::string_view shown_name) {
  if (image.IsFloppy() || image.described) return "";
  if (image.bpb) return BpbRefusal(image, shown_name);
  const std::string lead =
      "boot image " + Quoted(shown_name) + " is " + std::to_string(image.size) + " bytes, which fits no media type: ";
  if (!image.boot_signature)
    return lead +
           "a floppy image must be exactly 1228800 (1.2MB), 1474560 (1.44MB) or 2949120 (2.88MB) bytes, and a hard "
           "disk image must start with a master boot record (bytes 55 AA at offset 510)";
  // The count is also 0 when the table was not taken over, but images with a BPB have left above.
  if (image.partitions == 0)
    return lead +
           "it is no floppy image (exactly 1228800, 1474560 or 2949120 bytes), and its master boot record holds no "
           "partition, which a hard disk image needs";
  const BootMedia floppy = FloppyToPadTo(image.size);
  // An image too large for any floppy cannot be one cut short, so with a signature and a partition
  // it is accepted even if its table does not describe it.
  if (floppy == BootMedia::kHardDisk) return "";
  const std::uint64_t image_sectors = (image.size + 511) / 512;
  // The signature is known to be present here, so one of the three remaining conditions for a
  // described table has failed. Once an active partition and a sufficient geometry are ruled out
  // as causes, table_fault is not empty.
  const std::string why =
      !image.active ? "none of its partitions is active"
      : image.geometry_sectors < image_sectors
          ? "the geometry of its partitions' ends (" + std::to_string(image.cylinders) + " cylinders, " +
                std::to_string(image.heads) + " heads, " + std::to_string(image.sectors_per_track) +
                " sectors a track) covers " + std::to_string(image.geometry_sectors) + " of its " +
                std::to_string(image_sectors) + " sectors"
          : image.table_fault;
  // This is the floppy that PaddedToFloppy picks for an image without a BPB, so the advice matches
  // what --pad-floppy does.
  const std::string floppy_size = std::to_string(FloppySize(floppy));
  return "boot image " + Quoted(shown_name) + " is " + std::to_string(image.size) +
         " bytes, no floppy size, and its partition table does not describe it as a hard disk: " + why +
         ". It looks like a floppy image cut short, which boots as a " + std::string(MediaName(floppy)) +
         " padded with zeros to " + floppy_size +
         " bytes: give --pad-floppy (prepare-iso pads its own copy), or pad a copy yourself: " +
         PadACopy(shown_name, FloppySize(floppy));
}

std::vector<std::string> BootImageWarnings(const BootImageMedia& image, std::string_view shown_name) {
  std::vector<std::string> warnings;
  if (image.IsFloppy()) {
    // Only a doubt, not a refusal: the size or the BPB has already settled that this is a floppy.
    if (!image.boot_signature)
      warnings.push_back("the first sector of " + std::string(shown_name) + " does not end in 55 AA; it may not boot");
  } else if (image.partitions > 1) {
    warnings.push_back("the master boot record of " + std::string(shown_name) + " holds " +
                       std::to_string(image.partitions) + " partitions; hard disk emulation expects one");
  }
  return warnings;
}

}  // namespace telvaro::prepare
