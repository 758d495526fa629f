// SPDX-License-Identifier: MIT
#include "prepare/result_check.h"

#include <array>
#include <optional>
#include <vector>

#include "core/ascii.h"
#include "core/iso9660.h"
#include "core/raised_error.h"
#include "image/image_file.h"
#include "patch/patch_plan.h"
#include "formats/iso_volume.h"

namespace telvaro::prepare {

namespace {

// The root directory read back at most: far more than the records of a
// CD's root need.
constexpr std::uint32_t kLargestRoot = 64u << 20;

struct Unusable {
  std::string why;
};

[[noreturn]] void Fail(std::string why) { throw Unusable{std::move(why)}; }

std::vector<std::uint8_t> ReadBytes(ImageFile& image, std::int64_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (image.ReadAt(static_cast<ImagePosition>(offset + 1), bytes) < count) Fail("it ends inside its own structures");
  return bytes;
}

std::vector<std::uint8_t> ReadSector(ImageFile& image, std::uint32_t sector) {
  return ReadBytes(image, std::int64_t{sector} * iso9660::kSectorSize, iso9660::kSectorSize);
}

iso9660::VolumeDescriptor Descriptor(ImageFile& image, std::uint32_t sector) {
  return iso9660::ParseVolumeDescriptor(ReadSector(image, sector)).value_or(iso9660::VolumeDescriptor{});
}

// 16 primary, 17 the El Torito boot record, 18 Joliet's supplementary
// descriptor, 19 the terminator: telvaro writes its boot record over 17,
// and the Joliet tree stays readable. The primary descriptor and the boot
// record.
struct DescriptorSet {
  iso9660::VolumeDescriptor primary;
  iso9660::VolumeDescriptor boot;
};
DescriptorSet CheckDescriptorSet(ImageFile& image) {
  const iso9660::VolumeDescriptor primary = Descriptor(image, 16);
  if (!primary.Is(iso9660::kPrimaryDescriptor) || !primary.root) Fail("sector 16 is not the primary volume descriptor");
  const iso9660::VolumeDescriptor boot = Descriptor(image, iso9660::kBootRecordSector);
  if (boot.Is(iso9660::kSetTerminator))
    Fail("sector 17 is the volume descriptor set terminator, not the El Torito boot record");
  if (boot.Is(iso9660::kSupplementaryDescriptor))
    Fail(
        "sector 17 is a supplementary (Joliet) descriptor, not the El Torito boot record: the builder wrote no boot "
        "record");
  if (!boot.Is(iso9660::kBootRecord) || !boot.IsElToritoBootRecord())
    Fail("sector 17 is not the El Torito boot record");
  const iso9660::VolumeDescriptor joliet = Descriptor(image, 18);
  if (!joliet.Is(iso9660::kSupplementaryDescriptor) || joliet.joliet_level == 0)
    Fail("sector 18 is not Joliet's supplementary volume descriptor");
  if (!Descriptor(image, 19).Is(iso9660::kSetTerminator)) Fail("sector 19 is not the volume descriptor set terminator");
  return {primary, boot};
}

struct RootFile {
  std::uint32_t extent = 0;
  std::int64_t identifier_at = -1;  // the identifier's byte offset in the image; -1: not in the root
};

// telvaro's scan for the name from `from` (the position before its first
// window) on, over the image as telvaro reads it: the hit's byte offset, or
// nothing.
std::optional<std::int64_t> TelvaroFinds(ImageFile& image, std::span<const std::uint8_t> name, ImagePosition& from) {
  if (!FindRecordName(image, name, from)) return std::nullopt;
  return std::int64_t{from} - 1;
}

void CheckScanHit(std::optional<std::int64_t> hit, std::string_view letters, const std::string& name,
                  const RootFile& file) {
  if (hit && *hit == file.identifier_at) return;
  Fail("the first \"" + std::string(letters) + "\" telvaro would find (at byte " +
       (hit ? std::to_string(*hit) : std::string("none")) + ") is not " + name + "'s directory record (byte " +
       std::to_string(file.identifier_at) + ")");
}

BuiltImage Check(FileSystem& files, const std::string& path, bool with_efi) {
  ImageFile image(files);
  image.OpenForReading(path);
  const std::int64_t length = image.Length();
  if (length >= kImageLengthLimit)
    Fail("it is " + std::to_string(length) + " bytes, and telvaro takes images under 2147483648 bytes (2 GiB)");
  if (length < 20 * iso9660::kSectorSize) Fail("it is only " + std::to_string(length) + " bytes");
  const DescriptorSet descriptors = CheckDescriptorSet(image);
  const iso9660::VolumeDescriptor& primary = descriptors.primary;

  // The root directory's records.
  const iso9660::DirectoryRecord& root = *primary.root;
  if (root.data_length == 0 || root.data_length > kLargestRoot) Fail("its root directory's length is unusable");
  const std::int64_t root_at = std::int64_t{root.extent} * iso9660::kSectorSize;
  const iso9660::DirectoryRecords records = iso9660::ParseDirectoryRecords(ReadBytes(image, root_at, root.data_length));
  if (!records.problem.empty()) Fail("its root directory is malformed: " + records.problem);
  std::vector<std::string> own{"BOOTCAT.BIN", "OSBOOT.IMG"};
  if (with_efi) own.push_back("EFIBOOT.IMG");
  std::array<RootFile, 3> found{};
  for (const iso9660::DirectoryRecord& record : records.records) {
    const std::string name = iso9660::RecordName(record);
    bool is_own = false;
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (name != own[i]) continue;
      is_own = true;
      found[i] = {record.extent, root_at + static_cast<std::int64_t>(record.identifier_offset)};
    }
    const std::string upper = AsciiUpper(name);
    if (!is_own && (upper.find("BOOTCAT") != std::string::npos || upper.find("OSBOOT") != std::string::npos))
      Fail("the root directory holds " + name + " besides BOOTCAT.BIN and OSBOOT.IMG");
  }
  for (std::size_t i = 0; i < own.size(); ++i)
    if (found[i].identifier_at < 0) Fail(own[i] + " is not in the root directory");
  const RootFile& catalog = found[0];
  const RootFile& boot_image = found[1];

