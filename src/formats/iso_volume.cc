// SPDX-License-Identifier: MIT
#include "formats/iso_volume.h"

#include <algorithm>

#include "core/little_endian.h"

namespace telvaro::iso9660 {

namespace {

// The catalog's first section header, behind the validation and the
// default entry.
constexpr std::size_t kFirstSectionAt = kDefaultEntryAt + kCatalogEntrySize;

// Two upper-case hex digits and "h": "91h".
std::string HexByte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[value >> 4], kDigits[value & 0xF], 'h'};
}

std::string HexWord(std::uint16_t value) {
  // The high byte's own "h" is cut off, so 1234h comes out as "1234h" and not "12h34h".
  return HexByte(static_cast<std::uint8_t>(value >> 8)).substr(0, 2) + HexByte(static_cast<std::uint8_t>(value));
}

bool HasStandardIdentifier(std::span<const std::uint8_t> sector) {
  const std::string_view cd001 = kStandardIdentifier;
  // The size must be greater than the identifier's, not just equal, because the descriptor's type
  // byte stands ahead of it.
  return sector.size() > cd001.size() && std::equal(cd001.begin(), cd001.end(), sector.begin() + kStandardIdentifierAt);
}

// The default entry and the section entries share these fields; the criteria type is read for
// section entries alone. A whole entry must lie at `offset`, which ParseBootCatalog sees to by
// stepping through one sector in whole entries.
BootEntry ParseBootEntry(std::span<const std::uint8_t> catalog, std::size_t offset, bool section_entry) {
  const std::span<const std::uint8_t> entry = catalog.subspan(offset, kCatalogEntrySize);
  BootEntry parsed;
  parsed.offset = offset;
  parsed.boot_indicator = entry[kEntryIndicatorAt];
  parsed.media_type = entry[kEntryMediaAt];
  parsed.load_segment = ReadLittle16(entry, kEntryLoadSegmentAt);
  parsed.system_type = entry[kEntrySystemTypeAt];
  parsed.sector_count = ReadLittle16(entry, kEntrySectorCountAt);
  parsed.load_rba = telvaro::ReadLittle32(entry, kEntryLoadRbaAt);
  if (section_entry) parsed.selection_criteria_type = entry[kEntryCriteriaAt];
  return parsed;
}

std::string EntryIndicatorProblem(const BootEntry& entry, const char* what) {
  // Not bootable is a valid state and no fault; any other value means that these bytes are no boot
  // entry.
  if (entry.boot_indicator == kBootable || entry.boot_indicator == kNotBootable) return "";
  return std::string("the boot catalog's ") + what + " at byte " + std::to_string(entry.offset) + " begins with " +
         HexByte(entry.boot_indicator) + ", neither 88h (bootable) nor 00h (not bootable)";
}

}  // namespace

std::optional<DirectoryRecord> ParseDirectoryRecord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset >= bytes.size()) return std::nullopt;
  const std::size_t length = bytes[offset];
  // The length is held against what is left behind `offset`, which the line above has shown to be
  // at least one byte, so the subtraction cannot wrap. A length of 0, as in padding, fails the
  // first test.
  if (length < kSmallestRecord || length > bytes.size() - offset) return std::nullopt;
  const std::span<const std::uint8_t> record = bytes.subspan(offset, length);
  const std::size_t identifier_length = record[kIdentifierLengthAt];
  // The identifier begins at byte 33, so a record of 34 bytes has room for one byte of it; a count
  // of 2 would reach into the next record.
  if (identifier_length == 0 || kIdentifierAt + identifier_length > length) return std::nullopt;
  DirectoryRecord parsed;
  parsed.offset = offset;
  parsed.length = static_cast<std::uint8_t>(length);
  parsed.extended_attribute_length = record[kExtendedAttributeAt];
  // ISO 9660 stores this number and the data length in both byte orders, little-endian first, and
  // the first copy is the one read.
  parsed.extent = telvaro::ReadLittle32(record, kExtentAt);
  parsed.data_length = telvaro::ReadLittle32(record, kDataLengthAt);
  parsed.flags = record[kFlagsAt];
  parsed.identifier.assign(record.begin() + kIdentifierAt, record.begin() + kIdentifierAt + identifier_length);
  // Counts from the start of `bytes`, as `offset` does, not from the start of the record.
  parsed.identifier_offset = offset + kIdentifierAt;
  return parsed;
}

std::string RecordName(const DirectoryRecord& record) {
  const std::vector<std::uint8_t>& id = record.identifier;
  // A directory names itself and its parent by a single byte, 00h and 01h, instead of by text.
  if (id.size() == 1 && id[0] < 2) return id[0] == 0 ? "." : "..";
  std::string name(id.begin(), id.end());
  // Drops version 1 alone: "BOOTX64.EFI;1" becomes "BOOTX64.EFI", while a name ending in ";2"
  // keeps it. The other bytes are passed on unconverted, Joliet's 16-bit characters included.
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, ";1") == 0) name.resize(name.size() - 2);
  return name;
}

