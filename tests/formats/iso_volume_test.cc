// SPDX-License-Identifier: MIT
// ISO 9660 read back: volume descriptors of each type, the check of
// sectors 16 to 18 in prepare-iso's words, the directory records of a
// directory over its sectors, and El Torito boot catalogs as prepare-iso
// writes them and as other builders do.
#include "formats/iso_volume.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/little_endian.h"
#include "patch/patch_plan.h"
#include "support/printing.h"

namespace telvaro::iso9660 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes are the characters alone, with no terminating zero, so an empty string gives an empty
// vector and writes nothing when passed to Put.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Overwrites bytes in place and does not grow the buffer. std::copy checks no bounds, so the
// caller must make sure that at plus the part's size stays within bytes.
void Put(Bytes& bytes, std::size_t at, const Bytes& part) { std::copy(part.begin(), part.end(), bytes.begin() + at); }
// The fixed-size span needs at least two bytes from at on; like Put, this writes into a buffer
// that already has its full size.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  WriteLittle16(std::span(bytes).subspan(at).first<2>(), value);
}
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  WriteLittle32(std::span(bytes).subspan(at).first<4>(), value);
}
// Both-endian 32-bit number: little-endian, then big-endian.
void PutBoth32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  // Eight bytes are written from at on. For 0x12345 they are 45 23 01 00, then 00 01 23 45.
  Put32(bytes, at, value);
  // The shift runs 24, 16, 8, 0, so the highest byte comes first, and the cast drops the bits
  // above the wanted byte.
  for (std::size_t i = 0; i < 4; ++i) bytes[at + 4 + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A directory record as builders write it: the identifier padded to an
// even length, `system_use` bytes (Rock Ridge's) behind it.
Bytes Record(const Bytes& identifier, std::uint32_t extent, std::uint32_t size, std::uint8_t flags = 0,
             std::size_t system_use = 0) {
  // 33 fixed bytes come before the identifier. "X;1" gives 36, which is already even;
  // "OSBOOT.IMG;1" gives 45 and is padded to 46. The system use bytes are added after the padding,
  // so they can make the total odd again.
  std::size_t length = 33 + identifier.size();
  length += length % 2;
  length += system_use;
  Bytes record(length, 0);
  // The length has one byte to live in, so header, identifier, padding and system use together
  // must not pass 255; a larger sum would be cut off here without notice.
  record[0] = static_cast<std::uint8_t>(length);
  PutBoth32(record, 2, extent);
  PutBoth32(record, 10, size);
  record[25] = flags;
  Put16(record, 28, 1);
  record[32] = static_cast<std::uint8_t>(identifier.size());
  Put(record, 33, identifier);
  // Filled from the end backwards in position, so the padding byte in front of this area stays
  // zero and the area itself is visibly not zero.
  for (std::size_t i = length - system_use; i < length; ++i) record[i] = 'R';
  return record;
}

// Builds the part that the descriptor types share: type in byte 0, identifier in bytes 1 to 5,
// version in byte 6. The identifier should be five characters, since the version is written after
// it and would replace a sixth.
Bytes Descriptor(std::uint8_t type, std::string_view identifier = "CD001") {
  Bytes sector(iso9660::kSectorSize, 0);
  sector[0] = type;
  Put(sector, 1, Text(identifier));
  sector[6] = 1;
  return sector;
}

// The root directory's record sits inside the descriptor at byte 156. Bytes{0} with braces is one
// zero byte, the identifier of a directory's own record, so the record is 34 bytes long; Bytes(n,
// 0) with parentheses would be n zeros.
Bytes Primary(std::uint32_t root_extent = 20, std::uint32_t root_size = 2048) {
  Bytes sector = Descriptor(iso9660::kPrimaryDescriptor);
  Put(sector, 156, Record(Bytes{0}, root_extent, root_size, iso9660::kDirectoryFlag));
  return sector;
}

// The escape sequences go to byte 88, where the parser finds the Joliet level. The root extent of
// 30 differs from Primary's default of 20, so the two trees can be told apart.
Bytes Joliet(std::string_view escapes = "%/E") {
  Bytes sector = Descriptor(iso9660::kSupplementaryDescriptor);
  Put(sector, 88, Text(escapes));
  Put(sector, 156, Record(Bytes{0}, 30, 2048, iso9660::kDirectoryFlag));
  return sector;
}

Bytes Terminator() { return Descriptor(iso9660::kSetTerminator); }

// Starts from the template's bytes and then writes the catalog's sector number, little-endian,
// over bytes 71 to 74. The order matters: copying the template last could overwrite the number.
Bytes ElToritoBootRecord(std::uint32_t catalog) {
  Bytes sector(iso9660::kSectorSize, 0);
  Put(sector, 0, Bytes(kBootRecordTemplate.begin(), kBootRecordTemplate.end()));
  Put32(sector, 71, catalog);
  return sector;
}

TEST(VolumeDescriptor, ReadsEachTypesFields) {
  // One byte short of a sector is refused as a whole, with no partly filled descriptor. The later
  // calls pass full sectors, which is why they dereference the result directly.
  EXPECT_FALSE(ParseVolumeDescriptor(Bytes(2047, 0)).has_value());

  const VolumeDescriptor primary = *ParseVolumeDescriptor(Primary(0x12345, 4096));
  EXPECT_TRUE(primary.Is(iso9660::kPrimaryDescriptor));
  EXPECT_EQ(primary.version, 1);
  ASSERT_TRUE(primary.root.has_value());
  EXPECT_EQ(primary.root->extent, 0x12345u);
  EXPECT_EQ(primary.root->data_length, 4096u);
  EXPECT_TRUE(primary.root->IsDirectory());
  // Offsets count from the start of the sector, not of the record, so the identifier is found at
  // 156 + 33 = 189.
  EXPECT_EQ(primary.root->offset, 156u);
  EXPECT_EQ(primary.root->identifier_offset, 156u + 33);
  EXPECT_EQ(primary.root->identifier, Bytes{0});
  EXPECT_EQ(primary.joliet_level, 0);

  Bytes bad_root = Primary();
  // Byte 156 is the root record's length, normally 34. A bad value costs the descriptor its root
  // but the descriptor itself is still returned.
  bad_root[156] = 20;  // shorter than a record
  EXPECT_FALSE(ParseVolumeDescriptor(bad_root)->root.has_value());

  // Four different bytes in the sector number make a swapped byte order show up in the comparison
  // below.
  const VolumeDescriptor boot = *ParseVolumeDescriptor(ElToritoBootRecord(0x01020304));
  EXPECT_TRUE(boot.Is(iso9660::kBootRecord));
  EXPECT_TRUE(boot.IsElToritoBootRecord());
  EXPECT_EQ(boot.catalog_sector, 0x01020304u);
  EXPECT_FALSE(boot.root.has_value());

  Bytes other_boot = ElToritoBootRecord(20);
  // Byte 7 is the first byte of the boot system identifier and byte 38 the last of its 32, so the
  // two changes here check that the whole field is compared, not just the text at its start.
  other_boot[7] = 'e';  // the identifier in another case is another system's
  EXPECT_FALSE(ParseVolumeDescriptor(other_boot)->IsElToritoBootRecord());
  Bytes trailing = ElToritoBootRecord(20);
  trailing[38] = ' ';  // padded with spaces instead of zeros
  EXPECT_FALSE(ParseVolumeDescriptor(trailing)->IsElToritoBootRecord());

  const VolumeDescriptor terminator = *ParseVolumeDescriptor(Terminator());
  EXPECT_TRUE(terminator.Is(iso9660::kSetTerminator));
  EXPECT_FALSE(terminator.root.has_value());

  // The type byte is still the primary one. Is() must look at the standard identifier as well, so
  // a sector that merely begins with the right number does not pass for a descriptor.
  const VolumeDescriptor other = *ParseVolumeDescriptor(Descriptor(iso9660::kPrimaryDescriptor, "CD002"));
  EXPECT_FALSE(other.standard_identifier);
  EXPECT_FALSE(other.Is(iso9660::kPrimaryDescriptor));
}

TEST(VolumeDescriptor, JolietLevelFromTheEscapeSequences) {
  struct Case {
    const char* escapes;
    int level;
  };
  for (const Case& c :
       {Case{"%/@", 1}, Case{"%/C", 2}, Case{"%/E", 3}, Case{"%/F", 0}, Case{"%/e", 0}, Case{"/%E", 0}, Case{"", 0}}) {
    // The last character decides the level: '@' is 1, 'C' is 2 and 'E' is 3. Case and order count,
    // so "%/e" and "/%E" give 0, as does a field left all zero by the empty string.
    EXPECT_EQ(ParseVolumeDescriptor(Joliet(c.escapes))->joliet_level, c.level) << c.escapes;
  }
  // Only a supplementary descriptor is Joliet's.
  Bytes primary = Primary();
  Put(primary, 88, Text("%/E"));
  EXPECT_EQ(ParseVolumeDescriptor(primary)->joliet_level, 0);
}

// A root directory as xorriso and genisoimage lay it out: "." and "..",
// then the files in order, in two sectors; the first sector ends in zeros
// where the next record would not fit.
TEST(DirectoryRecords, WalksTheRecordsOfEverySector) {
  // The buffer starts as zeros, so whatever the records below do not cover reads as a length byte
  // of 0, both in the gap of the first sector and after the last record of the second.
  Bytes directory(2 * iso9660::kSectorSize, 0);
  std::size_t at = 0;
  std::vector<std::size_t> offsets;
  // Notes each record's offset before moving on, for the comparison below. It captures at by
  // reference, so setting at by hand later moves where the next record goes.
  auto add = [&](const Bytes& record) {
    offsets.push_back(at);
    Put(directory, at, record);
    at += record.size();
  };
  add(Record(Bytes{0}, 20, 4096, iso9660::kDirectoryFlag, 102));
  add(Record(Bytes{1}, 20, 4096, iso9660::kDirectoryFlag, 102));
  add(Record(Text("BOOTCAT.BIN;1"), 23, 2048, 0, 120));
  add(Record(Text("OSBOOT.IMG;1"), 24, 1474560, 0, 120));
  // Fill the sector to within 40 bytes of its end with one record a time,
  // then leave the rest zero.
  while (at + 255 < iso9660::kSectorSize - 40) add(Record(Text("FILLER.TXT;1"), 30, 1, 0, 255 - 46));
  // The four records above end at byte 604 and five fillers of 255 bytes take that to 1879; a
  // sixth would pass the loop's limit. The 169 zero bytes left must send the walk on to the next
  // sector, not end it.
  const std::size_t first_in_second = iso9660::kSectorSize;
  at = first_in_second;
  add(Record(Text("ZZZ.TXT;1"), 40, 7));
  // "ZZZ.TXT;1" takes 42 bytes, so the last record starts at 2048 + 42 = 2090.
  const std::size_t last = at;
  add(Record(Text("EFIBOOT.IMG;1"), 41, 2949120));

  const DirectoryRecords result = ParseDirectoryRecords(directory);
  EXPECT_EQ(result.problem, "");
  // An assertion rather than an expectation, because the loop and the indexing below would read
  // past the end of a shorter list.
  ASSERT_EQ(result.records.size(), offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(result.records[i].offset, offsets[i]) << i;
    EXPECT_EQ(result.records[i].identifier_offset, offsets[i] + 33) << i;
  }
  // The identifiers of the first two records are the single bytes 0 and 1, which RecordName turns
  // into the familiar dots.
  EXPECT_EQ(RecordName(result.records[0]), ".");
  EXPECT_EQ(RecordName(result.records[1]), "..");
  EXPECT_EQ(RecordName(result.records[2]), "BOOTCAT.BIN");
  EXPECT_EQ(result.records[2].extent, 23u);
  EXPECT_EQ(result.records[3].data_length, 1474560u);
  // The parsed identifier keeps the bytes as stored, version suffix included; dropping ";1" is
  // left to RecordName.
  EXPECT_EQ(result.records[3].identifier, Text("OSBOOT.IMG;1"));
  EXPECT_FALSE(result.records[3].IsDirectory());
  EXPECT_EQ(result.records.back().offset, last);
  EXPECT_EQ(RecordName(result.records.back()), "EFIBOOT.IMG");
  EXPECT_EQ(result.records.back().extent, 41u);
}

// Records of 240 and 128 bytes fill a sector to its last byte; the next
// sector's first record follows.
TEST(DirectoryRecords, ARecordMayEndExactlyAtTheSectorsEnd) {
  Bytes directory(2 * iso9660::kSectorSize, 0);
  std::size_t at = 0;
  for (std::size_t length : {240, 240, 240, 240, 240, 240, 240, 240, 128}) {
    // "A;1" alone makes a record of 36 bytes, so system use of length - 36 brings it to the wanted
    // length, for example 204 bytes for 240.
    Put(directory, at, Record(Text("A;1"), 1, 1, 0, length - 36));
    at += length;
  }
  // Eight times 240 plus 128 is 2048. With no zero byte left in the sector, the walk has to notice
  // the boundary from the offset alone.
  ASSERT_EQ(at, iso9660::kSectorSize);
  Put(directory, at, Record(Text("B;1"), 2, 2));
  const DirectoryRecords result = ParseDirectoryRecords(directory);
  EXPECT_EQ(result.problem, "");
  ASSERT_EQ(result.records.size(), 10u);
  EXPECT_EQ(result.records[8].offset, iso9660::kSectorSize - 128);
  EXPECT_EQ(result.records[9].offset, iso9660::kSectorSize);
  EXPECT_EQ(RecordName(result.records[9]), "B");
}

// One bad record and the exact message it must produce. The offset must be a multiple of 34 and at
// least 34, because the test fills the space before it with 34-byte records and looks at the last
// of them.
struct MalformedCase {
  const char* label;
  std::size_t at;
  Bytes record;
  std::string problem;
};

// GoogleTest finds this overload by the argument's type and prints the label in its messages
// instead of a dump of the bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }
class MalformedRecords : public ::testing::TestWithParam<MalformedCase> {};

// Good records of 34 bytes from 0 up to the malformed one: they stay, the
// walk stops with the problem.
TEST_P(MalformedRecords, StopTheWalkWithTheRecordsBeforeThem) {
  const MalformedCase& c = GetParam();
  Bytes directory(2 * iso9660::kSectorSize, 0);
  // Guards the table: with any other offset the last good record would overlap the malformed one,
  // and the test would check something else.
  ASSERT_EQ(c.at % 34, 0u);
  // A one-byte identifier gives a record of exactly 34 bytes, the shortest possible, without
  // padding.
  for (std::size_t at = 0; at < c.at; at += 34) Put(directory, at, Record(Bytes{'F'}, 20, 2048));
  // Written last, over zeros. The buffer is two sectors long, so a record that crosses the end of
  // the first one still fits in it.
  Put(directory, c.at, c.record);
  const DirectoryRecords result = ParseDirectoryRecords(directory);
  EXPECT_EQ(result.problem, c.problem);
  // The malformed record is not in the list, and nothing is taken from behind it: offset 2006
  // gives 2006 / 34 = 59 records.
  ASSERT_EQ(result.records.size(), c.at / 34);
  EXPECT_EQ(result.records.back().offset, c.at - 34);
}

// Changes the length byte of a copy and leaves the size of the vector alone, so the record's claim
// and its real bytes disagree.
Bytes WithLength(Bytes record, std::uint8_t length) {
  record[0] = length;
  return record;
}
// Byte 32 is the identifier's length. The record's own length stays as it was, so only the
// relation between the two is broken.
Bytes WithIdentifierLength(Bytes record, std::uint8_t length) {
  record[32] = length;
  return record;
}

// The numbers sit next to the limits. A length of 33 is one less than the fixed part plus a
// one-byte identifier. At 2006 the sector has 42 bytes left for a record of 56. A record of 36
// bytes has room for 3 identifier bytes, so 4 is one too many, and 0 is refused too.
INSTANTIATE_TEST_SUITE_P(
    Records, MalformedRecords,
    ::testing::Values(
        MalformedCase{"LengthUnder34", 34, WithLength(Record(Text("X;1"), 1, 1), 33),
                      "the directory record at byte 34 gives a length of 33, less than 34"},
        MalformedCase{"LengthOne", 34, Bytes{1}, "the directory record at byte 34 gives a length of 1, less than 34"},
        MalformedCase{"CrossesTheSectorsEnd", 34 * 59, Record(Text("CROSSES.TXT;1"), 1, 1, 0, 10),
                      "the directory record at byte 2006 (56 bytes) reaches past the end of its sector "
                      "at byte 2048"},
        MalformedCase{"IdentifierLongerThanTheRecord", 34, WithIdentifierLength(Record(Text("X;1"), 1, 1), 4),
                      "the directory record at byte 34 (36 bytes) has an identifier of 4 bytes, which "
                      "it cannot hold"},
        MalformedCase{"NoIdentifier", 34, WithIdentifierLength(Record(Text("X;1"), 1, 1), 0),
                      "the directory record at byte 34 (36 bytes) has an identifier of 0 bytes, which "
                      "it cannot hold"}),
    LabelOf<MalformedCase>);

// Only a ";1" at the very end is dropped, and only once: "A;1;1" becomes "A;1", ";2" stays, and
// ";1" alone leaves an empty name. Bytes 0 and 1 are special as whole identifiers, while byte 2
// comes through unchanged.
TEST(DirectoryRecords, NamesAsPrepareIsoListsThem) {
  struct Case {
    Bytes identifier;
    std::string name;
  };
  for (const Case& c : {Case{Bytes{0}, "."}, Case{Bytes{1}, ".."}, Case{Bytes{2}, "\x02"},
                        Case{Text("OSBOOT.IMG;1"), "OSBOOT.IMG"}, Case{Text("README;2"), "README;2"},
                        Case{Text("A;1;1"), "A;1"}, Case{Text(";1"), ""}, Case{Text("NOVERSION"), "NOVERSION"}}) {
    const Bytes record = Record(c.identifier, 1, 1);
    EXPECT_EQ(RecordName(*ParseDirectoryRecord(record, 0)), c.name);
  }
}

// The validation entry for a platform: header 01h, the ID, and the
// checksum that makes the sixteen words add up to 0.
Bytes ValidationEntry(std::uint8_t platform = iso9660::kPlatformX86, std::string_view id = "") {
  Bytes entry(iso9660::kCatalogEntrySize, 0);
  entry[0] = 1;
  entry[1] = platform;
  // The ID starts at byte 4 and has 24 bytes before the checksum at 28; a longer one would run
  // into the fields behind it.
  Put(entry, 4, Text(id));
  entry[30] = 0x55;
  entry[31] = 0xAA;
  // The sum wraps at 16 bits. The key bytes are already set and the checksum field is still zero,
  // so the sum covers everything except the checksum.
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < iso9660::kCatalogEntrySize; i += 2)
    sum = static_cast<std::uint16_t>(sum + ReadLittle16(entry, i));
  // The checksum is what is missing to 0x10000. For the x86 platform with no ID the words are
  // 0x0001 and 0xAA55, the sum is 0xAA56 and the checksum 0x55AA. A sum of 0 would give 0 through
  // the cast.
  Put16(entry, 28, static_cast<std::uint16_t>(0x10000 - sum));
  return entry;
}

