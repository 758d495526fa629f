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
#include "prepare/inspect_image.h"
#include "prepare/refusal.h"

namespace telvaro::prepare {

namespace {

// Tests run from the most specific answer to the least. Without the standard identifier the
// remaining fields mean nothing, so that comes first. A boot record that is not El Torito's
// matches none of the named cases and is reported by its type number alone.
std::string WhatSector17Holds(const iso9660::VolumeDescriptor& d) {
  if (!d.standard_identifier) return "no volume descriptor";
  // Both tests are needed: the descriptor type says only that it is a boot record, and the catalog
  // sector has a meaning only in El Torito's form of it.
  if (d.Is(iso9660::kBootRecord) && d.IsElToritoBootRecord())
    return "the El Torito boot record, the catalog at sector " + std::to_string(d.catalog_sector);
  if (d.Is(iso9660::kSupplementaryDescriptor))
    return d.joliet_level ? "the Joliet descriptor (telvaro's boot record will replace it)"
                          : "a supplementary descriptor (telvaro's boot record will replace it)";
  if (d.Is(iso9660::kSetTerminator)) return "the volume descriptor set terminator";
  return "a volume descriptor of type " + std::to_string(d.type);
}

// Only the low four bits choose the emulation, so 0x14 reads as 4, a hard disk. Values 5 to 15
// have no name here and are shown as their number. JudgeEmulation masks the byte in the same way,
// so the line printed and the verdict agree.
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
void TellUefiMachines(const FatCheck& fat, std::uint32_t sector, LineWriter& out) {
  const std::string where = "the FAT image at sector " + std::to_string(sector);
  // An empty `why` means the bytes are no FAT image at all; a filled one means the FAT image was
  // recognised and tells what keeps it from being used.
  if (!fat.found()) {
    out << "UEFI machines: none (" << where << (fat.why.empty() ? " is no FAT image" : " is FAT, but " + fat.why)
        << ")\n";
    return;
  }
  std::vector<pe::EfiMachine> machines;
  std::string names;
  for (const FatBootFile& boot : fat.boot_files) {
    // A boot file with a problem gets a line of its own and is left out of both lists, so the
    // summary line below counts only the machines that can start.
    if (!boot.problem.empty()) {
      out << "UEFI: /EFI/BOOT/" << boot.machine.boot_file << " is " << boot.problem << "; it will not start on "
          << boot.machine.name << " machines\n";
      continue;
    }
    machines.push_back(boot.machine);
    // The folder is written once, before the first name: two good files give
    // "/EFI/BOOT/BOOTX64.EFI, BOOTAA64.EFI".
    names += (names.empty() ? "/EFI/BOOT/" : ", ") + std::string(boot.machine.boot_file);
  }
  // `machines` and `names` grow together, so when every boot file had a problem the line reads
  // "none (no boot file that starts in the FAT image at sector ...)".
  out << "UEFI machines: " << (machines.empty() ? "none" : MachineList(machines)) << " ("
      << (names.empty() ? "no boot file that starts" : names) << " in " << where << ")\n";
}

// The emulation of a default entry's media type, as the verdicts name it.
std::string EmulationOf(std::uint8_t media_type) {
  const int media = media_type & 0x0F;
  // The cast needs BootMedia's values 1 to 4 to be the same as El Torito's media types. The range
  // test keeps 0 and 5 to 15 away from it; those are worded below.
  if (media >= 1 && media <= 4)
    return "its default entry's " + std::string(MediaName(static_cast<BootMedia>(media))) +
           " emulation (telvaro's key " + std::to_string(media) + ")";
  if (media == 0) return "its default entry's boot without emulation";
  return "its default entry's " + MediaOf(media_type);
}

std::string SectorRange(const Partition& sectors) {
  // An empty range has no last sector, and the subtraction below would name one before the first,
  // or wrap when the first is 0.
  if (sectors.sector_count == 0) return "none from " + std::to_string(sectors.first_sector);
  // The last sector is inclusive: 2880 sectors from 4000 give "4000 to 6879". The sum is made in
  // 64 bits, because a start and a count read from an image can together pass 32 bits.
  return std::to_string(sectors.first_sector) + " to " +
         std::to_string(std::uint64_t{sectors.first_sector} + sectors.sector_count - 1);
}

// What the loader in the system area does with writes to the emulated
// drive when the image boots from a stick or a disk: the settings block
// against OSBOOT.IMG's place (its extent and its length in bytes).
std::string StickEmulationOf(const StickEmulation& emulation, std::uint32_t extent, std::uint32_t size) {
  // The settings count only when the loader is there to read them, so its absence is settled
  // first, then the writable flag, then the sectors named.
  if (!emulation.has_loader) return "none (the system area holds no loader of prepare-iso)";
  if (!emulation.writable)
    return "read-only (writes to the emulated drive fail as on a CD; prepare-iso --writable makes them go to "
           "OSBOOT.IMG)";
  const Partition image = WritableImage(extent, size);
  const Partition& named = emulation.image;
  // The start is compared before the count because the two differ in effect: with a wrong start
  // the loader writes nothing, while with a wrong count alone it still writes, only over a range
  // that is not OSBOOT.IMG's.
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

// Names the image together with the evidence for it. A hard disk shows its geometry when the
// partition table described one, and a floppy shows its BPB when it has one; otherwise the master
// boot record or the size alone is the reason given.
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

// Without an entry the question is whether some key would work; with one it is whether the entry's
// emulation fits OSBOOT.IMG. An unusable OSBOOT.IMG is refused in both cases, before any key is
// named.
EmulationVerdict JudgeEmulation(std::optional<std::uint8_t> entry_media, const BootImageMedia& osboot) {
  const bool usable = BootImageRefusal(osboot, "OSBOOT.IMG").empty();
  // The key and the `press` text are made before usability is known, but they are used only in
  // branches that a usable image reaches. Keep them out of the two refusals for an unusable one.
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
  // Menu keys and El Torito media types share their numbers. For a 1.44MB floppy, key 2, an entry
  // of 2 boots as it is, while an entry of 4 leads to the refusal below, which advises key 2.
  if ((*entry_media & 0x0F) == key) return {0, "The image boots as it is: " + entry + " is OSBOOT.IMG's."};
  return {kRefused, "the image does not boot as it is: " + entry + " is not OSBOOT.IMG's, which is " +
                        WhatTheImageIs(osboot) + "; patch it with telvaro and " + press};
}

// Lines go out as the findings are reached, so a refusal comes after everything learned up to that
// point. The code after each Refuse relies on that call not returning.
int PrintInspection(const ImageInspection& inspection, const std::string& path, LineWriter& out) {
  const std::int64_t length = inspection.length;
  out << "image: " << path << ", " << length << " bytes"
      << (length < kImageLengthLimit ? " (under telvaro's limit of 2147483648 bytes)"
                                     : " (telvaro takes images under 2147483648 bytes)")
      << "\n";
  // These two limits are the ones InspectImage uses for `in_range`. Outside them it read nothing
  // but the length, so the code below must not be reached. A length of 2147483647 passes,
  // 2147483648 does not.
  if (length >= kImageLengthLimit) Refuse("telvaro cannot patch '" + path + "': it is 2 GiB or larger");
  if (length < kMinimumImageLength) Refuse("telvaro cannot patch '" + path + "': it is shorter than 36862 bytes");

  // telvaro's scans, as it runs them.
  const PlanFindings& plan = inspection.plan;
  // The plan's ends are tested in the order of its scans, and each finding is taken only after the
  // ends that would leave it unset. BootCatalog() therefore follows this test, and BootImage() the
  // next.
  if (plan.end == PlanEnd::kNoBootCatalogName)
    Refuse("telvaro cannot patch '" + path + "': it finds no BOOTCAT after sector 18");
  const RecordHit catalog_hit = plan.BootCatalog();
  out << "BOOTCAT.BIN: the name at byte " << catalog_hit.name_at << ", its extent at byte " << catalog_hit.extent_at
      << ": sector " << catalog_hit.sector << "\n";
  if (plan.end == PlanEnd::kNoBootImageName)
    Refuse("telvaro cannot patch '" + path + "': it finds no OSBOOT after BOOTCAT");
  const RecordHit image_hit = plan.BootImage();
  out << "OSBOOT.IMG: the name at byte " << image_hit.name_at << ", its extent at byte " << image_hit.extent_at
      << ": sector " << image_hit.sector << "\n";
  const std::uint32_t catalog_sector = catalog_hit.sector;
  // The sector comes from the image's own directory record and may point anywhere. The records'
  // lines are already printed, so the reader sees which sector was meant.
  if (plan.end == PlanEnd::kCatalogOutside)
    Refuse("telvaro cannot patch '" + path + "': BOOTCAT.BIN's sector " + std::to_string(catalog_sector) +
           " lies outside the image");
  if (plan.end == PlanEnd::kNoValidationEntry)
    Refuse("telvaro cannot patch '" + path + "': BOOTCAT.BIN's sector holds no validation entry (AA 55 55 AA)");
  // The subtraction turns an offset in the image into one in the catalog's sector: sector 20
  // starts at byte 40960, so byte 40990 is shown as byte 30. The product is made in 64 bits.
  out << "validation entry: its last bytes at byte " << plan.ValidationEndAt() << " (byte "
      << plan.ValidationEndAt() - std::int64_t{catalog_sector} * iso9660::kSectorSize << " of sector " << catalog_sector
      << "); the default entry goes to byte " << plan.DefaultEntryAt() << "\n";

  const iso9660::VolumeDescriptor& boot = inspection.DescriptorOf(iso9660::kBootRecordSector);
  out << "sector 17: " << WhatSector17Holds(boot) << "\n";

  // The default entry, as it stands behind the validation entry.
  const std::array<std::uint8_t, 12>& entry = inspection.default_entry;
  const std::uint8_t media = entry[iso9660::kEntryMediaAt];
  // The entry counts as written only when all three hold: marked bootable, a media type from 0 to
  // 4, and a load address equal to the extent in OSBOOT.IMG's directory record. An entry that a
  // builder wrote passes just as well as telvaro's.
  const bool written = entry[iso9660::kEntryIndicatorAt] == iso9660::kBootable && (media & 0x0F) <= 4 &&
                       ReadLittle32(entry, iso9660::kEntryLoadRbaAt) == image_hit.sector;
  if (written) {
    out << "default entry: bootable, " << MediaOf(media) << ", OSBOOT.IMG at sector " << image_hit.sector << "\n";
  } else {
    out << "default entry: not written yet (telvaro writes it)\n";
  }
  for (const EfiEntry& efi : inspection.efi) {
    out << "EFI section: " << MediaOf(efi.entry.media_type) << ", " << efi.entry.sector_count << " sectors at sector "
        << efi.entry.load_rba << "\n";
    TellUefiMachines(efi.fat, efi.entry.load_rba, out);
  }
  if (inspection.efi.empty()) out << "EFI section: none (the CD boots through the BIOS only)\n";
  // The extent and size come from OSBOOT.IMG's directory record, not from the default entry, so
  // this line also holds for an image whose entry is not written yet.
  out << "stick emulation: " << StickEmulationOf(inspection.stick, image_hit.sector, inspection.boot_image_size)
      << "\n";
  // A written entry is not enough, as firmware reaches it through sector 17. The boot record there
  // must name the very catalog sector the plan found; otherwise the image is judged as one still
  // to be patched.
  const bool patched =
      written && boot.Is(iso9660::kBootRecord) && boot.IsElToritoBootRecord() && boot.catalog_sector == catalog_sector;
  // Patching puts a boot record into sector 17, so a terminator there would be lost. This is
  // tested before the verdict, which would otherwise call the image patchable.
  if (boot.Is(iso9660::kSetTerminator))
    Refuse("telvaro cannot patch '" + path +
           "' well: sector 17 holds the volume descriptor set terminator, which its boot record would replace, "
           "leaving the set without an end (build the image with Joliet, -J)");
  // OSBOOT.IMG as its size and first sector make it, against the
  // emulation the default entry states. A builder that writes the boot
  // record itself writes the entry its size calls for.
  const BootImageMedia& osboot = inspection.osboot;
  const std::string refusal = BootImageRefusal(osboot, "OSBOOT.IMG");
  // This line must come before the verdict, whose refusals send the reader to "the line OSBOOT.IMG
  // above" for the reason.
  out << "OSBOOT.IMG: " << inspection.boot_image_size << " bytes, "
      << (refusal.empty() ? WhatTheImageIs(osboot) + ": telvaro's key " + std::to_string(MediaKey(osboot.media))
                          : "which no emulation serves as it is: " + refusal)
      << "\n";
  // The media type is passed on only for a patched image. In any other, the bytes behind the
  // validation entry are no statement about the emulation, and the verdict names the key to press
  // instead.
  const EmulationVerdict verdict = JudgeEmulation(patched ? std::optional<std::uint8_t>(media) : std::nullopt, osboot);
  if (verdict.exit_status != 0) Refuse(verdict.text, verdict.exit_status);
  out << verdict.text << "\n";
  return 0;
}

int CheckImage(FileSystem& files, const std::string& path, LineWriter& out) {
  // The path is examined before it is opened, so that a missing file and a folder each get a
  // message of their own instead of an error number.
  const FileInfo info = files.PathInfo(path);
  if (info.fault != FileFault::kNone) Refuse("cannot read '" + path + "': there is no such file");
  if (info.is_directory) Refuse("'" + path + "' is a folder, not an image");
  try {
    // InspectImage runs at its default depth, which also reads the boot files of the FAT images;
    // PrintInspection needs them to name the UEFI machines.
    return PrintInspection(InspectImage(files, path), path, out);
  } catch (const RaisedError& error) {
    Refuse("cannot read '" + path + "' (error " + std::to_string(error.number()) + ")");
  }
}

}  // namespace telvaro::prepare