DirectoryRecords ParseDirectoryRecords(std::span<const std::uint8_t> directory) {
  DirectoryRecords result;
  std::size_t at = 0;
  while (at < directory.size()) {
    // A record may not cross a sector's end. From byte 2100 the sector ends at (1 + 1) * 2048 =
    // 4096, or earlier where the directory itself does.
    const std::size_t sector_end = std::min(directory.size(), (at / kSectorSize + 1) * kSectorSize);
    // A 0 where a length should stand is the padding behind a sector's last record, not the end of
    // the directory, so the search goes on in the next sector.
    if (directory[at] == 0) {
      at = sector_end;
      continue;
    }
    const std::size_t length = directory[at];
    const std::string where = "the directory record at byte " + std::to_string(at);
    if (length < kSmallestRecord) {
      // The records found before the fault stay in the result, here and in the refusals below.
      result.problem = where + " gives a length of " + std::to_string(length) + ", less than 34";
      return result;
    }
    if (length > sector_end - at) {
      result.problem = where + " (" + std::to_string(length) + " bytes) reaches past the end of its sector at byte " +
                       std::to_string(sector_end);
      return result;
    }
    // The length has passed both tests above, so a refusal now can only be about the identifier,
    // as the message says. The span still starts at the directory's first byte, which keeps the
    // record's offsets counted from there.
    std::optional<DirectoryRecord> record = ParseDirectoryRecord(directory.first(sector_end), at);
    if (!record) {
      result.problem = where + " (" + std::to_string(length) + " bytes) has an identifier of " +
                       std::to_string(directory[at + kIdentifierLengthAt]) + " bytes, which it cannot hold";
      return result;
    }
    result.records.push_back(std::move(*record));
    at += length;
  }
  return result;
}

bool VolumeDescriptor::IsElToritoBootRecord() const {
  // El Torito's identifier, zero padded.
  std::array<std::uint8_t, kBootSystemIdentifierSize> el_torito{};
  const std::string_view name = kElToritoIdentifier;
  std::copy(name.begin(), name.end(), el_torito.begin());
  // The whole field is compared, padding included, so further text behind the name is no match.
  return Is(kBootRecord) && boot_system_identifier == el_torito;
}

std::optional<VolumeDescriptor> ParseVolumeDescriptor(std::span<const std::uint8_t> sector) {
  if (sector.size() < kSectorSize) return std::nullopt;
  VolumeDescriptor descriptor;
  descriptor.type = sector[0];
  // Noted, not enforced: a sector without the identifier still gives a descriptor, and the caller
  // has to look at this field.
  descriptor.standard_identifier = HasStandardIdentifier(sector);
  descriptor.version = sector[kVersionAt];
  if (descriptor.type == kBootRecord) {
    std::copy_n(sector.begin() + kBootSystemIdentifierAt, descriptor.boot_system_identifier.size(),
                descriptor.boot_system_identifier.begin());
    // Read for every boot record, but it points to a boot catalog only where
    // IsElToritoBootRecord() holds.
    descriptor.catalog_sector = telvaro::ReadLittle32(sector, kCatalogPointerAt);
  }
  if (descriptor.type == kPrimaryDescriptor || descriptor.type == kSupplementaryDescriptor) {
    // Just the 34 bytes of the root record are handed over, so a larger length byte is refused and
    // `root` stays empty, while the descriptor is still returned.
    descriptor.root = ParseDirectoryRecord(sector.subspan(kRootRecordAt, kSmallestRecord), 0);
    if (descriptor.root) {
      // The record was parsed from a span of its own, so its offsets start at 0 and are moved here
      // to count from the sector's start.
      descriptor.root->offset += kRootRecordAt;
      descriptor.root->identifier_offset += kRootRecordAt;
    }
  }
  if (descriptor.type == kSupplementaryDescriptor && sector[kEscapeSequencesAt] == '%' &&
      sector[kEscapeSequencesAt + 1] == '/') {
    // The escape sequences %/@, %/C and %/E announce Joliet's levels 1 to 3. With another third
    // byte the level keeps its default.
    switch (sector[kEscapeSequencesAt + 2]) {
      case '@': descriptor.joliet_level = 1; break;
      case 'C': descriptor.joliet_level = 2; break;
      case 'E': descriptor.joliet_level = 3; break;
      default: break;
    }
  }
  return descriptor;
}