// Builds a default or a section entry, which share these positions: segment at 2, system type at
// 4, count at 6, start sector at 8, criteria type at 12. The argument order differs from the byte
// order, with count and rba before segment and system.
Bytes Entry(std::uint8_t indicator, std::uint8_t media, std::uint16_t count, std::uint32_t rba,
            std::uint16_t segment = 0, std::uint8_t system = 0, std::uint8_t criteria = 0) {
  Bytes entry(iso9660::kCatalogEntrySize, 0);
  entry[0] = indicator;
  // In a section entry this byte can also carry the kExtensionFollows flag, which the extension
  // tests pass in as the media argument.
  entry[1] = media;
  Put16(entry, 2, segment);
  entry[4] = system;
  Put16(entry, 6, count);
  Put32(entry, 8, rba);
  entry[12] = criteria;
  return entry;
}

Bytes Header(std::uint8_t indicator, std::uint8_t platform, std::uint16_t entries) {
  Bytes header(iso9660::kCatalogEntrySize, 0);
  header[0] = indicator;
  header[1] = platform;
  // The count covers the section's entries but not the extension entries between them, as the
  // extension test shows.
  Put16(header, 2, entries);
  return header;
}

// Lays the entries one behind the other and leaves the rest of the sector zero. A missing default
// entry therefore reads as not bootable. The entries must fit in 64 places of 32 bytes, since Put
// does not check.
Bytes Catalog(const std::vector<Bytes>& entries) {
  Bytes sector(iso9660::kSectorSize, 0);
  std::size_t at = 0;
  for (const Bytes& entry : entries) {
    Put(sector, at, entry);
    at += entry.size();
  }
  return sector;
}

