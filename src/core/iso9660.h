// SPDX-License-Identifier: MIT
// The figures of ISO 9660 and El Torito, for every room that reads or
// writes an image and for the BIOS loader (src/loader takes the numbered
// constants of this file as nasm's %defines), and ISO 9660's 32-bit
// little-endian numbers (core/little_endian.h's). A constant for the loader
// stands on one line: `inline constexpr TYPE NAME = NUMBER;`, or
// `inline constexpr char NAME[] = "TEXT";`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/little_endian.h"
#include "core/image_position.h"

namespace telvaro::iso9660 {

// The logical sector.
inline constexpr std::int64_t kSectorSize = 2048;

// The first and the last byte of logical sector n as image positions.
constexpr ImagePosition FirstPositionOf(ImagePosition sector) {
  return static_cast<ImagePosition>(sector * kSectorSize + 1);
}
constexpr ImagePosition LastPositionOf(ImagePosition sector) {
  return static_cast<ImagePosition>((sector + 1) * kSectorSize);
}

// The system area, sectors 0 to 15, which ISO 9660 leaves to the system;
// the volume descriptors follow from sector 16 on.
inline constexpr std::int64_t kSystemAreaSectors = 16;

// The volume descriptor types.
inline constexpr std::uint8_t kBootRecord = 0;
inline constexpr std::uint8_t kPrimaryDescriptor = 1;
inline constexpr std::uint8_t kSupplementaryDescriptor = 2;
inline constexpr std::uint8_t kSetTerminator = 255;

// A volume descriptor's fields (byte offsets): its type at 0.
inline constexpr std::size_t kStandardIdentifierAt = 1;
inline constexpr char kStandardIdentifier[] = "CD001";
inline constexpr std::size_t kVersionAt = 6;
inline constexpr std::uint8_t kDescriptorVersion = 1;
inline constexpr std::size_t kVolumeIdentifierAt = 40;  // 32 bytes
inline constexpr std::size_t kVolumeSpaceSizeAt = 80;   // both byte orders, 8 bytes
inline constexpr std::size_t kEscapeSequencesAt = 88;   // a supplementary descriptor's
inline constexpr std::size_t kRootRecordAt = 156;       // the root directory's record
inline constexpr std::size_t kCreationTimeAt = 813;     // 17 bytes

// A directory record's fields (byte offsets): its length at 0.
inline constexpr std::size_t kExtendedAttributeAt = 1;
inline constexpr std::size_t kExtentAt = 2;  // the little-endian copy
inline constexpr std::size_t kDataLengthAt = 10;
inline constexpr std::size_t kFlagsAt = 25;
inline constexpr std::size_t kIdentifierLengthAt = 32;
inline constexpr std::size_t kIdentifierAt = 33;

// A directory record's fixed part (33 bytes) and its one-byte identifier at
// the least; the root directory's record is that long.
inline constexpr std::size_t kSmallestRecord = 34;

// Bit 1 of a directory record's flags: the record names a directory.
inline constexpr std::uint8_t kDirectoryFlag = 0x02;

// El Torito's boot record: the volume descriptor of sector 17, the boot
// system's identifier at byte 7 (32 bytes, zero padded), the boot
// catalog's first sector at byte 47h.
inline constexpr std::int64_t kBootRecordSector = 17;
inline constexpr std::size_t kBootSystemIdentifierAt = 7;
inline constexpr std::size_t kBootSystemIdentifierSize = 32;
inline constexpr char kElToritoIdentifier[] = "EL TORITO SPECIFICATION";
inline constexpr std::size_t kCatalogPointerAt = 0x47;

// Sector 17: the volume descriptor that the boot record replaces.
inline constexpr ImagePosition kSector17First = FirstPositionOf(kBootRecordSector);  // 34817
inline constexpr ImagePosition kSector17Last = LastPositionOf(kBootRecordSector);    // 36864

// The boot catalog's entries (32 bytes each): the validation entry first,
// the default entry behind it.
inline constexpr std::size_t kCatalogEntrySize = 32;
inline constexpr std::size_t kDefaultEntryAt = 32;
// The validation entry's fields (byte offsets): its header ID (01h) at 0,
// the platform ID, the maker's ID, the checksum word that makes its 16 words sum to 0, and
// the key bytes 55 AA at its end.
inline constexpr std::size_t kValidationHeaderAt = 0;
inline constexpr std::uint8_t kValidationHeaderId = 0x01;
inline constexpr std::size_t kValidationPlatformAt = 1;
inline constexpr std::size_t kValidationIdAt = 4;  // the maker's ID, 24 bytes
inline constexpr std::size_t kValidationChecksumAt = 28;
inline constexpr std::size_t kValidationKeyAt = 30;
// A default or section entry's fields (byte offsets): the boot indicator
// at 0, the media type (the emulation), the load segment (a word, 0 for
// 07C0h), the system type, the sector count (a word: 512-byte sectors to
// load), the boot image's first sector (a dword), and a section entry's
// selection criteria type.
inline constexpr std::size_t kEntryIndicatorAt = 0;
inline constexpr std::size_t kEntryMediaAt = 1;
inline constexpr std::size_t kEntryLoadSegmentAt = 2;
inline constexpr std::size_t kEntrySystemTypeAt = 4;
inline constexpr std::size_t kEntrySectorCountAt = 6;
inline constexpr std::size_t kEntryLoadRbaAt = 8;
inline constexpr std::size_t kEntryCriteriaAt = 12;
// A section header's fields (byte offsets): its indicator (90h or 91h) at
// 0, the platform ID, the count of its section entries (a word), its ID.
inline constexpr std::size_t kSectionPlatformAt = 1;
inline constexpr std::size_t kSectionEntriesAt = 2;
inline constexpr std::size_t kSectionIdAt = 4;
// An extension entry's second byte: its flags, bit 5 whether another
// follows.
inline constexpr std::size_t kExtensionFlagsAt = 1;
// The boot indicator of an entry.
inline constexpr std::uint8_t kBootable = 0x88;
inline constexpr std::uint8_t kNotBootable = 0x00;
inline constexpr std::uint8_t kSectionHeader = 0x90;       // more headers follow
inline constexpr std::uint8_t kFinalSectionHeader = 0x91;  // the last header
inline constexpr std::uint8_t kExtensionEntry = 0x44;
// Bit 5 of a section entry's media type (and of an extension entry's
// second byte): an extension entry follows.
inline constexpr std::uint8_t kExtensionFollows = 0x20;

// The platform IDs of the validation entry and of the section headers.
inline constexpr std::uint8_t kPlatformX86 = 0x00;
inline constexpr std::uint8_t kPlatformEfi = 0xEF;

// A 32-bit little-endian number: an extent location as a directory record
// keeps it, the catalog pointer of the boot record.
constexpr std::uint32_t ReadLittle32(std::span<const std::uint8_t, 4> bytes) { return telvaro::ReadLittle32(bytes); }
constexpr void WriteLittle32(std::span<std::uint8_t, 4> bytes, std::uint32_t value) {
  telvaro::WriteLittle32(bytes, value);
}

}  // namespace telvaro::iso9660