BootCatalog ParseBootCatalog(std::span<const std::uint8_t> sector) {
  BootCatalog catalog;
  if (sector.size() < kSectorSize) {
    catalog.problem = "the boot catalog is " + std::to_string(sector.size()) + " bytes, less than a sector (2048)";
    return catalog;
  }
  // Cuts longer input to one sector, so that the tests of `at` against kSectorSize below are the
  // true bounds.
  sector = sector.first(kSectorSize);

  // Refers into `catalog`, so the fields stay readable in the result even when one of the checks
  // refuses the entry.
  ValidationEntry& validation = catalog.validation;
  validation.header_id = sector[kValidationHeaderAt];
  validation.platform = sector[kValidationPlatformAt];
  std::copy_n(sector.begin() + kValidationIdAt, validation.id.size(), validation.id.begin());
  validation.checksum = ReadLittle16(sector, kValidationChecksumAt);
  validation.key = sector[kValidationKeyAt] == 0x55 && sector[kValidationKeyAt + 1] == 0xAA;
  std::uint32_t sum = 0;
  // The checksum word is part of the sum and is chosen to bring its low 16 bits to 0, so a sum of
  // 20000h passes. 16 words cannot overflow the 32 bits.
  for (std::size_t i = 0; i < kCatalogEntrySize; i += 2) sum += ReadLittle16(sector, i);
  validation.word_sum = static_cast<std::uint16_t>(sum);
  if (validation.header_id != kValidationHeaderId) {
    catalog.problem = "the boot catalog's validation entry begins with " + HexByte(validation.header_id) + ", not 01h";
    return catalog;
  }
  if (!validation.key) {
    catalog.problem = "the boot catalog's validation entry does not end in the key bytes 55 AA";
    return catalog;
  }
  if (validation.word_sum != 0) {
    catalog.problem =
        "the 16 words of the boot catalog's validation entry add up to " + HexWord(validation.word_sum) + ", not 0";
    return catalog;
  }

  catalog.default_entry = ParseBootEntry(sector, kDefaultEntryAt, false);
  catalog.problem = EntryIndicatorProblem(catalog.default_entry, "default entry");
  if (!catalog.problem.empty()) return catalog;

  std::size_t at = kFirstSectionAt;
  while (true) {
    // `at` moves in steps of 32 bytes, which divide the sector evenly, so being below kSectorSize
    // means that a whole entry is left.
    const bool header_here = at < kSectorSize && (sector[at] == kSectionHeader || sector[at] == kFinalSectionHeader);
    if (!header_here) {
      // No sections at all is a catalog of the default entry only; after a
      // header that is not the last, another must follow.
      if (!catalog.sections.empty()) {
        catalog.problem = at < kSectorSize ? "byte " + std::to_string(at) + " of the boot catalog holds " +
                                                 HexByte(sector[at]) + " where a section header (90h or 91h) must stand"
                                           : "the boot catalog's sector ends before its final section header (91h)";
      }
      return catalog;
    }
    // Added before its entries are read, so a refusal leaves the catalog filled up to the fault.
    CatalogSection& section = catalog.sections.emplace_back();
    section.offset = at;
    section.header_indicator = sector[at];
    section.platform = sector[at + kSectionPlatformAt];
    section.entry_count = ReadLittle16(sector, at + kSectionEntriesAt);
    std::copy_n(sector.begin() + static_cast<std::ptrdiff_t>(at + kSectionIdAt), section.id.size(), section.id.begin());
    at += kCatalogEntrySize;
    for (std::uint16_t n = 0; n < section.entry_count; ++n) {
      // The count comes from the catalog and may be as high as 65535; this ends the loop at the
      // sector's end whatever it says.
      if (at >= kSectorSize) {
        catalog.problem = "the section at byte " + std::to_string(section.offset) + " of the boot catalog counts " +
                          std::to_string(section.entry_count) + " entries, more than its sector holds";
        return catalog;
      }
      BootEntry& entry = section.entries.emplace_back(ParseBootEntry(sector, at, true));
      catalog.problem = EntryIndicatorProblem(entry, "section entry");
      if (!catalog.problem.empty()) return catalog;
      at += kCatalogEntrySize;
      // Extension entries carry more selection criteria; each says whether
      // another follows.
      bool more = (entry.media_type & kExtensionFollows) != 0;
      // Extension entries are not part of entry_count: they are counted on their own, and the flag
      // in each, not a number, tells where they end. Their criteria are not kept.
      while (more) {
        if (at >= kSectorSize || sector[at] != kExtensionEntry) {
          catalog.problem = "the section entry at byte " + std::to_string(entry.offset) +
                            " of the boot catalog announces an extension entry (44h) that does not follow";
          return catalog;
        }
        ++entry.extension_entries;
        more = (sector[at + kExtensionFlagsAt] & kExtensionFollows) != 0;
        at += kCatalogEntrySize;
      }
    }
    // Whatever lies behind the final header's entries is not looked at. After any other header the
    // loop goes round and asks for the next one.
    if (section.IsFinal()) return catalog;
  }
}

}  // namespace telvaro::iso9660