// prepare-iso's catalog: the validation entry's bytes as the script writes
// them, the default entry left zero for telvaro, with --efi one final
// section for the EFI platform.
TEST(BootCatalog, PrepareIsosCatalogs) {
  Bytes validation(iso9660::kCatalogEntrySize, 0);
  validation[0] = 1;
  // These four bytes are the checksum 0x55AA and the key word 0xAA55, both little-endian. With the
  // leading word 0x0001 they add up to 0x10000, which is 0 in 16 bits.
  Put(validation, 28, Bytes{0xAA, 0x55, 0x55, 0xAA});

  const BootCatalog plain = ParseBootCatalog(Catalog({validation}));
  EXPECT_EQ(plain.problem, "");
  EXPECT_EQ(plain.validation.platform, iso9660::kPlatformX86);
  EXPECT_EQ(plain.validation.checksum, 0x55AA);
  EXPECT_EQ(plain.validation.word_sum, 0);
  EXPECT_FALSE(plain.default_entry.IsBootable());
  // The zero at byte 64 means that there are no sections, and it is no error here. After a section
  // header that is not final, the same zero is reported as a problem.
  EXPECT_TRUE(plain.sections.empty());

  const BootCatalog efi = ParseBootCatalog(
      Catalog({validation, Bytes(32, 0), Header(iso9660::kFinalSectionHeader, iso9660::kPlatformEfi, 1),
               Entry(0x88, 0, 2880, 25)}));
  EXPECT_EQ(efi.problem, "");
  ASSERT_EQ(efi.sections.size(), 1u);
  const CatalogSection& section = efi.sections[0];
  // Entries are 32 bytes, so behind the validation and default entries the first header stands at
  // 64 and its first entry at 96.
  EXPECT_EQ(section.offset, 64u);
  EXPECT_TRUE(section.IsFinal());
  EXPECT_EQ(section.platform, iso9660::kPlatformEfi);
  ASSERT_EQ(section.entries.size(), 1u);
  EXPECT_EQ(section.entries[0].offset, 96u);
  EXPECT_TRUE(section.entries[0].IsBootable());
  EXPECT_EQ(section.entries[0].media_type, 0);
  EXPECT_EQ(section.entries[0].sector_count, 2880);
  EXPECT_EQ(section.entries[0].load_rba, 25u);
}

