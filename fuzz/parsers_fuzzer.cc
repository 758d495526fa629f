// SPDX-License-Identifier: MIT
// libFuzzer target: prepare-iso's readers of outside input, fed with the
// input's bytes and checked for what each promises besides not crashing.
//
// Input: byte 0 picks the reader (its value modulo 4), the rest is what it
// reads:
//   0  a PE file: the whole file and the two pieces (the MZ header, the
//      headers at e_lfanew) agree; each machine's phrase is one line; the
//      sections' data lie inside it, and only shim names a second stage;
//   1  a boot image: byte 1 picks its size (one of the three floppy sizes,
//      or the input's own length), the rest is its first sector, its
//      partition table and its BPB;
//   2  ISO 9660: each 2048-byte piece as a volume descriptor and as a boot
//      catalog, the first three as sectors 16 to 18, all of it as a
//      directory's records, which must lie inside their sectors;
//   3  a FAT image: byte 1 picks how the image goes on behind the input
//      (it ends there; zeros; the input repeated, up to 64 MiB), the rest is
//      the image. /EFI/BOOT/BOOTX64.EFI is looked up and read in pieces that
//      must agree, and its PE headers are read through the volume.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/little_endian.h"
#include "prepare/boot_image.h"
#include "formats/fat_volume.h"
#include "formats/iso_volume.h"
#include "formats/pe_header.h"
#include "formats/pe_sections.h"

namespace {

namespace pe = telvaro::pe;
namespace fat = telvaro::fat;
namespace iso9660 = telvaro::iso9660;
using Bytes = std::span<const std::uint8_t>;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "parsers_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void Check(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) Fail(what, detail);
}

// A refusal or a phrase is one line, without a line break in it.
void CheckOneLine(const std::string& text, const char* what) {
  Check(text.find('\n') == std::string::npos && text.find('\r') == std::string::npos, what, text);
}

void FuzzPe(Bytes file) {
  const pe::PeHeader whole = pe::ParsePeFile(file);
  // The two pieces a reader of a file on disk takes.
  const Bytes start = file.first(std::min(file.size(), pe::kMzHeaderSize));
  Bytes at_signature;
  if (const auto offset = pe::SignatureOffset(start, file.size()); offset && *offset < file.size())
    at_signature = file.subspan(*offset, std::min<std::size_t>(pe::kHeadersSize, file.size() - *offset));
  const pe::PeHeader pieces = pe::ParsePeHeader(start, at_signature, file.size());
  Check(whole.kind == pieces.kind && whole.machine == pieces.machine && whole.magic == pieces.magic &&
            whole.subsystem == pieces.subsystem,
        "the whole file and its two pieces disagree");
  if (whole.kind >= pe::PeKind::kUnknownMagic) {
    const std::size_t at = whole.signature_offset;
    Check(at + pe::kHeadersSize <= file.size() && file[at] == 'P' && file[at + 1] == 'E' && file[at + 2] == 0 &&
              file[at + 3] == 0,
          "a PE file without its signature");
    Check((whole.kind == pe::PeKind::kPe32Plus) == (whole.magic == pe::kPe32PlusMagic), "PE32+ by another magic");
    Check((whole.kind == pe::PeKind::kPe32) == (whole.magic == pe::kPe32Magic), "PE32 by another magic");
  }
  // The section table lies inside the file, and so does each section's data.
  for (const pe::PeSection& section : pe::ReadSectionTable(file))
    Check(std::uint64_t{section.file_offset} + section.file_size <= file.size(), "a section's data outside the file");
  const pe::ShimFacts shim = pe::ReadShimFacts(file);
  Check(shim.is_shim || shim.second_stage.empty(), "a second stage named for no shim");
  CheckOneLine(shim.second_stage, "a second stage's name of more than one line");
  const std::string any = pe::NotAnEfiApplication(whole);
  CheckOneLine(any, "a PE phrase of more than one line");
  Check(any.empty() == (whole.IsEfiApplication() && pe::FindEfiMachine(whole.machine).has_value()),
        "an application for no machine taken, or one for a machine refused", any);
  for (const pe::EfiMachine& machine : pe::kEfiMachines) {
    const std::string why = pe::NotAnEfiApplication(whole, machine.machine);
    CheckOneLine(why, "a PE phrase of more than one line");
    Check(why.empty() == (whole.IsEfiApplication() && whole.machine == machine.machine),
          "an application refused, or something else taken", why);
    Check(!why.empty() || whole.magic == machine.magic, "an application of the wrong kind for its machine taken");
  }
}

