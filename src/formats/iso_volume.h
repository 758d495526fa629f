// SPDX-License-Identifier: MIT
// ISO 9660 as prepare-iso reads back the image a builder made: the volume
// descriptors, the directory records of a directory's bytes, and the El
// Torito boot catalog. Each function reads only the bytes it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/iso9660.h"

namespace telvaro::iso9660 {

// One directory record: its fixed fields, the identifier's bytes as they
// stand, and where the record and its identifier lie in the bytes it was
// read from.
struct DirectoryRecord {
  std::size_t offset = 0;  // of the length byte
  std::uint8_t length = 0;
  std::uint8_t extended_attribute_length = 0;
  std::uint32_t extent = 0;       // the first sector, from the little-endian copy at 2
  std::uint32_t data_length = 0;  // from the little-endian copy at 10
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> identifier;
  std::size_t identifier_offset = 0;  // of the identifier's first byte (the record's byte 33)

  bool IsDirectory() const { return (flags & kDirectoryFlag) != 0; }
};

// The record at `offset` of `bytes`: nothing when its length byte is under
// 34, when it reaches past the end of `bytes`, or when its identifier does
// not fit into it.
std::optional<DirectoryRecord> ParseDirectoryRecord(std::span<const std::uint8_t> bytes, std::size_t offset);

// The name as prepare-iso lists a record: "." and ".." for the identifiers
// 00h and 01h, else the identifier's bytes without a version ";1" at their
// end.
std::string RecordName(const DirectoryRecord& record);

// The records of a directory, in order.
struct DirectoryRecords {
  std::vector<DirectoryRecord> records;
  std::string problem;  // empty, or the one line that says which record is malformed; the records before it stay
};

// Reads the records of a directory's bytes from its first sector on (the
// span starts at a sector's first byte). No record crosses the end of a
// 2048-byte sector: a length byte of 0 moves to the next sector.
DirectoryRecords ParseDirectoryRecords(std::span<const std::uint8_t> directory);

// A volume descriptor. The fields of the other types stay empty.
struct VolumeDescriptor {
  std::uint8_t type = 0;
  bool standard_identifier = false;  // "CD001" at bytes 1 to 5
  std::uint8_t version = 0;
  // The boot record (type 0).
  std::array<std::uint8_t, 32> boot_system_identifier{};  // bytes 7 to 38
  std::uint32_t catalog_sector = 0;                       // El Torito's boot catalog pointer at byte 71
  // The primary and supplementary descriptors (types 1 and 2): the root
  // directory's record at byte 156; nothing when that record is malformed.
  std::optional<DirectoryRecord> root;
  // A supplementary descriptor (type 2): the Joliet level its escape
  // sequences at byte 88 give: 1 for "%/@", 2 for "%/C", 3 for "%/E"; 0
  // when they are none of these.
  int joliet_level = 0;

  // A descriptor of `wanted` type with the standard identifier.
  bool Is(std::uint8_t wanted) const { return standard_identifier && type == wanted; }
  // A boot record whose boot system identifier is El Torito's.
  bool IsElToritoBootRecord() const;
};

// The descriptor in `sector`; nothing when it holds fewer than 2048 bytes.
std::optional<VolumeDescriptor> ParseVolumeDescriptor(std::span<const std::uint8_t> sector);

// The validation entry, the catalog's first.
struct ValidationEntry {
  std::uint8_t header_id = 0;  // 01h
  std::uint8_t platform = 0;
  std::array<std::uint8_t, 24> id{};
  std::uint16_t checksum = 0;
  std::uint16_t word_sum = 0;  // the sixteen 16-bit words added up: 0 in a good entry
  bool key = false;            // 55 AA in bytes 30 and 31
};

// The default entry, and a section entry (whose selection criteria type the
// default entry lacks: it stays 0 there).
struct BootEntry {
  std::size_t offset = 0;  // within the catalog
  std::uint8_t boot_indicator = 0;
  std::uint8_t media_type = 0;  // the emulation in bits 0 to 3
  std::uint16_t load_segment = 0;
  std::uint8_t system_type = 0;
  std::uint16_t sector_count = 0;  // in 512-byte sectors
  std::uint32_t load_rba = 0;      // the image's first 2048-byte sector
  std::uint8_t selection_criteria_type = 0;
  int extension_entries = 0;  // of a section entry: the extension entries behind it

  bool IsBootable() const { return boot_indicator == kBootable; }
};

// A section: its header and its entries.
struct CatalogSection {
  std::size_t offset = 0;  // of the header, within the catalog
  std::uint8_t header_indicator = 0;
  std::uint8_t platform = 0;
  std::uint16_t entry_count = 0;
  std::array<std::uint8_t, 28> id{};
  std::vector<BootEntry> entries;

  bool IsFinal() const { return header_indicator == kFinalSectionHeader; }
};

// A boot catalog of one sector.
struct BootCatalog {
  ValidationEntry validation;
  BootEntry default_entry;
  std::vector<CatalogSection> sections;
  std::string problem;  // empty, or the one line that says what is wrong; what was read before it stays
};

// Reads the catalog from its sector: the validation entry, the default
// entry, then the sections from byte 64 on for as long as section headers
// stand there (none at all when byte 64 holds no header), the last one 91h.
BootCatalog ParseBootCatalog(std::span<const std::uint8_t> sector);

}  // namespace telvaro::iso9660