// The default entry telvaro writes, and a catalog with a BIOS section and
// an EFI section, each entry with its fields.
TEST(BootCatalog, EntriesAndSections) {
  // The seven entries stand at 0, 32, 64, 96, 128, 160 and 192. The first section counts two
  // entries, so the second header must be found at 160.
  const BootCatalog catalog = ParseBootCatalog(Catalog({
      ValidationEntry(iso9660::kPlatformX86, "TELVARO"),
      Entry(0x88, 2, 1, 24, 0x07C0, 0),
      Header(iso9660::kSectionHeader, iso9660::kPlatformX86, 2),
      Entry(0x88, 4, 1, 30, 0, 0x0C, 1),
      Entry(0x00, 0, 4, 31),
      Header(iso9660::kFinalSectionHeader, iso9660::kPlatformEfi, 1),
      Entry(0x88, 0, 65535, 0x00ABCDEF),
  }));
  EXPECT_EQ(catalog.problem, "");
  EXPECT_EQ(catalog.validation.id[0], 'T');
  EXPECT_EQ(catalog.default_entry.offset, 32u);
  EXPECT_EQ(catalog.default_entry.media_type, 2);
  EXPECT_EQ(catalog.default_entry.load_segment, 0x07C0);
  EXPECT_EQ(catalog.default_entry.sector_count, 1);
  EXPECT_EQ(catalog.default_entry.load_rba, 24u);
  ASSERT_EQ(catalog.sections.size(), 2u);
  EXPECT_FALSE(catalog.sections[0].IsFinal());
  ASSERT_EQ(catalog.sections[0].entries.size(), 2u);
  EXPECT_EQ(catalog.sections[0].entries[0].system_type, 0x0C);
  EXPECT_EQ(catalog.sections[0].entries[0].selection_criteria_type, 1);
  EXPECT_FALSE(catalog.sections[0].entries[1].IsBootable());
  EXPECT_EQ(catalog.sections[1].offset, 160u);
  // 65535 is the largest count the 16-bit field holds; it must come back unsigned and whole.
  EXPECT_EQ(catalog.sections[1].entries[0].sector_count, 65535);
  EXPECT_EQ(catalog.sections[1].entries[0].load_rba, 0x00ABCDEFu);
}

