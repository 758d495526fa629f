// SPDX-License-Identifier: MIT
#include "prepare/result_check.h"

#include <array>
#include <optional>
#include <vector>

#include "core/iso9660.h"
#include "core/raised_error.h"
#include "formats/iso_volume.h"
#include "patch/patch_plan.h"
#include "prepare/folder_scan.h"
#include "prepare/inspect_image.h"

namespace telvaro::prepare {

namespace {

// Turns the inspection of a freshly built image into either the sectors the catalog states or the
// reason why the image is unusable. Each check stops at its first failure by throwing Unusable
// through Fail; JudgeBuiltImage catches it and returns a BuiltImage with `unusable` filled, so the
// type never leaves here. CheckBuiltImage puts the reading in front and gives a RaisedError the
// same form. Order matters: length and descriptors come first, then the root directory, whose
// records are the yardstick for the scans, the boot record and the catalog.
struct Unusable {
  std::string why;
};

// Never returns, so the code behind a failed test may rely on what was tested, as Judge does when
// it dereferences image.root.
[[noreturn]] void Fail(std::string why) { throw Unusable{std::move(why)}; }

// 16 primary, 17 the El Torito boot record, 18 Joliet's supplementary
// descriptor, 19 the terminator: telvaro writes its boot record over 17,
// and the Joliet tree stays readable.
void CheckDescriptorSet(const ImageInspection& image) {
  const iso9660::VolumeDescriptor& primary = image.DescriptorOf(16);
  // A descriptor of the right type but without a usable root record is refused here too, under the
  // same message.
  if (!primary.Is(iso9660::kPrimaryDescriptor) || !primary.root) Fail("sector 16 is not the primary volume descriptor");
  const iso9660::VolumeDescriptor& boot = image.DescriptorOf(iso9660::kBootRecordSector);
  // This case and the Joliet one below would also fail the general test after them; they come
  // first to give the more exact reason.
  if (boot.Is(iso9660::kSetTerminator))
    Fail("sector 17 is the volume descriptor set terminator, not the El Torito boot record");
  if (boot.Is(iso9660::kSupplementaryDescriptor))
    Fail(
        "sector 17 is a supplementary (Joliet) descriptor, not the El Torito boot record: the builder wrote no boot "
        "record");
  if (!boot.Is(iso9660::kBootRecord) || !boot.IsElToritoBootRecord())
    Fail("sector 17 is not the El Torito boot record");
  const iso9660::VolumeDescriptor& joliet = image.DescriptorOf(18);
  // The supplementary type alone is not enough: level 0 means that the descriptor is not a Joliet
  // one.
  if (!joliet.Is(iso9660::kSupplementaryDescriptor) || joliet.joliet_level == 0)
    Fail("sector 18 is not Joliet's supplementary volume descriptor");
  if (!image.DescriptorOf(19).Is(iso9660::kSetTerminator))
    Fail("sector 19 is not the volume descriptor set terminator");
}

// One of the builder's own boot files as the root directory states it. Its extent is compared with
// what the boot record and the catalog name, its identifier_at with the place where a scan lands.
struct RootFile {
  std::uint32_t extent = 0;
  std::int64_t identifier_at = -1;  // the identifier's byte offset in the image; -1: not in the root
};

// Passes only when the scan hit exactly the identifier's byte; a scan without a hit fails as well,
// shown as "none". Judge has already made sure that identifier_at is not -1.
void CheckScanHit(std::optional<std::int64_t> hit, std::string_view letters, const std::string& name,
                  const RootFile& file) {
  if (hit && *hit == file.identifier_at) return;
  Fail("the first \"" + std::string(letters) + "\" telvaro would find (at byte " +
       (hit ? std::to_string(*hit) : std::string("none")) + ") is not " + name + "'s directory record (byte " +
       std::to_string(file.identifier_at) + ")");
}

BuiltImage Judge(const ImageInspection& image, bool with_efi) {
  const std::int64_t length = image.length;
  if (length >= kImageLengthLimit)
    Fail("it is " + std::to_string(length) + " bytes, and telvaro takes images under 2147483648 bytes (2 GiB)");
  // Sector 19 is the last one the descriptor check asks for, so the image must hold at least 20
  // sectors of 2048 bytes, 40960 in all.
  if (length < 20 * iso9660::kSectorSize) Fail("it is only " + std::to_string(length) + " bytes");
  CheckDescriptorSet(image);

  // The root directory's records.
  if (!image.root) Fail("its root directory's length is unusable");
  // A root that is present may still be cut off by the end of the image, so this is asked before
  // its records are used.
  if (!image.root_whole) Fail("it ends inside its own structures");
  const iso9660::DirectoryRecords& records = *image.root;
  if (!records.problem.empty()) Fail("its root directory is malformed: " + records.problem);
  // The order is fixed, as `found` shares the indexes: 0 is the catalog, 1 the boot image, 2 the
  // EFI image. Without with_efi, found[2] keeps its defaults and is not read.
  std::vector<std::string> own{"BOOTCAT.BIN", "OSBOOT.IMG"};
  if (with_efi) own.push_back("EFIBOOT.IMG");
  std::array<RootFile, 3> found{};
  for (const iso9660::DirectoryRecord& record : records.records) {
    const std::string name = iso9660::RecordName(record);
    bool is_own = false;
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (name != own[i]) continue;
      is_own = true;
      // identifier_offset counts from the start of the root directory; adding root_at gives the
      // byte in the image, the unit the scans report. With root_at 47104 and offset 101 that is
      // 47205. A second record of the same name replaces the first.
      found[i] = {record.extent, image.root_at + static_cast<std::int64_t>(record.identifier_offset)};
    }
    // Another name with these letters could catch a scan meant for the right record. The own names
    // hold the letters themselves, hence the exemption.
    if (!is_own && ContainsBootName(name))
      Fail("the root directory holds " + name + " besides BOOTCAT.BIN and OSBOOT.IMG");
  }
  for (std::size_t i = 0; i < own.size(); ++i)
    if (found[i].identifier_at < 0) Fail(own[i] + " is not in the root directory");
  const RootFile& catalog = found[0];
  const RootFile& boot_image = found[1];

