// SPDX-License-Identifier: MIT
#include "prepare/boot_image.h"

namespace telvaro::prepare {

namespace {

constexpr std::size_t kSignatureAt = 510;
constexpr std::size_t kPartitionTableAt = 446;
constexpr std::size_t kPartitionEntrySize = 16;
constexpr std::size_t kPartitionTypeAt = 4;  // within an entry
constexpr int kPartitionEntries = 4;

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
  switch (size) {
    case 1228800: image.media = BootMedia::kFloppy12; break;
    case 1474560: image.media = BootMedia::kFloppy144; break;
    case 2949120: image.media = BootMedia::kFloppy288; break;
    default: image.media = BootMedia::kHardDisk; break;
  }
  // Only the bytes that both the span and the image hold count.
  const std::size_t known = size < first_sector.size() ? static_cast<std::size_t>(size) : first_sector.size();
  const std::span<const std::uint8_t> bytes = first_sector.first(known);
  image.boot_signature =
      bytes.size() >= kMasterBootRecordSize && bytes[kSignatureAt] == 0x55 && bytes[kSignatureAt + 1] == 0xAA;
  if (image.media == BootMedia::kHardDisk && bytes.size() >= kMasterBootRecordSize) {
    for (int entry = 0; entry < kPartitionEntries; ++entry)
      if (bytes[kPartitionTableAt + kPartitionEntrySize * static_cast<std::size_t>(entry) + kPartitionTypeAt] != 0)
        ++image.partitions;
  }
  return image;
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
  return "";
}

std::vector<std::string> BootImageWarnings(const BootImageMedia& image, std::string_view shown_name) {
  std::vector<std::string> warnings;
  if (image.IsFloppy()) {
    if (!image.boot_signature)
      warnings.push_back("the first sector of " + std::string(shown_name) + " does not end in 55 AA; it may not boot");
  } else if (image.partitions > 1) {
    warnings.push_back("the master boot record of " + std::string(shown_name) + " holds " +
                       std::to_string(image.partitions) + " partitions; hard disk emulation expects one");
  }
  return warnings;
}

}  // namespace telvaro::prepare
