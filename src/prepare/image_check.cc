// SPDX-License-Identifier: MIT
#include "prepare/image_check.h"

#include <array>
#include <optional>
#include <vector>

#include "core/iso9660.h"
#include "core/little_endian.h"
#include "core/raised_error.h"
#include "image/image_file.h"
#include "patch/patch_plan.h"
#include "prepare/boot_image.h"
#include "prepare/efi_fat.h"
#include "formats/iso_volume.h"
#include "prepare/refusal.h"
#include "prepare/system_area.h"
#include "formats/master_boot_record.h"

namespace telvaro::prepare {

namespace {

std::vector<std::uint8_t> ReadAt(ImageFile& image, std::int64_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  image.ReadAt(static_cast<ImagePosition>(offset + 1), bytes);
  return bytes;
}

std::string WhatSector17Holds(const std::vector<std::uint8_t>& sector) {
  const std::optional<iso9660::VolumeDescriptor> d = iso9660::ParseVolumeDescriptor(sector);
  if (!d || !d->standard_identifier) return "no volume descriptor";
  if (d->Is(iso9660::kBootRecord) && d->IsElToritoBootRecord())
    return "the El Torito boot record, the catalog at sector " + std::to_string(d->catalog_sector);
  if (d->Is(iso9660::kSupplementaryDescriptor))
    return d->joliet_level ? "the Joliet descriptor (telvaro's boot record will replace it)"
                           : "a supplementary descriptor (telvaro's boot record will replace it)";
  if (d->Is(iso9660::kSetTerminator)) return "the volume descriptor set terminator";
  return "a volume descriptor of type " + std::to_string(d->type);
}

std::string MediaOf(std::uint8_t media_type) {
  switch (media_type & 0x0F) {
    case 0: return "no emulation";
    case 1: return "1.2MB floppy emulation (telvaro's key 1)";
    case 2: return "1.44MB floppy emulation (telvaro's key 2)";
    case 3: return "2.88MB floppy emulation (telvaro's key 3)";
    case 4: return "hard disk emulation (telvaro's key 4)";
    default: return "media type " + std::to_string(media_type & 0x0F);
  }
}

// The boot files of /EFI/BOOT in the FAT image at `sector`, and the
// machines they start on.
void TellUefiMachines(FileSystem& files, const std::string& path, std::uint32_t sector, std::int64_t length,
                      std::ostream& out) {
  const std::uint64_t offset = std::uint64_t{sector} * iso9660::kSectorSize;
  const std::uint64_t size = offset < static_cast<std::uint64_t>(length) ? length - offset : 0;
  const FatCheck fat = CheckUefiFatImage(files, path, offset, size);
  const std::string where = "the FAT image at sector " + std::to_string(sector);
  if (!fat.found()) {
    out << "UEFI machines: none (" << where << (fat.why.empty() ? " is no FAT image" : " is FAT, but " + fat.why)
        << ")\n";
    return;
  }
  std::vector<pe::EfiMachine> machines;
  std::string names;
  for (const FatBootFile& boot : fat.boot_files) {
    if (!boot.problem.empty()) {
      out << "UEFI: /EFI/BOOT/" << boot.machine.boot_file << " is " << boot.problem << "; it will not start on "
          << boot.machine.name << " machines\n";
      continue;
    }
    machines.push_back(boot.machine);
    names += (names.empty() ? "/EFI/BOOT/" : ", ") + std::string(boot.machine.boot_file);
  }
  out << "UEFI machines: " << (machines.empty() ? "none" : MachineList(machines)) << " ("
      << (names.empty() ? "no boot file that starts" : names) << " in " << where << ")\n";
}

// The emulation of a default entry's media type, as the verdicts name it.
std::string EmulationOf(std::uint8_t media_type) {
  const int media = media_type & 0x0F;
  if (media >= 1 && media <= 4)
    return "its default entry's " + std::string(MediaName(static_cast<BootMedia>(media))) +
           " emulation (telvaro's key " + std::to_string(media) + ")";
  return "its default entry's " + MediaOf(media_type);
}

std::string SectorRange(const Partition& sectors) {
  if (sectors.sector_count == 0) return "none from " + std::to_string(sectors.first_sector);
  return std::to_string(sectors.first_sector) + " to " +
         std::to_string(std::uint64_t{sectors.first_sector} + sectors.sector_count - 1);
}

// What the loader in the system area does with writes to the emulated
// drive when the image boots from a stick or a disk: the settings block
// against OSBOOT.IMG's place (its extent and its length in bytes).
std::string StickEmulationOf(const std::vector<std::uint8_t>& area, std::uint32_t extent, std::uint32_t size) {
  const StickEmulation emulation = ReadStickEmulation(area);
  if (!emulation.has_loader) return "none (the system area holds no loader of prepare-iso)";
  if (!emulation.writable)
    return "read-only (writes to the emulated drive fail as on a CD; prepare-iso --writable makes them go to "
           "OSBOOT.IMG)";
  const Partition image = WritableImage(extent, size);
  const Partition& named = emulation.image;
  if (named.first_sector != image.first_sector)
    return "read-only in effect: the settings block names 512-byte sectors " + SectorRange(named) +
           " for writes, not OSBOOT.IMG's (" + SectorRange(image) +
           "), and the loader writes only where the boot catalog's default entry points";
  if (named.sector_count != image.sector_count)
    return "writable, but the settings block names 512-byte sectors " + SectorRange(named) +
           " for writes, and OSBOOT.IMG's are " + SectorRange(image);
  return "writable: writes to the emulated drive go to OSBOOT.IMG's 512-byte sectors " + SectorRange(image) +
         " (from a CD it stays read-only)";
}

}  // namespace

std::string WhatTheImageIs(const BootImageMedia& image) {
  const std::string name(MediaName(image.media));
  if (!image.IsFloppy())
    return image.described
               ? "a hard disk image (its partition table's geometry: " + std::to_string(image.cylinders) +
                     " cylinders, " + std::to_string(image.heads) + " heads and " +
                     std::to_string(image.sectors_per_track) + " sectors a track)"
               : "a hard disk image by its master boot record";
  if (image.bpb) return "a " + name + " by its boot sector's BPB (" + GeometryText(*image.bpb) + ")";
  return "a " + name + " by its size (its boot sector holds no BPB)";
}

EmulationVerdict JudgeEmulation(std::optional<std::uint8_t> entry_media, const BootImageMedia& osboot) {
  const bool usable = BootImageRefusal(osboot, "OSBOOT.IMG").empty();
  const int key = MediaKey(osboot.media);
  const std::string press = "press " + std::to_string(key) + " at its menu";
  if (!entry_media) {
    if (!usable)
      return {kRefused,
              "telvaro can patch this image, but no key of its menu makes it boot: no emulation serves OSBOOT.IMG as "
              "it is (see the line OSBOOT.IMG above)"};
    return {0, "telvaro can patch this image: " + press + " (OSBOOT.IMG is " + WhatTheImageIs(osboot) + ")."};
  }
  const std::string entry = EmulationOf(*entry_media);
  if (!usable)
    return {kRefused, "the image does not boot: " + entry +
                          " serves OSBOOT.IMG, which no emulation serves as it is (see the line OSBOOT.IMG above)"};
  if ((*entry_media & 0x0F) == key) return {0, "The image boots as it is: " + entry + " is OSBOOT.IMG's."};
  return {kRefused, "the image does not boot as it is: " + entry + " is not OSBOOT.IMG's, which is " +
                        WhatTheImageIs(osboot) + "; patch it with telvaro and " + press};
}

namespace {

int Check(FileSystem& files, const std::string& path, std::ostream& out) {
  ImageFile image(files);
  image.OpenForReading(path);
  const std::int64_t length = image.Length();
  out << "image: " << path << ", " << length << " bytes"
      << (length < kImageLengthLimit ? " (under telvaro's limit of 2147483648 bytes)"
                                     : " (telvaro takes images under 2147483648 bytes)")
      << "\n";
  if (length >= kImageLengthLimit) Refuse("telvaro cannot patch '" + path + "': it is 2 GiB or larger");
  if (length < kMinimumImageLength) Refuse("telvaro cannot patch '" + path + "': it is shorter than 36862 bytes");

  // telvaro's scans, as it runs them.
  ImagePosition position = kFirstRecordWindow - 1;
  std::array<std::uint32_t, 2> extents{};
  std::uint32_t boot_image_size = 0;
  const std::array<std::span<const std::uint8_t>, 2> letters{kBootCatalogName, kBootImageName};
  const std::array<std::string_view, 2> names{"BOOTCAT.BIN", "OSBOOT.IMG"};
  for (std::size_t i = 0; i < 2; ++i) {
    if (!FindRecordName(image, letters[i], position))
      Refuse("telvaro cannot patch '" + path + "': it finds no " + std::string(letters[i].begin(), letters[i].end()) +
             (i == 0 ? " after sector 18" : " after BOOTCAT"));
    const ImagePosition record = RecordOf(position);
    SectorExtent extent{};
    ReadExtent(image, record, extent);
    extents[i] = iso9660::ReadLittle32(extent);
    // The record's data length follows the extent's two copies.
    if (i == 1) boot_image_size = ReadLittle32(ReadAt(image, record - 1 + 8, 4), 0);
    out << names[i] << ": the name at byte " << position - 1 << ", its extent at byte " << record - 1 << ": sector "
        << extents[i] << "\n";
  }
  const CatalogSearch catalog_search = CatalogSearchOf(extents[0]);
  const std::int64_t first_window = catalog_search.first_window;
  if (first_window + iso9660::kSectorSize > length || extents[0] == 0)
    Refuse("telvaro cannot patch '" + path + "': BOOTCAT.BIN's sector " + std::to_string(extents[0]) +
           " lies outside the image");
  ImagePosition search = static_cast<ImagePosition>(first_window - 1);
  if (!FindValidationEntryEnd(image, catalog_search, search))
    Refuse("telvaro cannot patch '" + path + "': BOOTCAT.BIN's sector holds no validation entry (AA 55 55 AA)");
  const std::int64_t entry_at =
      DefaultEntryAfter(search) - 1;  // 0-based: the default entry behind the validation entry
  out << "validation entry: its last bytes at byte " << search - 1 << " (byte " << search - 1 - first_window
      << " of sector " << extents[0] << "); the default entry goes to byte " << entry_at << "\n";

  const std::vector<std::uint8_t> sector17 =
      ReadAt(image, iso9660::kBootRecordSector * iso9660::kSectorSize, iso9660::kSectorSize);
  out << "sector 17: " << WhatSector17Holds(sector17) << "\n";

  // The default entry, as it stands behind the validation entry.
  const std::vector<std::uint8_t> entry = ReadAt(image, entry_at, 12);
  const bool written = entry[0] == iso9660::kBootable && (entry[1] & 0x0F) <= 4 && ReadLittle32(entry, 8) == extents[1];
  if (written) {
    out << "default entry: bootable, " << MediaOf(entry[1]) << ", OSBOOT.IMG at sector " << extents[1] << "\n";
  } else {
    out << "default entry: not written yet (telvaro writes it)\n";
  }
  const iso9660::BootCatalog catalog = iso9660::ParseBootCatalog(ReadAt(image, first_window, iso9660::kSectorSize));
  bool efi = false;
  for (const iso9660::CatalogSection& section : catalog.sections)
    for (const iso9660::BootEntry& e : section.entries)
      if (section.platform == iso9660::kPlatformEfi) {
        out << "EFI section: " << MediaOf(e.media_type) << ", " << e.sector_count << " sectors at sector " << e.load_rba
            << "\n";
        TellUefiMachines(files, path, e.load_rba, length, out);
        efi = true;
      }
  if (!efi) out << "EFI section: none (the CD boots through the BIOS only)\n";
  out << "stick emulation: "
      << StickEmulationOf(
             ReadAt(image, 0, iso9660::kSystemAreaSectors * iso9660::kSectorSize), extents[1], boot_image_size)
      << "\n";
  const std::optional<iso9660::VolumeDescriptor> boot = iso9660::ParseVolumeDescriptor(sector17);
  const bool patched = written && boot && boot->Is(iso9660::kBootRecord) && boot->IsElToritoBootRecord() &&
                       boot->catalog_sector == extents[0];
  if (boot && boot->Is(iso9660::kSetTerminator))
    Refuse("telvaro cannot patch '" + path +
           "' well: sector 17 holds the volume descriptor set terminator, which its boot record would replace, "
           "leaving the set without an end (build the image with Joliet, -J)");
  // OSBOOT.IMG as its size and first sector make it, against the
  // emulation the default entry states. A builder that writes the boot
  // record itself writes the entry its size calls for.
  const std::int64_t osboot_at = std::int64_t{extents[1]} * iso9660::kSectorSize;
  const BootImageMedia osboot = DecideBootImageMedia(
      boot_image_size, osboot_at + std::int64_t{mbr::kSize} <= length ? ReadAt(image, osboot_at, mbr::kSize)
                                                                      : std::vector<std::uint8_t>());
  const std::string refusal = BootImageRefusal(osboot, "OSBOOT.IMG");
  out << "OSBOOT.IMG: " << boot_image_size << " bytes, "
      << (refusal.empty() ? WhatTheImageIs(osboot) + ": telvaro's key " + std::to_string(MediaKey(osboot.media))
                          : "which no emulation serves as it is: " + refusal)
      << "\n";
  const EmulationVerdict verdict =
      JudgeEmulation(patched ? std::optional<std::uint8_t>(entry[1]) : std::nullopt, osboot);
  if (verdict.exit_status != 0) Refuse(verdict.text, verdict.exit_status);
  out << verdict.text << "\n";
  return 0;
}

}  // namespace

int CheckImage(FileSystem& files, const std::string& path, std::ostream& out) {
  const FileInfo info = files.PathInfo(path);
  if (info.fault != FileFault::kNone) Refuse("cannot read '" + path + "': there is no such file");
  if (info.is_directory) Refuse("'" + path + "' is a folder, not an image");
  try {
    return Check(files, path, out);
  } catch (const RaisedError& error) {
    Refuse("cannot read '" + path + "' (error " + std::to_string(error.number()) + ")");
  }
}

}  // namespace telvaro::prepare
