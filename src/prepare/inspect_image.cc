// SPDX-License-Identifier: MIT
#include "prepare/inspect_image.h"

#include "core/iso9660.h"
#include "core/little_endian.h"
#include "formats/master_boot_record.h"
#include "image/image_file.h"

namespace telvaro::prepare {

namespace {

// `count` bytes from byte offset `offset` on; those behind the image's end
// are zeros. Whether all came.
struct Bytes {
  std::vector<std::uint8_t> bytes;
  bool whole = false;
};
Bytes ReadBytes(ImageFile& image, std::int64_t offset, std::size_t count) {
  Bytes read{std::vector<std::uint8_t>(count), false};
  // ImageFile counts positions from 1, so byte offset 0 is position 1. The vector starts out as
  // zeros, and whatever the read does not fill stays zero.
  read.whole = image.ReadAt(static_cast<ImagePosition>(offset + 1), read.bytes) == count;
  return read;
}

std::vector<std::uint8_t> ReadSector(ImageFile& image, std::int64_t sector) {
  return ReadBytes(image, sector * iso9660::kSectorSize, iso9660::kSectorSize).bytes;
}

// Needs the descriptors to be read already. When it returns early, `root` stays empty, which tells
// a directory that was not read from one without records.
void InspectRoot(ImageFile& image, ImageInspection& inspection) {
  const iso9660::VolumeDescriptor& primary = inspection.DescriptorOf(kFirstDescriptorSector);
  if (!primary.Is(iso9660::kPrimaryDescriptor) || !primary.root) return;
  const iso9660::DirectoryRecord& root = *primary.root;
  // The length is a 32-bit value from the image and decides how much memory is taken; without the
  // upper bound a damaged descriptor could ask for nearly 4 GiB.
  if (root.data_length == 0 || root.data_length > kLargestRoot) return;
  inspection.root_at = std::int64_t{root.extent} * iso9660::kSectorSize;
  const Bytes records = ReadBytes(image, inspection.root_at, root.data_length);
  inspection.root_whole = records.whole;
  inspection.root = iso9660::ParseDirectoryRecords(records.bytes);
}

// The catalog's EFI entries and, to `depth`, the boot files of /EFI/BOOT in
// the FAT image each names.
void InspectEfi(FileSystem& files, const std::string& path, EfiDepth depth, ImageInspection& inspection) {
  for (const iso9660::CatalogSection& section : inspection.catalog->sections) {
    if (section.platform != iso9660::kPlatformEfi) continue;
    for (const iso9660::BootEntry& entry : section.entries) {
      const std::uint64_t offset = std::uint64_t{entry.load_rba} * iso9660::kSectorSize;
      const std::uint64_t length = static_cast<std::uint64_t>(inspection.length);
      // An entry may point behind the image's end, where the unsigned subtraction would wrap to a
      // huge size. Sector 300 is byte 614400; an image of 1000000 bytes leaves 385600 for the FAT
      // check, one of 600000 leaves 0.
      const std::uint64_t size = offset < length ? length - offset : 0;
      inspection.efi.push_back(
          {entry, depth == EfiDepth::kFatImages ? CheckUefiFatImage(files, path, offset, size) : FatCheck{}});
    }
  }
}

}  // namespace

// Reads in stages and returns at the first that fails, so fields of later stages keep their
// defaults. Callers must look at `in_range` and `plan.end` before they use them.
ImageInspection InspectImage(FileSystem& files, const std::string& path, EfiDepth depth) {
  ImageFile image(files);
  image.OpenForReading(path);
  ImageInspection inspection;
  inspection.length = image.Length();
  inspection.in_range = inspection.length >= kMinimumImageLength && inspection.length < kImageLengthLimit;
  if (!inspection.in_range) return inspection;
  for (std::size_t i = 0; i < kDescriptorsInspected; ++i)
    inspection.descriptors[i] =
        iso9660::ParseVolumeDescriptor(ReadSector(image, kFirstDescriptorSector + static_cast<std::int64_t>(i)))
            .value_or(iso9660::VolumeDescriptor{});
  InspectRoot(image, inspection);

  inspection.plan = RunPlan(image);
  const PlanEnd end = inspection.plan.end;
  // Only these two ends leave OSBOOT.IMG's record unknown. When the catalog lies outside the image
  // or has no validation entry, the record was found, and the size is still read.
  if (end == PlanEnd::kNoBootCatalogName || end == PlanEnd::kNoBootImageName) return inspection;
  const RecordHit boot_image = inspection.plan.BootImage();
  // The record's data length follows the extent's two copies.
  inspection.boot_image_size =
      ReadLittle32(ReadBytes(image, boot_image.extent_at + (iso9660::kDataLengthAt - iso9660::kExtentAt), 4).bytes, 0);
  if (end != PlanEnd::kDone) return inspection;

  const Bytes entry = ReadBytes(image, inspection.plan.DefaultEntryAt(), inspection.default_entry.size());
  std::copy(entry.bytes.begin(), entry.bytes.end(), inspection.default_entry.begin());
  // The catalog must be set before InspectEfi, which dereferences it without a test.
  inspection.catalog = iso9660::ParseBootCatalog(ReadSector(image, inspection.plan.BootCatalog().sector));
  InspectEfi(files, path, depth, inspection);
  inspection.stick = ReadStickEmulation(
      ReadBytes(image, 0, static_cast<std::size_t>(iso9660::kSystemAreaSectors * iso9660::kSectorSize)).bytes);
  // OSBOOT.IMG as its size and first sector make it.
  const std::int64_t osboot_at = std::int64_t{boot_image.sector} * iso9660::kSectorSize;
  // The sector is passed on only when the image holds all of it; otherwise the list is empty, so
  // that ReadBytes' filling zeros are not taken for OSBOOT.IMG's real first sector.
  inspection.osboot = DecideBootImageMedia(
      inspection.boot_image_size, osboot_at + std::int64_t{mbr::kSize} <= inspection.length
                                      ? ReadBytes(image, osboot_at, mbr::kSize).bytes
                                      : std::vector<std::uint8_t>());
  return inspection;
}

}  // namespace telvaro::prepare