void FuzzBootImage(Bytes input) {
  if (input.empty()) return;
  static constexpr std::array<std::uint64_t, 3> kFloppySizes{1228800, 1474560, 2949120};
  const Bytes first_sector = input.subspan(1);
  const std::uint64_t size = input[0] < kFloppySizes.size() ? kFloppySizes[input[0]] : first_sector.size();
  const telvaro::prepare::BootImageMedia media = telvaro::prepare::DecideBootImageMedia(size, first_sector);
  const std::string refusal = telvaro::prepare::BootImageRefusal(media, "boot.img");
  const std::vector<std::string> warnings = telvaro::prepare::BootImageWarnings(media, "boot.img");
  CheckOneLine(refusal, "a boot image refusal of more than one line");
  Check(warnings.size() <= 1, "more than one warning");
  for (const std::string& warning : warnings) CheckOneLine(warning, "a boot image warning of more than one line");
  const bool floppy_size = std::find(kFloppySizes.begin(), kFloppySizes.end(), size) != kFloppySizes.end();
  Check(!media.IsFloppy() || floppy_size, "a floppy of no floppy size");
  Check(!media.IsFloppy() || !media.described, "an image its table describes taken as a floppy");
  Check(!media.IsFloppy() || !media.bpb || media.bpb_floppy == media.media, "a floppy of another BPB's geometry");
  // Without a BPB and a table that describes it, the size decides; a hard
  // disk image that fits a floppy must be described by its table.
  if (!media.bpb && !media.described) Check(media.IsFloppy() == floppy_size, "the size did not decide the media type");
  // A hard disk: described by its table, or too large for a floppy with
  // a boot signature and a partition (no BPB). An image a floppy could
  // hold is a hard disk only when described: a table that starts at sector
  // 0, as mformat writes into its floppies, describes none.
  const bool taken_as_disk =
      media.described || (!media.bpb && media.boot_signature && media.partitions >= 1 && size > 2949120);
  Check(refusal.empty() == (media.IsFloppy() || taken_as_disk), "a refusal where none belongs, or none where one does",
        refusal);
  Check(media.partitions >= 0 && media.partitions <= 4, "more partitions than the table holds");
  // Padded, an image is the floppy its BPB states, or without one the
  // smallest it fits, and taken; an image its table describes stays a disk.
  const telvaro::prepare::BootImageMedia padded = telvaro::prepare::PaddedToFloppy(media);
  Check(!padded.IsFloppy() || padded.size >= size, "an image padded to a smaller floppy");
  Check(!padded.IsFloppy() || !media.bpb_floppy || padded.media == *media.bpb_floppy, "padded to another floppy");
  Check(!media.described || !padded.IsFloppy() || media.IsFloppy(), "an image its table describes padded");
  Check(!media.bpb || media.bpb_floppy || !padded.IsFloppy(), "a floppy El Torito cannot emulate padded");
  Check(
      !padded.IsFloppy() || telvaro::prepare::BootImageRefusal(padded, "boot.img").empty(), "a padded floppy refused");
}

void FuzzIso(Bytes input) {
  for (std::size_t i = 0; i * iso9660::kSectorSize < input.size(); ++i) {
    const Bytes sector = input.subspan(i * iso9660::kSectorSize);
    if (const auto descriptor = iso9660::ParseVolumeDescriptor(sector); descriptor && descriptor->root) {
      const iso9660::DirectoryRecord& root = *descriptor->root;
      Check(root.offset == 156 && root.length >= iso9660::kSmallestRecord && root.length <= 34,
            "the root record outside its place");
    }
    const iso9660::BootCatalog catalog = iso9660::ParseBootCatalog(sector);
    CheckOneLine(catalog.problem, "a catalog problem of more than one line");
    for (const iso9660::CatalogSection& section : catalog.sections) {
      Check(section.offset % iso9660::kCatalogEntrySize == 0 && section.offset < iso9660::kSectorSize,
            "a section astray");
      Check(section.entries.size() <= section.entry_count, "more entries than the header counts");
      for (const iso9660::BootEntry& entry : section.entries)
        Check(entry.offset > section.offset && entry.offset + iso9660::kCatalogEntrySize <= iso9660::kSectorSize,
              "an entry astray");
    }
    if (catalog.problem.empty() && !catalog.sections.empty())
      Check(catalog.sections.back().IsFinal(), "a catalog without its final section taken");
  }

  const iso9660::DirectoryRecords records = iso9660::ParseDirectoryRecords(input);
  CheckOneLine(records.problem, "a record problem of more than one line");
  std::size_t previous_end = 0;
  for (const iso9660::DirectoryRecord& record : records.records) {
    const std::size_t end = record.offset + record.length;
    Check(record.offset >= previous_end && end <= input.size(), "records overlap or reach past the bytes");
    Check(record.offset / iso9660::kSectorSize == (end - 1) / iso9660::kSectorSize, "a record across a sector's end");
    Check(record.identifier_offset == record.offset + 33 &&
              record.identifier_offset + record.identifier.size() <= end && !record.identifier.empty(),
          "an identifier outside its record");
    Check(std::equal(record.identifier.begin(), record.identifier.end(), input.begin() + record.identifier_offset),
          "an identifier's bytes not the input's");
    previous_end = end;
  }
}