  // telvaro's own scans land on the two records.
  const PlanFindings& plan = image.plan;
  const bool catalog_found = plan.end != PlanEnd::kNoBootCatalogName;
  // Needs catalog_found as well: a plan that ended at the missing catalog name has an end other
  // than kNoBootImageName, and would otherwise count as having found the boot image.
  const bool image_found = catalog_found && plan.end != PlanEnd::kNoBootImageName;
  CheckScanHit(catalog_found ? std::optional(plan.BootCatalog().name_at) : std::nullopt, "BOOTCAT", own[0], catalog);
  CheckScanHit(image_found ? std::optional(plan.BootImage().name_at) : std::nullopt, "OSBOOT", own[1], boot_image);

  // The boot record points to the catalog, whose validation entry is the
  // one telvaro's catalog search finds.
  const iso9660::VolumeDescriptor& boot = image.DescriptorOf(iso9660::kBootRecordSector);
  if (boot.catalog_sector != catalog.extent)
    Fail("the boot record in sector 17 points to sector " + std::to_string(boot.catalog_sector) +
         ", not to BOOTCAT.BIN's sector " + std::to_string(catalog.extent));
  if (!plan.ValidationEntryStartsCatalog())
    Fail(
        "telvaro's search of BOOTCAT.BIN's sector does not end on its validation entry's last bytes (AA 55 55 AA "
        "at bytes 28 to 31)");
  const iso9660::BootCatalog& parsed = *image.catalog;
  // A catalog without problems has a valid validation entry: its header
  // ID, its key bytes and its words' sum.
  if (!parsed.problem.empty()) Fail("its boot catalog is malformed: " + parsed.problem);
  if (parsed.default_entry.load_rba != boot_image.extent)
    Fail("the catalog's default entry names sector " + std::to_string(parsed.default_entry.load_rba) +
         ", not OSBOOT.IMG's sector " + std::to_string(boot_image.extent));

  BuiltImage built;
  built.boot_sector = boot_image.extent;
  // An entry that is not bootable is no failure here: default_media stays empty, which differs
  // from a stated 0. The mask keeps the low four bits, so 0x14 gives 4.
  if (parsed.default_entry.IsBootable()) built.default_media = parsed.default_entry.media_type & 0x0F;
  if (with_efi) {
    // efi_sector 0 doubles as "none yet": the first entry that names EFIBOOT.IMG's extent wins,
    // and entries for other sectors are passed over.
    for (const EfiEntry& efi : image.efi)
      if (efi.entry.load_rba == found[2].extent && built.efi_sector == 0) {
        built.efi_sector = efi.entry.load_rba;
        built.efi_count = efi.entry.sector_count;
      }
    if (built.efi_sector == 0) Fail("its boot catalog has no EFI section entry for EFIBOOT.IMG");
  }
  return built;
}

}  // namespace

BuiltImage JudgeBuiltImage(const ImageInspection& image, bool with_efi) {
  try {
    return Judge(image, with_efi);
  } catch (const Unusable& unusable) {
    // The other fields are zero or empty here, so callers must look at `unusable` before they use
    // a sector.
    return {unusable.why, 0, std::nullopt, 0, 0};
  }
}

BuiltImage CheckBuiltImage(FileSystem& files, const std::string& path, bool with_efi) {
  try {
    return JudgeBuiltImage(InspectImage(files, path, EfiDepth::kEntries), with_efi);
  } catch (const RaisedError& error) {
    return {"it cannot be read back (error " + std::to_string(error.number()) + ")", 0, std::nullopt, 0, 0};
  }
}

}  // namespace telvaro::prepare