TEST(BootCatalog, ExtensionEntriesBelongToTheirSectionEntry) {
  Bytes extension(iso9660::kCatalogEntrySize, 0);
  extension[0] = iso9660::kExtensionEntry;
  // Copied before the flag is set on the first one, so the chain is marked as going on after the
  // first extension and as ending at the second.
  Bytes last_extension = extension;
  extension[1] = iso9660::kExtensionFollows;
  const BootCatalog catalog = ParseBootCatalog(Catalog({
      ValidationEntry(),
      Bytes(32, 0),
      Header(iso9660::kFinalSectionHeader, iso9660::kPlatformEfi, 2),
      Entry(0x88, iso9660::kExtensionFollows, 4, 30),
      extension,
      last_extension,
      Entry(0x88, 0, 4, 31),
  }));
  EXPECT_EQ(catalog.problem, "");
  ASSERT_EQ(catalog.sections.size(), 1u);
  ASSERT_EQ(catalog.sections[0].entries.size(), 2u);
  // The entry at 96 is followed by extensions at 128 and 160. They are counted on that entry and
  // skipped, so the section's second entry is the one at 192; without the skip an extension would
  // be taken for it.
  EXPECT_EQ(catalog.sections[0].entries[0].extension_entries, 2);
  EXPECT_EQ(catalog.sections[0].entries[1].offset, 192u);
  EXPECT_EQ(catalog.sections[0].entries[1].load_rba, 31u);
}