// The FAT image as the reader gives it: the input, then nothing, zeros or
// the input again.
struct FuzzImage {
  Bytes bytes;
  int mode;  // 0: ends with the input; 1: zeros behind it; 2: the input repeated
  static constexpr std::uint64_t kVirtualSize = 64 << 20;

  bool Read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    const std::uint64_t size = mode == 0 ? bytes.size() : kVirtualSize;
    if (offset > size || into.size() > size - offset) return false;
    std::size_t done = 0;
    while (done < into.size()) {
      const std::uint64_t at = offset + done;
      std::size_t n = into.size() - done;
      if (mode == 2 && !bytes.empty()) {
        const std::size_t from = static_cast<std::size_t>(at % bytes.size());
        n = std::min(n, bytes.size() - from);
        std::memcpy(into.data() + done, bytes.data() + from, n);
      } else if (at < bytes.size()) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(bytes.size() - at));
        std::memcpy(into.data() + done, bytes.data() + at, n);
      } else {
        std::memset(into.data() + done, 0, n);
      }
      done += n;
    }
    return true;
  }
};

void CheckLookup(const fat::Lookup& lookup) {
  CheckOneLine(lookup.problem, "a FAT problem of more than one line");
  Check(lookup.found == lookup.problem.empty(), "found with a problem, or missing without one", lookup.problem);
}

void FuzzFat(Bytes input) {
  if (input.empty()) return;
  const FuzzImage image{input.subspan(1), input[0] % 3};
  const fat::ImageReader read = [&image](std::uint64_t offset, std::span<std::uint8_t> into) {
    return image.Read(offset, into);
  };
  for (const fat::FatType type : {fat::FatType::kFat12, fat::FatType::kFat16, fat::FatType::kFat32}) {
    for (const fat::DirectoryEntry& entry : fat::ParseDirectoryEntries(image.bytes, type)) {
      Check(entry.offset % fat::kEntrySize == 0 && entry.offset < image.bytes.size(), "an entry astray");
      Check(entry.HasName(entry.short_name) && entry.HasName(entry.Name()), "an entry without its own name");
    }
    // Four bytes a cluster hold the entry of each type.
    for (std::uint32_t cluster = 0; cluster < 64 && (cluster + 1) * 4 <= image.bytes.size(); ++cluster)
      Check(fat::FatEntry(type, image.bytes, cluster) <= 0x0FFFFFFF, "a FAT entry of more than 28 bits");
  }

  const fat::BootSector volume = fat::ReadBootSector(read);
  CheckOneLine(volume.problem, "a boot sector problem of more than one line");
  if (!volume.problem.empty()) return;
  Check(volume.cluster_count >= 1 && volume.first_data_sector < volume.total_sectors, "a layout without clusters");

  const std::array<std::string_view, 3> path{"EFI", "BOOT", "BOOTX64.EFI"};
  CheckLookup(fat::FindPath(volume, read, std::span(path).first(1)));
  const fat::Lookup file = fat::FindFile(volume, read, path);
  CheckLookup(file);
  if (!file.found) return;
  Check(!file.entry.IsDirectory(), "FindFile found a folder");

  // The first kPiece bytes whole, and in two parts split at `split`.
  constexpr std::size_t kPiece = 3000;
  const fat::FileBytes whole = fat::ReadFileBytes(volume, read, file, 0, kPiece);
  CheckOneLine(whole.problem, "a read problem of more than one line");
  if (!whole.problem.empty()) {
    Check(whole.bytes.empty(), "bytes beside a read problem");
    return;
  }
  Check(whole.bytes.size() == std::min<std::uint64_t>(kPiece, file.entry.size), "a read of the wrong length");
  const std::size_t split = whole.bytes.empty() ? 0 : whole.bytes[0] % whole.bytes.size();
  const fat::FileBytes front = fat::ReadFileBytes(volume, read, file, 0, split);
  const fat::FileBytes back = fat::ReadFileBytes(volume, read, file, split, whole.bytes.size() - split);
  Check(front.problem.empty() && back.problem.empty(), "a part of a readable piece unreadable");
  std::vector<std::uint8_t> joined = front.bytes;
  joined.insert(joined.end(), back.bytes.begin(), back.bytes.end());
  Check(joined == whole.bytes, "two parts of a file differ from the whole");

  // The PE check of BOOTX64.EFI.
  const fat::FileBytes mz = fat::ReadFileBytes(volume, read, file, 0, pe::kMzHeaderSize);
  std::vector<std::uint8_t> headers;
  if (const auto at = pe::SignatureOffset(mz.bytes, file.entry.size))
    headers = fat::ReadFileBytes(volume, read, file, *at, pe::kHeadersSize).bytes;
  CheckOneLine(pe::NotAnEfiApplication(pe::ParsePeHeader(mz.bytes, headers, file.entry.size), pe::kMachineX64),
               "a PE phrase of more than one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Bytes input(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: FuzzPe(input); break;
    case 1: FuzzBootImage(input); break;
    case 2: FuzzIso(input); break;
    default: FuzzFat(input); break;
  }
  return 0;
}