  // telvaro's own scans land on the two records.
  ImagePosition position = kFirstRecordWindow - 1;
  CheckScanHit(TelvaroFinds(image, kBootCatalogName, position), "BOOTCAT", own[0], catalog);
  CheckScanHit(TelvaroFinds(image, kBootImageName, position), "OSBOOT", own[1], boot_image);

  // The boot record points to the catalog, whose validation entry is the
  // one telvaro's catalog search finds.
  const iso9660::VolumeDescriptor& boot = descriptors.boot;
  if (boot.catalog_sector != catalog.extent)
    Fail("the boot record in sector 17 points to sector " + std::to_string(boot.catalog_sector) +
         ", not to BOOTCAT.BIN's sector " + std::to_string(catalog.extent));
  const CatalogSearch catalog_search = CatalogSearchOf(catalog.extent);
  ImagePosition search = static_cast<ImagePosition>(catalog_search.first_window - 1);
  const bool entry_found = FindValidationEntryEnd(image, catalog_search, search);
  if (!entry_found || search != ValidationEntryEndOf(catalog.extent))
    Fail(
        "telvaro's search of BOOTCAT.BIN's sector does not end on its validation entry's last bytes (AA 55 55 AA "
        "at bytes 28 to 31)");
  const iso9660::BootCatalog parsed = iso9660::ParseBootCatalog(ReadSector(image, catalog.extent));
  if (!parsed.problem.empty()) Fail("its boot catalog is malformed: " + parsed.problem);
  if (parsed.validation.word_sum != 0 || !parsed.validation.key || parsed.validation.header_id != 1)
    Fail("its boot catalog's validation entry is not valid");
  if (parsed.default_entry.load_rba != boot_image.extent)
    Fail("the catalog's default entry names sector " + std::to_string(parsed.default_entry.load_rba) +
         ", not OSBOOT.IMG's sector " + std::to_string(boot_image.extent));

  BuiltImage built;
  built.boot_sector = boot_image.extent;
  if (parsed.default_entry.IsBootable()) built.default_media = parsed.default_entry.media_type & 0x0F;
  if (with_efi) {
    for (const iso9660::CatalogSection& section : parsed.sections)
      for (const iso9660::BootEntry& entry : section.entries)
        if (section.platform == iso9660::kPlatformEfi && entry.load_rba == found[2].extent && built.efi_sector == 0) {
          built.efi_sector = entry.load_rba;
          built.efi_count = entry.sector_count;
        }
    if (built.efi_sector == 0) Fail("its boot catalog has no EFI section entry for EFIBOOT.IMG");
  }
  return built;
}

}  // namespace

BuiltImage CheckBuiltImage(FileSystem& files, const std::string& path, bool with_efi) {
  try {
    return Check(files, path, with_efi);
  } catch (const Unusable& unusable) {
    return {unusable.why, 0, std::nullopt, 0, 0};
  } catch (const RaisedError& error) {
    return {"it cannot be read back (error " + std::to_string(error.number()) + ")", 0, std::nullopt, 0, 0};
  }
}

}  // namespace telvaro::prepare