// A whole catalog and the exact problem expected from it. The sector may be short on purpose, as
// in the first case.
struct CatalogCase {
  const char* label;
  Bytes sector;
  std::string problem;
};

void PrintTo(const CatalogCase& c, std::ostream* os) { *os << c.label; }
class BadCatalogs : public ::testing::TestWithParam<CatalogCase> {};

// Compares the message word for word, so a change to the parser's wording or to the number format
// has to be made in the table as well.
TEST_P(BadCatalogs, SayWhatIsWrong) { EXPECT_EQ(ParseBootCatalog(GetParam().sector).problem, GetParam().problem); }

// Works on a copy and does not recompute the checksum. That is what the checksum cases need, and
// calls can be nested to change several bytes.
Bytes Changed(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// Some cases break two rules, and the expected message fixes the order of the checks: a wrong
// first byte or key also spoils the sum, yet is reported ahead of it. Clearing the low checksum
// byte leaves 0xAA56 + 0x5500 = 0xFF56, and an 'X' in a zero ID byte adds 0x58. Behind the header
// at 64 there is room for (2048 - 96) / 32 = 61 entries, so 62 is the first count that fails.
INSTANTIATE_TEST_SUITE_P(
    Catalogs, BadCatalogs,
    ::testing::Values(
        CatalogCase{"ShorterThanASector", Bytes(2047, 0), "the boot catalog is 2047 bytes, less than a sector (2048)"},
        CatalogCase{
            "Zeros", Bytes(iso9660::kSectorSize, 0), "the boot catalog's validation entry begins with 00h, not 01h"},
        CatalogCase{"HeaderId91h", Catalog({Changed(ValidationEntry(), 0, 0x91)}),
                    "the boot catalog's validation entry begins with 91h, not 01h"},
        CatalogCase{"KeyAA55", Catalog({Changed(Changed(ValidationEntry(), 30, 0xAA), 31, 0x55)}),
                    "the boot catalog's validation entry does not end in the key bytes 55 AA"},
        CatalogCase{"ChecksumOff", Catalog({Changed(ValidationEntry(), 28, 0x00)}),
                    "the 16 words of the boot catalog's validation entry add up to FF56h, not 0"},
        CatalogCase{"IdChangedAfterTheChecksum", Catalog({Changed(ValidationEntry(iso9660::kPlatformEfi), 4, 'X')}),
                    "the 16 words of the boot catalog's validation entry add up to 0058h, not 0"},
        CatalogCase{"DefaultEntryIndicator42h", Catalog({ValidationEntry(), Entry(0x42, 2, 1, 24)}),
                    "the boot catalog's default entry at byte 32 begins with 42h, neither 88h (bootable) nor 00h "
                    "(not bootable)"},
        CatalogCase{"SectionEntryIndicator",
                    Catalog({ValidationEntry(), Bytes(32, 0),
                             Header(iso9660::kFinalSectionHeader, iso9660::kPlatformEfi, 1), Entry(0x89, 0, 4, 30)}),
                    "the boot catalog's section entry at byte 96 begins with 89h, neither 88h (bootable) nor 00h "
                    "(not bootable)"},
        CatalogCase{"NoHeaderAfterASectionThatIsNotTheLast",
                    Catalog({ValidationEntry(), Bytes(32, 0), Header(iso9660::kSectionHeader, iso9660::kPlatformX86, 1),
                             Entry(0x88, 0, 4, 30)}),
                    "byte 128 of the boot catalog holds 00h where a section header (90h or 91h) must stand"},
        CatalogCase{
            "MoreEntriesThanTheSectorHolds",
            Catalog({ValidationEntry(), Bytes(32, 0), Header(iso9660::kFinalSectionHeader, iso9660::kPlatformEfi, 62)}),
            "the section at byte 64 of the boot catalog counts 62 entries, more than its sector holds"},
        CatalogCase{
            "MissingExtensionEntry",
            Catalog({ValidationEntry(), Bytes(32, 0), Header(iso9660::kFinalSectionHeader, iso9660::kPlatformEfi, 1),
                     Entry(0x88, iso9660::kExtensionFollows, 4, 30)}),
            "the section entry at byte 96 of the boot catalog announces an extension entry (44h) that does "
            "not follow"}),
    LabelOf<CatalogCase>);

// Sections that fill the sector to its end, the last header not final.
TEST(BootCatalog, SectorEndingBeforeTheFinalHeader) {
  // The sector has 2048 / 32 = 64 places, so 62 empty sections follow these two entries. Each
  // header is valid by itself; what is missing is a final one before the sector ends.
  std::vector<Bytes> entries{ValidationEntry(), Bytes(32, 0)};
  while (entries.size() < iso9660::kSectorSize / iso9660::kCatalogEntrySize)
    entries.push_back(Header(iso9660::kSectionHeader, iso9660::kPlatformX86, 0));
  EXPECT_EQ(ParseBootCatalog(Catalog(entries)).problem,
            "the boot catalog's sector ends before its final section header (91h)");
  // 61 entries (not bootable, all zero) behind the header at 64 fill the
  // sector exactly.
  const BootCatalog full = ParseBootCatalog(
      Catalog({ValidationEntry(), Bytes(32, 0), Header(iso9660::kFinalSectionHeader, iso9660::kPlatformEfi, 61)}));
  // Counts up to the last place are accepted, the counterpart of the case with 62 entries in the
  // table above.
  EXPECT_EQ(full.problem, "");
  ASSERT_EQ(full.sections.size(), 1u);
  // The last entry starts at 96 + 60 * 32 = 2016 and ends with the sector.
  EXPECT_EQ(full.sections[0].entries.back().offset, iso9660::kSectorSize - iso9660::kCatalogEntrySize);
}

}  // namespace
}  // namespace telvaro::iso9660
