// SPDX-License-Identifier: MIT
// FAT volumes built in memory, FAT12 (a 1.44 MB floppy's layout), FAT16 and
// FAT32 (clusters above 65535): the boot sector's checks and the type the
// cluster count decides, the FAT entries' packing, directory entries with
// short and long names, the lookup of /EFI/BOOT/BOOTX64.EFI, and a file's
// bytes read along its chain; broken chains, loops and failed reads with
// the line that says so.
#include "formats/fat_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/little_endian.h"
#include "support/fat_builder.h"
#include "support/printing.h"

namespace telvaro::fat {
namespace {

using Path = std::vector<std::string_view>;

// Builds small FAT volumes in memory, damages some of them on purpose, and checks what the reader
// makes of each. The tests climb in layers: the boot sector gives the geometry, FAT entries and
// directory entries are decoded from plain bytes, FindPath and FindFile combine both to walk a
// path, and ReadFileBytes follows the chain of the file found. PutBootTree lays out the same
// folders and boot file for the later layers, and the refusal tables change one thing in that tree
// before looking it up. Results carry a problem text, empty on success, which is compared word for
// word, so rewording a message means changing its row here.
const Path kBootFile{"EFI", "BOOT", "BOOTX64.EFI"};

// ---------------------------------------------------------------------------
// The boot sector.

struct BootSectorCase {
  const char* label;
  // The whole sector image; most rows take one from BootSectorOf and patch it with With or With16.
  Bytes sector;
  // Empty for a sector that must be accepted; otherwise the exact message expected.
  std::string problem;
  // The defaults let refusal rows end after the message, as type and cluster count are not
  // compared for them.
  FatType type = FatType::kFat12;
  std::uint32_t cluster_count = 0;
};

// Shows the label when a row fails, in place of a dump of the sector's bytes.
void PrintTo(const BootSectorCase& c, std::ostream* os) { *os << c.label; }
class BootSectors : public ::testing::TestWithParam<BootSectorCase> {};

TEST_P(BootSectors, GiveTheTypeOrSayWhatIsWrong) {
  const BootSectorCase& c = GetParam();
  const BootSector volume = ParseBootSector(c.sector);
  EXPECT_EQ(volume.problem, c.problem);
  // Type and count are only compared where the sector is expected to parse; a refused sector
  // promises nothing but its message.
  if (c.problem.empty()) {
    EXPECT_EQ(volume.type, c.type);
    EXPECT_EQ(volume.cluster_count, c.cluster_count);
  }
}

// Takes the bytes by value, so the caller's sector is left as it was and calls can be nested. The
// offset must lie inside the sector, because operator[] checks nothing.
Bytes With(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}
Bytes With16(Bytes bytes, std::size_t at, std::uint16_t value) {
  // first<2>() turns the open-ended span into one of fixed size two, the form in which these tests
  // hand bytes to WriteLittle16.
  WriteLittle16(std::span(bytes).subspan(at).first<2>(), value);
  return bytes;
}

// A geometry whose clusters of one sector number exactly `clusters`: one
// reserved sector, one FAT of `fat` sectors, no root directory region.
Geometry Counted(std::uint32_t clusters, std::uint32_t fat, bool fat32) {
  // The total is the sum of the parts, so that nothing is left over: Counted(4085, 16, false) has
  // 1 + 16 + 4085 = 4102 sectors, and taking off the 17 in front leaves 4085 clusters.
  return Geometry{512, 1, 1, 1, 0, 1 + fat + clusters, fat, fat32};
}

// The FAT sizes are chosen to hold two entries more than there are clusters, since numbering
// starts at 2. At 4084 clusters FAT12 needs 4086 * 1.5 = 6129 bytes, which is 12 sectors; at 4085
// FAT16 needs 4087 * 2 = 8174 bytes, 16 sectors. In the 4 KiB row 128 root entries of 32 bytes
// fill one sector, which is the last 1 subtracted.
INSTANTIATE_TEST_SUITE_P(
    Geometries, BootSectors,
    ::testing::Values(
        BootSectorCase{"Floppy144", BootSectorOf(kFloppy), "", FatType::kFat12, 2847},
        BootSectorCase{"Fat16", BootSectorOf(kFat16), "", FatType::kFat16, 9971},
        BootSectorCase{"Fat32", BootSectorOf(kFat32), "", FatType::kFat32, 70000},
        // The cluster count decides the type, at 4085 and 65525.
        BootSectorCase{"Fat12At4084Clusters", BootSectorOf(Counted(4084, 12, false)), "", FatType::kFat12, 4084},
        BootSectorCase{"Fat16At4085Clusters", BootSectorOf(Counted(4085, 16, false)), "", FatType::kFat16, 4085},
        BootSectorCase{"Fat16At65524Clusters", BootSectorOf(Counted(65524, 256, false)), "", FatType::kFat16, 65524},
        BootSectorCase{"Fat32At65525Clusters", BootSectorOf(Counted(65525, 513, true)), "", FatType::kFat32, 65525},
        // The 16-bit total of sectors wins over the 32-bit one.
        BootSectorCase{"SixteenBitTotalFirst",
                       [] {
                         Bytes s = BootSectorOf(kFloppy);
                         // Byte 32 holds the 32-bit total. The 2880 in the 16-bit field stays, so
                         // the count must still be 2880 - 33 = 2847.
                         WriteLittle32(std::span(s).subspan<32, 4>(), 1000000);
                         return s;
                       }(),
                       "", FatType::kFat12, 2847},
        BootSectorCase{"FourKiBSectors", BootSectorOf({4096, 1, 1, 2, 128, 10000, 5, false}), "", FatType::kFat16,
                       10000 - 1 - 10 - 1}),
    LabelOf<BootSectorCase>);

// Each row fails at one check, and the message tells which. "MoreBeforeTheDataThanTheVolume" has
// 33 sectors in front of the data but only 20 in all, where an unsigned subtraction would wrap to
// a huge count. "LessThanAClusterLeft" leaves 40 - 33 = 7 sectors for clusters of 8. "FatTooSmall"
// has 4096 bytes of FAT, while 2849 clusters and the two reserved entries need 4277.
INSTANTIATE_TEST_SUITE_P(
    Refusals, BootSectors,
    ::testing::Values(
        BootSectorCase{"ShortImage", Bytes(511, 0), "no FAT boot sector (only 511 bytes)"},
        BootSectorCase{"NoSignature", With(BootSectorOf(kFloppy), 511, 0), "no FAT boot sector (no 55 AA at byte 510)"},
        BootSectorCase{"IsoSystemArea", Bytes(512, 0), "no FAT boot sector (no 55 AA at byte 510)"},
        BootSectorCase{"MbrWithoutBpb",
                       [] {
                         Bytes s(512, 0);
                         // With the signature in place the sector passes that check and is refused
                         // for its zero bytes per sector, which is what tells a partition table
                         // from a FAT volume here.
                         s[510] = 0x55;
                         s[511] = 0xAA;
                         // The type byte of the first entry in the partition table, which starts
                         // at byte 446.
                         s[446 + 4] = 0x0C;
                         return s;
                       }(),
                       "no FAT boot sector (0 bytes per sector, not 512, 1024, 2048 or 4096)"},
        BootSectorCase{"256BytesPerSector", With16(BootSectorOf(kFloppy), 11, 256),
                       "no FAT boot sector (256 bytes per sector, not 512, 1024, 2048 or 4096)"},
        BootSectorCase{"ThreeSectorsPerCluster", With(BootSectorOf(kFloppy), 13, 3),
                       "no FAT boot sector (3 sectors per cluster, not 1, 2, 4, 8, 16, 32, 64 or 128)"},
        BootSectorCase{"NoSectorsPerCluster", With(BootSectorOf(kFloppy), 13, 0),
                       "no FAT boot sector (0 sectors per cluster, not 1, 2, 4, 8, 16, 32, 64 or 128)"},
        BootSectorCase{
            "NoReservedSectors", With16(BootSectorOf(kFloppy), 14, 0), "no FAT boot sector (no reserved sectors)"},
        BootSectorCase{"NoFat", With(BootSectorOf(kFloppy), 16, 0), "no FAT boot sector (no FAT)"},
        BootSectorCase{"NoSectors", With16(BootSectorOf(kFloppy), 19, 0), "no FAT boot sector (a total of 0 sectors)"},
        BootSectorCase{"NoSectorsPerFat", BootSectorOf({512, 1, 1, 2, 224, 2880, 0, true}),
                       "no FAT boot sector (0 sectors per FAT)"},
        BootSectorCase{"NoRoomForClusters", BootSectorOf({512, 1, 1, 2, 224, 33, 9, false}),
                       "its reserved sectors, FATs and root directory (33 sectors) leave no cluster within its 33 "
                       "sectors"},
        BootSectorCase{"MoreBeforeTheDataThanTheVolume", BootSectorOf({512, 1, 1, 2, 224, 20, 9, false}),
                       "its reserved sectors, FATs and root directory (33 sectors) leave no cluster within its 20 "
                       "sectors"},
        BootSectorCase{"LessThanAClusterLeft", BootSectorOf({512, 8, 1, 2, 224, 40, 9, false}),
                       "its reserved sectors, FATs and root directory (33 sectors) leave no cluster within its 40 "
                       "sectors"},
        BootSectorCase{"FatTooSmall", BootSectorOf({512, 1, 1, 2, 224, 2880, 8, false}),
                       "its FATs of 8 sectors are too small for its 2849 FAT12 clusters"},
        BootSectorCase{"Fat32FatTooSmall", BootSectorOf(Counted(65525, 511, true)),
                       "its FATs of 511 sectors are too small for its 65525 FAT32 clusters"},
        BootSectorCase{"Fat32CountWithARootRegion", BootSectorOf({512, 1, 1, 1, 16, 1 + 513 + 1 + 70000, 513, true}),
                       "it is FAT32 by its 70000 clusters, but its boot sector is laid out for FAT12 or FAT16"},
        BootSectorCase{"Fat32CountWithSixteenBitFatSize", BootSectorOf({512, 1, 1, 1, 0, 1 + 600 + 70000, 600, false}),
                       "it is FAT32 by its 70000 clusters, but its boot sector is laid out for FAT12 or FAT16"},
        BootSectorCase{"ActiveFatBeyondTheCount", With16(BootSectorOf(kFat32), 40, 0x0082),
                       "its boot sector names FAT 2 as the one in use, of 2 FATs counted from 0"}),
    LabelOf<BootSectorCase>);

// The offsets follow from the geometry: 224 root entries of 32 bytes are 14 sectors, the root
// region starts behind 1 + 2 * 9 = 19 sectors, and cluster 2 behind 19 + 14 = 33. Clusters are
// numbered from 2, so the last of 2847 is 2848.
TEST(BootSector, LayoutOfEachType) {
  const BootSector floppy = ParseBootSector(BootSectorOf(kFloppy));
  EXPECT_EQ(floppy.root_directory_sectors, 14u);
  EXPECT_EQ(floppy.FatOffset(), 512u);
  EXPECT_EQ(floppy.RootDirectoryOffset(), 19u * 512);
  EXPECT_EQ(floppy.ClusterOffset(2), 33u * 512);
  EXPECT_EQ(floppy.ClusterSize(), 512u);
  EXPECT_EQ(floppy.LastCluster(), 2848u);

  // The 5 is the cluster where the root directory starts, which FAT32 names in its boot sector
  // because it has no root region.
  const BootSector fat32 = ParseBootSector(BootSectorOf(kFat32, 5));
  EXPECT_EQ(fat32.root_directory_sectors, 0u);
  EXPECT_EQ(fat32.root_cluster, 5u);
  EXPECT_EQ(fat32.total_sectors, kFat32.total_sectors);
  EXPECT_EQ(fat32.sectors_per_fat, 600u);
  // Cluster 0x10005 is the 0x10003rd behind cluster 2, after 32 reserved sectors and two FATs of
  // 600. A cluster number cut to 16 bits would give another offset.
  EXPECT_EQ(fat32.ClusterOffset(0x10005), (32u + 1200u + 0x10003u) * 512);
  // With FAT32's flags naming FAT 1 alone, that FAT is read.
  const BootSector second = ParseBootSector(With16(BootSectorOf(kFat32), 40, 0x0081));
  EXPECT_EQ(second.problem, "");
  EXPECT_EQ(second.active_fat, 1);
  // The second FAT starts one FAT length behind the reserved sectors.
  EXPECT_EQ(second.FatOffset(), (32u + 600u) * 512);
  // Without bit 7 the FATs are mirrors and the first is read.
  EXPECT_EQ(ParseBootSector(With16(BootSectorOf(kFat32), 40, 0x0001)).active_fat, 0);
}

TEST(BootSector, ReadThroughTheReader) {
  // An image of 100 bytes cannot fill the 512 bytes asked for, so the failed read is reported and
  // no parsing is tried.
  SparseImage image(100);
  EXPECT_EQ(ReadBootSector(image.Reader()).problem, "no FAT boot sector (its first 512 bytes cannot be read)");
  FatBuilder builder(kFloppy);
  EXPECT_EQ(ReadBootSector(builder.image().Reader()).cluster_count, 2847u);
}

// ---------------------------------------------------------------------------
// FAT entries.

TEST(FatEntries, PackingOfEachType) {
  // FAT12: clusters 2 and 3 share bytes 3 to 5: 0x345 and 0x126 as 45 63 12.
  const Bytes fat12{0xF8, 0xFF, 0xFF, 0x45, 0x63, 0x12};
  // Entry n of a FAT12 starts at byte n + n / 2; an even one takes the low 12 bits of the two
  // bytes there, an odd one the high 12. Entry 2 reads 45 63 as 0x6345 and keeps 0x345; entry 3
  // reads 63 12 as 0x1263 and shifts it to 0x126.
  EXPECT_EQ(FatEntry(FatType::kFat12, fat12, 0), 0xFF8u);
  EXPECT_EQ(FatEntry(FatType::kFat12, fat12, 1), 0xFFFu);
  EXPECT_EQ(FatEntry(FatType::kFat12, fat12, 2), 0x345u);
  EXPECT_EQ(FatEntry(FatType::kFat12, fat12, 3), 0x126u);
  const Bytes fat16{0xF8, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xF7, 0xFF};
  EXPECT_EQ(FatEntry(FatType::kFat16, fat16, 2), 0x1234u);
  // The mark of a bad cluster comes back as it is stored; telling it from a cluster number is left
  // to the code that follows chains.
  EXPECT_EQ(FatEntry(FatType::kFat16, fat16, 3), 0xFFF7u);
  // FAT32 keeps the top four bits for itself.
  const Bytes fat32{0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0x01, 0xF0, 0xFF, 0xFF, 0xFF, 0x0F};
  // The stored number is 0xF0010005; its top four bits must be masked off, or the cluster would
  // lie far outside the volume.
  EXPECT_EQ(FatEntry(FatType::kFat32, fat32, 2), 0x00010005u);
  EXPECT_EQ(FatEntry(FatType::kFat32, fat32, 3), 0x0FFFFFFFu);
}

// The builder's FAT12 entries, written two to three bytes, read back.
TEST(FatEntries, Fat12NeighboursKeepTheirBits) {
  FatBuilder builder(kFloppy);
  // Entries 2 and 3 share byte 4 of the FAT, and 4 and 5 share byte 7. Writing them in ascending
  // order shows that the later write keeps the half byte of the earlier one.
  builder.SetFat(2, 0xABC);
  builder.SetFat(3, 0x123);
  builder.SetFat(4, 0xFFF);
  builder.SetFat(5, 0x001);
  Bytes fat(12);
  // The floppy's first FAT starts at byte 512, behind its one reserved sector. Twelve bytes hold
  // entries 0 to 7, enough for the four that were set.
  ASSERT_TRUE(builder.image().Reader()(512, fat));
  EXPECT_EQ(FatEntry(FatType::kFat12, fat, 2), 0xABCu);
  EXPECT_EQ(FatEntry(FatType::kFat12, fat, 3), 0x123u);
  EXPECT_EQ(FatEntry(FatType::kFat12, fat, 4), 0xFFFu);
  EXPECT_EQ(FatEntry(FatType::kFat12, fat, 5), 0x001u);
}

// ---------------------------------------------------------------------------
// Directory entries.

Bytes Concatenated(const std::vector<std::vector<Bytes>>& groups) {
  // Nothing is added at the end, so many of these directories stop without a zero entry and the
  // parser must also end with its input.
  Bytes bytes;
  for (const std::vector<Bytes>& group : groups)
    for (const Bytes& entry : group) bytes.insert(bytes.end(), entry.begin(), entry.end());
  return bytes;
}

struct NamesCase {
  const char* label;
  Bytes directory;
  // In directory order, with the long name where it is valid and the short one where it is not.
  std::vector<std::string> names;  // Name() of each entry found
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.label; }
class DirectoryNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(DirectoryNames, LongNamesWhereTheyBelong) {
  const NamesCase& c = GetParam();
  std::vector<std::string> names;
  // Only names are compared here, so one FAT type will do; the type matters for the first cluster,
  // which has its own test.
  for (const DirectoryEntry& entry : ParseDirectoryEntries(c.directory, FatType::kFat16)) names.push_back(entry.Name());
  EXPECT_EQ(names, c.names);
}

// Long entries carry a checksum of the short name they belong to, so a row must use the same short
// name for both unless the mismatch is its point.
const ShortName kLongShort = Short("LONGFI~1", "TXT");

// Works on a copy. The index follows the order on disk, where the last part of a long name comes
// first and the short entry last: for a name of three parts, 0 is the part with the end mark and 3
// the short entry.
std::vector<Bytes> Tampered(std::vector<Bytes> entries, std::size_t entry, std::size_t at, std::uint8_t value) {
  entries[entry][at] = value;
  return entries;
}

// A long name counts only if its set is whole: end mark on the first entry, numbers going down
// without a gap, checksum of the short name that follows. Otherwise the file is still listed, by
// its short name. A deleted short entry takes its long name with it, so the next file must not
// inherit it. A lone surrogate becomes U+FFFD, the bytes EF BF BD, and the rest of the name
// survives.
INSTANTIATE_TEST_SUITE_P(
    Entries, DirectoryNames,
    ::testing::Values(
        NamesCase{"ShortNames",
                  Concatenated({{ShortEntry(Short("EFI"), kDirectory, 3, 0)},
                                {ShortEntry(Short("README", "TXT"), 0x20, 4, 10)},
                                {ShortEntry(Short("NOEXT"), 0x20, 5, 1)}}),
                  {"EFI", "README.TXT", "NOEXT"}},
        NamesCase{"LongNameOfOneEntry", Concatenated({Named(u"Efi", Short("EFI"), kDirectory, 3, 0)}), {"Efi"}},
        // 13 characters fill an entry with no terminator; 27 take three.
        NamesCase{"LongNameOfExactly13",
                  Concatenated({Named(u"thirteen.char", Short("THIRTE~1", "CHA"), 0x20, 3, 0)}),
                  {"thirteen.char"}},
        NamesCase{"LongNameOfThreeEntries",
                  Concatenated({Named(u"a long file name.txt.backup", kLongShort, 0x20, 3, 0)}),
                  {"a long file name.txt.backup"}},
        NamesCase{"LongNameOutsideAscii",
                  Concatenated({Named(u"caf\u00e9 \u20ac\U0001F600", kLongShort, 0x20, 3, 0)}),
                  {"caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80"}},
        NamesCase{"LoneSurrogate",
                  Concatenated({Named(std::u16string(1, u'\xD800') + u"x", kLongShort, 0x20, 3, 0)}),
                  {"\xEF\xBF\xBDx"}},
        NamesCase{"ChecksumOfAnotherShortName",
                  Concatenated({LongEntries(u"other name", Short("OTHER")), {ShortEntry(kLongShort, 0x20, 3, 0)}}),
                  {"LONGFI~1.TXT"}},
        NamesCase{"OrderWithAGap",
                  Concatenated({Tampered(Named(u"a long file name.txt.backup", kLongShort, 0x20, 3, 0), 1, 0, 1)}),
                  {"LONGFI~1.TXT"}},
        NamesCase{"NoLastEntryMark",
                  Concatenated({Tampered(Named(u"a long file name.txt.backup", kLongShort, 0x20, 3, 0), 0, 0, 3)}),
                  {"LONGFI~1.TXT"}},
        NamesCase{"PartsOfTwoNames",
                  Concatenated({{LongEntries(u"a long file name.txt.backup", kLongShort)[0]},
                                {LongEntries(u"a long file name.txt.backup", kLongShort)[2]},
                                {ShortEntry(kLongShort, 0x20, 3, 0)}}),
                  {"LONGFI~1.TXT"}},
        NamesCase{"DeletedShortEntryTakesItsLongName",
                  Concatenated({Tampered(Named(u"Deleted", Short("DELETED"), 0x20, 3, 1), 1, 0, 0xE5),
                                {ShortEntry(Short("KEPT"), 0x20, 3, 1)}}),
                  {"KEPT"}},
        NamesCase{"DeletedLongEntry",
                  Concatenated({Tampered(Named(u"a long file name.txt.backup", kLongShort, 0x20, 3, 0), 1, 0, 0xE5)}),
                  {"LONGFI~1.TXT"}},
        NamesCase{"VolumeLabelAndDotEntriesLeftOut",
                  Concatenated({{ShortEntry(Short("EFIBOOT"), kVolumeLabel, 0, 0)},
                                {ShortEntry(Short("."), kDirectory, 3, 0)},
                                {ShortEntry(Short(".."), kDirectory, 0, 0)},
                                {ShortEntry(Short("BOOT"), kDirectory, 4, 0)}}),
                  {"BOOT"}},
        NamesCase{"FirstByte05StandsForE5", Concatenated({{ShortEntry(Short("\x05XYZ"), 0x20, 3, 0)}}), {"\xE5XYZ"}},
        NamesCase{"EndMarkEndsTheDirectory",
                  Concatenated({{ShortEntry(Short("FIRST"), 0x20, 3, 0)},
                                {Bytes(kEntrySize, 0)},
                                {ShortEntry(Short("HIDDEN"), 0x20, 4, 0)}}),
                  {"FIRST"}}),
    LabelOf<NamesCase>);

TEST(DirectoryEntries, FieldsAndTheHighClusterWord) {
  // Three entries: a deleted one, the single part of the long name, and the short entry.
  const Bytes directory = Concatenated(
      {{Bytes(kEntrySize, 0xE5)}, Named(u"BootX64.efi", Short("BOOTX64", "EFI"), 0x21, 0x00010005, 123456)});
  const std::vector<DirectoryEntry> fat32 = ParseDirectoryEntries(directory, FatType::kFat32);
  ASSERT_EQ(fat32.size(), 1u);
  EXPECT_EQ(fat32[0].short_name, "BOOTX64.EFI");
  EXPECT_EQ(fat32[0].long_name, "BootX64.efi");
  EXPECT_EQ(fat32[0].attributes, 0x21);
  EXPECT_FALSE(fat32[0].IsDirectory());
  // The cluster number is split in the entry: 1 in the high word and 5 in the low one, together
  // 0x10005.
  EXPECT_EQ(fat32[0].first_cluster, 0x00010005u);
  EXPECT_EQ(fat32[0].size, 123456u);
  // The offset is that of the short entry, not of the long name in front of it: two entries of 32
  // bytes come first, so 64.
  EXPECT_EQ(fat32[0].offset, 2 * kEntrySize);
  // FAT12 and FAT16 keep other things in the high word's bytes.
  EXPECT_EQ(ParseDirectoryEntries(directory, FatType::kFat12)[0].first_cluster, 5u);
  EXPECT_EQ(ParseDirectoryEntries(directory, FatType::kFat16)[0].first_cluster, 5u);
}

TEST(DirectoryEntries, NamesComparedWithoutRegardToAsciiCase) {
  DirectoryEntry entry;
  entry.short_name = "BOOTX64.EFI";
  entry.long_name = "BootX64.efi";
  for (std::string_view name : {"BOOTX64.EFI", "bootx64.efi", "BootX64.Efi"}) EXPECT_TRUE(entry.HasName(name)) << name;
  // The whole name must match: neither a name without its extension nor one with a trailing blank
  // is accepted, and an empty name matches nothing.
  for (std::string_view name : {"BOOTX64", "BOOTX64.EFI ", "BOOTX64.EF", ""}) EXPECT_FALSE(entry.HasName(name)) << name;
  entry.long_name = "\xC3\xA9t\xC3\xA9";  // été: only ASCII letters fold
  // Matches through the long name alone, as short_name still holds BOOTX64.EFI; either name is
  // enough.
  EXPECT_TRUE(entry.HasName("\xC3\xA9T\xC3\xA9"));
  EXPECT_FALSE(entry.HasName("\xC3\x89T\xC3\x89"));
  EXPECT_EQ(PathText(kBootFile), "/EFI/BOOT/BOOTX64.EFI");
  EXPECT_EQ(PathText({}), "/");
}

// ---------------------------------------------------------------------------
// Lookups.

// /EFI/BOOT/BOOTX64.EFI on a volume, with another file beside each folder
// so that the lookup must pick the right entry.
struct BootTree {
  // PutBootTree sets file to the start of the chain it really uses, so tests can compare it with
  // the entry they find.
  std::uint32_t efi, boot, file;  // the first clusters
  Bytes content;
};

// From base on it uses base for EFI, base + 1 for BOOT, base + 10 and base + 11 for the files
// beside them, and every other cluster from base + 22 for the boot file. With base 3 on the floppy
// that is 3, 4, 13, 14 and then 25, 27 and 29. Clusters a test wants for itself must stay clear of
// these.
BootTree PutBootTree(FatBuilder& builder, std::uint32_t base, bool long_names) {
  BootTree tree{base, base + 1, base + 2, Content(1500)};
  FatBuilder::Directory root = builder.Root();
  builder.File(root, Short("README", "TXT"), {base + 10}, Content(20, 1), long_names ? u"ReadMe.txt" : u"");
  FatBuilder::Directory efi = builder.Folder(root, Short("EFI"), {tree.efi}, long_names ? u"Efi" : u"");
  FatBuilder::Directory boot = builder.Folder(efi, Short("BOOT"), {tree.boot}, long_names ? u"Boot" : u"");
  builder.File(boot, Short("GRUBX64", "EFI"), {base + 11}, Content(30, 2));
  // Rounds up: 1500 bytes need (1500 + 511) / 512 = 3 clusters on the floppy and a single one of
  // 2048 bytes on the FAT16 volume.
  const std::uint32_t clusters = (1500 + builder.volume().ClusterSize() - 1) / builder.volume().ClusterSize();
  std::vector<std::uint32_t> chain;
  // Every other cluster, so that the chain is not contiguous.
  for (std::uint32_t i = 0; i < clusters; ++i) chain.push_back(tree.file + 20 + 2 * i);
  // Until here file was only the starting point for the numbers in the chain.
  tree.file = chain[0];
  builder.File(boot, Short("BOOTX64", "EFI"), chain, tree.content, long_names ? u"BootX64.efi" : u"");
  return tree;
}

TEST(FindPath, FindsTheBootFileOnEachType) {
  struct Case {
    const char* label;
    Geometry geometry;
    // For FAT32 it is 0x10000, so that every folder and file of the tree needs the high word of
    // its cluster number.
    std::uint32_t base;
    bool long_names;
  };
  for (const Case& c : {Case{"FAT12 short names", kFloppy, 3, false}, Case{"FAT12 long names", kFloppy, 3, true},
                        Case{"FAT16", kFat16, 100, true}, Case{"FAT32 above 65535", kFat32, 0x10000, true}}) {
    SCOPED_TRACE(c.label);
    FatBuilder builder(c.geometry);
    const BootTree tree = PutBootTree(builder, c.base, c.long_names);
    const ImageReader read = builder.image().Reader();
    // The same file must be found however the ASCII letters of the path are written, also on the
    // volume without long names.
    for (const Path& path : {kBootFile, Path{"efi", "boot", "bootx64.efi"}, Path{"Efi", "BOOT", "BootX64.EFI"}}) {
      const Lookup lookup = FindFile(builder.volume(), read, path);
      EXPECT_EQ(lookup.problem, "");
      ASSERT_TRUE(lookup.found);
      // The path comes back in the spelling that was asked for, not in that of the directory.
      EXPECT_EQ(lookup.path, PathText(path));
      EXPECT_FALSE(lookup.entry.IsDirectory());
      EXPECT_EQ(lookup.entry.size, 1500u);
      EXPECT_EQ(lookup.entry.first_cluster, tree.file);
      // Asks for more than the file has; the read stops at 1500 bytes and that is no problem.
      const FileBytes whole = ReadFileBytes(builder.volume(), read, lookup, 0, 4096);
      EXPECT_EQ(whole.problem, "");
      EXPECT_EQ(whole.bytes, tree.content);
    }
    // FindPath accepts a folder as its goal, while FindFile refuses one with a message.
    const Lookup boot = FindPath(builder.volume(), read, Path{"EFI", "BOOT"});
    ASSERT_TRUE(boot.found);
    EXPECT_TRUE(boot.entry.IsDirectory());
    EXPECT_EQ(boot.entry.first_cluster, tree.boot);
    // An empty path is the root, reported as a folder although no directory entry describes it.
    const Lookup root = FindPath(builder.volume(), read, Path{});
    EXPECT_TRUE(root.found);
    EXPECT_TRUE(root.entry.IsDirectory());
  }
}

// A root directory of several clusters, not contiguous: FAT32's root and a
// folder whose entries spill over into their second cluster, a long name
// across the clusters' border.
TEST(FindPath, DirectoriesOfSeveralClusters) {
  FatBuilder builder(kFat32, 9);
  FatBuilder::Directory root = builder.Root();
  // The cluster list tells the builder where entries go and Chain writes the same order into the
  // FAT for the reader. Both must agree, or entries would land where no lookup comes by. 70001 is
  // the volume's last cluster.
  root.clusters = {9, 4, 70001};
  builder.Chain(root.clusters);
  // 16 entries fill a 512-byte cluster: 15 fillers, then a name of three
  // entries across the border.
  for (int i = 0; i < 15; ++i) builder.Add(root, {ShortEntry(Short("FILL" + std::to_string(10 + i)), 0x20, 0, 0)});
  // The name has 27 characters, so three long entries and a short one follow the 15 fillers: the
  // first of them is entry 16 of cluster 9, the other three open cluster 4.
  FatBuilder::Directory efi = builder.Folder(root, Short("EFIFOL~1"), {20, 21}, u"EFI folder with a long name");
  // Proves the layout the test relies on: 15 + 4 = 19 entries, so the border does run through the
  // name.
  EXPECT_EQ(root.used, 19 * kEntrySize);
  // Twenty fillers are more than the 16 entries of one cluster, so the boot file's entry lies in
  // the folder's second cluster, 21.
  for (int i = 0; i < 20; ++i) builder.Add(efi, {ShortEntry(Short("FILL" + std::to_string(10 + i)), 0x20, 0, 0)});
  builder.File(efi, Short("BOOTX64", "EFI"), {30}, Content(100));
  const Lookup lookup =
      FindFile(builder.volume(), builder.image().Reader(), Path{"efi folder with a long name", "bootx64.efi"});
  EXPECT_EQ(lookup.problem, "");
  EXPECT_TRUE(lookup.found);
  EXPECT_EQ(lookup.entry.first_cluster, 30u);
  // Short names still work beside a long one, and the last filler is found behind the border too.
  EXPECT_EQ(FindFile(builder.volume(), builder.image().Reader(), Path{"EFIFOL~1", "FILL29"}).found, true);
}

struct LookupCase {
  const char* label;
  Geometry geometry;
  // Runs once the tree is complete, so it can overwrite FAT entries, directory entries or the boot
  // sector, or cut the image short.
  std::function<void(FatBuilder&, BootTree&)> change;  // applied to a volume holding the boot tree
  Path path;
  std::string problem;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.label; }
class LookupRefusals : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupRefusals, SayWhatIsWrong) {
  const LookupCase& c = GetParam();
  FatBuilder builder(c.geometry);
  BootTree tree = PutBootTree(builder, c.geometry.fat32 ? 0x10000 : 3, true);
  c.change(builder, tree);
  const ImageReader read = builder.image().Reader();
  // The boot sector is read from the image again and not taken from the builder, because some rows
  // damage the sector itself and the lookup has to pass its problem on.
  const Lookup lookup = FindFile(ReadBootSector(read), read, c.path);
  EXPECT_FALSE(lookup.found);
  EXPECT_EQ(lookup.problem, c.problem);
}

// For rows where the path alone is what makes the lookup fail.
void Unchanged(FatBuilder&, BootTree&) {}

// Where the directory entry named `name` (short, 11 bytes) of a directory
// of clusters lies; the root region of FAT12 and FAT16 for cluster 0.
std::uint64_t EntryOf(FatBuilder& builder, std::uint32_t cluster, const ShortName& name) {
  const std::uint64_t start =
      cluster == 0 ? builder.volume().RootDirectoryOffset() : builder.volume().ClusterOffset(cluster);
  // Walks straight on from the directory's start for up to 64 KiB without following the FAT, so it
  // suits directories whose entries lie in their first cluster, as those of the boot tree do.
  for (std::uint64_t at = start; at < start + 65536; at += kEntrySize) {
    bool same = true;
    for (std::size_t i = 0; i < 11; ++i) same = same && builder.image().At(at + i) == name[i];
    // Long entries are skipped by their attribute byte, as their first 11 bytes are an order
    // number and characters, not a short name.
    if (same && builder.image().At(at + 11) != kLongName) return at;
  }
  // Marks the test as failed but does not stop it; the 0 returned is no entry's position.
  ADD_FAILURE() << "no such entry";
  return 0;
}

void SetByte(FatBuilder& builder, std::uint64_t at, std::uint8_t value) {
  builder.image().Write(at, std::array<std::uint8_t, 1>{value});
}

// The numbers in the messages follow from the floppy's layout: the root region is 14 * 512 = 7168
// bytes at 19 * 512 = 9728, and cluster 4 lies at (33 + 2) * 512 = 17920. Cutting the image 511
// bytes behind that leaves the cluster one byte short, which must count as unreadable. The chain
// rows keep the first cluster's data intact, so the wanted entry may well be in reach, yet the
// folder is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Paths, LookupRefusals,
    ::testing::Values(
        LookupCase{"FileIsAFolder", kFloppy, Unchanged, Path{"EFI", "BOOT"}, "/EFI/BOOT is a folder"},
        LookupCase{"NoEfi", kFloppy, Unchanged, Path{"EFI2", "BOOT", "BOOTX64.EFI"}, "there is no /EFI2"},
        LookupCase{
            "NoBootFile", kFat16, Unchanged, Path{"EFI", "BOOT", "BOOTAA64.EFI"}, "there is no /EFI/BOOT/BOOTAA64.EFI"},
        LookupCase{"PartIsAFile", kFloppy, Unchanged, Path{"README.TXT", "BOOT", "BOOTX64.EFI"},
                   "/README.TXT is a file, not a folder"},
        LookupCase{"NameWithASpaceMore", kFloppy, Unchanged, Path{"EFI ", "BOOT"}, "there is no /EFI "},
        LookupCase{
            "DeletedBootFile", kFloppy,
            [](FatBuilder& b, BootTree& tree) { SetByte(b, EntryOf(b, tree.boot, Short("BOOTX64", "EFI")), 0xE5); },
            kBootFile, "there is no /EFI/BOOT/BOOTX64.EFI"},
        LookupCase{
            "EndMarkBeforeTheBootFile", kFat16,
            [](FatBuilder& b, BootTree& tree) { SetByte(b, EntryOf(b, tree.boot, Short("GRUBX64", "EFI")), 0x00); },
            kBootFile, "there is no /EFI/BOOT/BOOTX64.EFI"},
        LookupCase{"VolumeLabelNamedEfi", kFloppy,
                   [](FatBuilder& b, BootTree&) { SetByte(b, EntryOf(b, 0, Short("EFI")) + 11, kVolumeLabel); },
                   kBootFile, "there is no /EFI"},
        LookupCase{"Fat32RootLoops", kFat32, [](FatBuilder& b, BootTree&) { b.SetFat(2, 2); }, kBootFile,
                   "its FAT32 root directory's cluster chain loops"},
        LookupCase{"Fat32RootLoopsBehindItsStart", kFat32,
                   [](FatBuilder& b, BootTree&) {
                     b.Chain({2, 3, 4, 5});
                     // The loop is 3, 4, 5 and leaves out the start, so comparing each cluster
                     // with the first one alone would never end.
                     b.SetFat(5, 3);
                   },
                   kBootFile, "its FAT32 root directory's cluster chain loops"},
        LookupCase{"FolderLoops", kFloppy,
                   [](FatBuilder& b, BootTree& tree) {
                     b.Chain({tree.efi, 200, 201});
                     b.SetFat(201, tree.efi);
                   },
                   kBootFile, "/EFI's cluster chain loops"},
        LookupCase{"FolderBreaksOff", kFat16,
                   [](FatBuilder& b, BootTree& tree) {
                     b.Chain({tree.boot, 300});
                     // Comes after Chain, which links 300 into the folder; the zero then marks
                     // that cluster as free in the middle of the chain.
                     b.SetFat(300, 0);
                   },
                   kBootFile, "/EFI/BOOT's cluster chain breaks off at cluster 300, whose FAT entry marks it free"},
        LookupCase{"FolderReachesABadCluster", kFloppy,
                   [](FatBuilder& b, BootTree& tree) { b.SetFat(tree.boot, 0xFF7); }, kBootFile,
                   "/EFI/BOOT's cluster chain reaches cluster 4, which the FAT marks bad"},
        LookupCase{"FolderLeavesTheVolume", kFloppy, [](FatBuilder& b, BootTree& tree) { b.SetFat(tree.efi, 2849); },
                   kBootFile,
                   "/EFI's cluster chain leads from cluster 3 to cluster 2849, outside the clusters 2 to 2848"},
        LookupCase{"FolderPointsToCluster1", kFat32, [](FatBuilder& b, BootTree& tree) { b.SetFat(tree.efi, 1); },
                   kBootFile,
                   "/EFI's cluster chain leads from cluster 65536 to cluster 1, outside the clusters 2 to 70001"},
        LookupCase{"FolderStartsAtCluster0", kFat16,
                   [](FatBuilder& b, BootTree&) {
                     // Bytes 26 and 27 of an entry are the low word of its first cluster, which is
                     // the entire number on FAT16.
                     const std::uint64_t at = EntryOf(b, 0, Short("EFI"));
                     SetByte(b, at + 26, 0);
                     SetByte(b, at + 27, 0);
                   },
                   kBootFile, "/EFI starts at cluster 0, outside the clusters 2 to 9972"},
        LookupCase{"RootRegionUnreadable", kFloppy, [](FatBuilder& b, BootTree&) { b.image().Truncate(10000); },
                   kBootFile, "its 7168 bytes at byte 9728 cannot be read"},
        LookupCase{"FolderClusterUnreadable", kFloppy,
                   [](FatBuilder& b, BootTree&) { b.image().Truncate(b.volume().ClusterOffset(4) + 511); }, kBootFile,
                   "its 512 bytes at byte 17920 cannot be read"},
        LookupCase{"Fat32RootStartsOutside", kFat32,
                   [](FatBuilder& b, BootTree&) { b.image().Write(0, BootSectorOf(kFat32, 70002)); }, kBootFile,
                   "its FAT32 root directory starts at cluster 70002, outside the clusters 2 to 70001"},
        LookupCase{"BrokenBootSector", kFat16, [](FatBuilder& b, BootTree&) { SetByte(b, 510, 0); }, kBootFile,
                   "no FAT boot sector (no 55 AA at byte 510)"}),
    LabelOf<LookupCase>);

// A failed read of a FAT entry: the FAT32 root's cluster is read, the FAT
// is not.
TEST(FindPath, FatEntryUnreadable) {
  FatBuilder builder(kFat32);
  PutBootTree(builder, 0x10000, true);
  const ImageReader image = builder.image().Reader();
  const std::uint64_t fat = builder.volume().FatOffset();
  // Refuses reads that touch the first FAT and passes on those that end before it or start behind
  // it. The second FAT stays readable, so the expected message also shows that it is not used as a
  // substitute.
  const ImageReader no_fat = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
    return (offset >= fat + 600 * 512 || offset + into.size() <= fat) && image(offset, into);
  };
  // The FAT starts at 32 * 512 = 16384, and the 4-byte entry of root cluster 2 lies 8 bytes
  // further, at 16392.
  EXPECT_EQ(FindFile(builder.volume(), no_fat, kBootFile).problem, "its 4 bytes at byte 16392 cannot be read");
}

// A directory longer than 65536 entries is refused; its chain is still
// followed to tell it from a loop.
TEST(FindPath, DirectoryOfMoreThan65536Entries) {
  FatBuilder builder(kFat32);
  std::vector<std::uint32_t> chain;
  // 65536 entries of 32 bytes fill 4096 clusters of 512 bytes; the loop makes a chain of 4097,
  // clusters 2 to 4098. No entries are added, so the limit is on the room the chain offers and not
  // on entries in use.
  for (std::uint32_t c = 2; c < 2 + 65536 * 32 / 512 + 1; ++c) chain.push_back(c);
  builder.Chain(chain);
  EXPECT_EQ(FindFile(builder.volume(), builder.image().Reader(), kBootFile).problem,
            "its FAT32 root directory holds more than 65536 entries");
  // Leads the last cluster back to the 101st. The loop is only met beyond the limit, and its
  // message must win over the one about the length.
  builder.SetFat(chain.back(), chain[100]);
  EXPECT_EQ(FindFile(builder.volume(), builder.image().Reader(), kBootFile).problem,
            "its FAT32 root directory's cluster chain loops");
  // Exactly 65536 entries are a directory.
  builder.SetFat(chain[chain.size() - 2], 0x0FFFFFFF);
  EXPECT_EQ(FindFile(builder.volume(), builder.image().Reader(), kBootFile).problem, "there is no /EFI");
}

// ---------------------------------------------------------------------------
// A file's bytes.

struct ReadCase {
  const char* label;
  // Counted from the start of the file and allowed to lie behind its end.
  std::uint64_t offset;
  std::size_t count;
  std::size_t first, last;  // the bytes of the content expected: [first, last)
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }
class FileReads : public ::testing::TestWithParam<ReadCase> {};

// The 1500-byte boot file on 2 KiB clusters (FAT16, one cluster) and on
// 512-byte ones (FAT12 and FAT32, three clusters, every other one).
TEST_P(FileReads, GiveTheBytesOfThatPart) {
  const ReadCase& c = GetParam();
  // One set of rows serves every cluster size, as the bytes expected depend on the file's content
  // and not on how it is cut into clusters.
  for (const Geometry& geometry : {kFloppy, kFat16, kFat32}) {
    FatBuilder builder(geometry);
    const BootTree tree = PutBootTree(builder, geometry.fat32 ? 0x10000 : 3, false);
    const ImageReader read = builder.image().Reader();
    const Lookup file = FindFile(builder.volume(), read, kBootFile);
    ASSERT_TRUE(file.found);
    const FileBytes part = ReadFileBytes(builder.volume(), read, file, c.offset, c.count);
    EXPECT_EQ(part.problem, "");
    EXPECT_EQ(part.bytes, Bytes(tree.content.begin() + static_cast<std::ptrdiff_t>(c.first),
                                tree.content.begin() + static_cast<std::ptrdiff_t>(c.last)))
        << FatTypeName(builder.volume().type);
  }
}

// On 512-byte clusters the read of 30 bytes at 500 takes 12 from the first cluster and 18 from the
// second; offset 1100 lies in the third. A read that runs over the end is shortened, so 94 bytes
// asked at 1499 give one. At the end or behind it the result is empty without a problem.
INSTANTIATE_TEST_SUITE_P(
    Parts, FileReads,
    ::testing::Values(
        ReadCase{"MzHeader", 0, 64, 0, 64}, ReadCase{"WholeFile", 0, 1500, 0, 1500},
        ReadCase{"MoreThanTheFile", 0, 1 << 20, 0, 1500}, ReadCase{"AcrossAClustersEnd", 500, 30, 500, 530},
        ReadCase{"FromAClustersStart", 512, 10, 512, 522}, ReadCase{"InTheLastCluster", 1100, 64, 1100, 1164},
        ReadCase{"TheLastByte", 1499, 94, 1499, 1500}, ReadCase{"AtTheEnd", 1500, 94, 0, 0},
        ReadCase{"BehindTheEnd", 1 << 30, 94, 0, 0}, ReadCase{"NothingAsked", 10, 0, 0, 0}),
    LabelOf<ReadCase>);

// Only the clusters up to the part asked for are visited.
TEST(ReadFileBytes, ReadsNoFurtherThanAsked) {
  FatBuilder builder(kFloppy);
  PutBootTree(builder, 3, false);
  const ImageReader read = builder.image().Reader();
  const Lookup file = FindFile(builder.volume(), read, kBootFile);
  // The lookup has read directories and the FAT through the same image, so the count starts again
  // here.
  builder.image().reads = 0;
  ASSERT_EQ(ReadFileBytes(builder.volume(), read, file, 0, 64).bytes.size(), 64u);
  // The directory entry already names the first cluster, and 64 bytes fit into it, so the chain
  // need not be followed.
  EXPECT_EQ(builder.image().reads, 1) << "one read of the data, no FAT entry";
}

struct ChainCase {
  const char* label;
  std::function<void(FatBuilder&, const BootTree&)> change;
  // Chosen so that the read has to get as far as the damage; 200 bytes are asked for from here.
  std::uint64_t offset;
  std::string problem;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.label; }
class BrokenFileChains : public ::testing::TestWithParam<ChainCase> {};

// The boot file on the floppy: clusters 25, 27 and 29.
TEST_P(BrokenFileChains, SayWhatIsWrong) {
  const ChainCase& c = GetParam();
  FatBuilder builder(kFloppy);
  const BootTree tree = PutBootTree(builder, 3, false);
  // Rows name clusters 27 and 29 outright, so a changed layout in PutBootTree must stop the test
  // here and not let it damage something else.
  ASSERT_EQ(tree.file, 25u);
  // Has to come before the lookup, as some rows change the directory entry from which FindFile
  // takes size and first cluster.
  c.change(builder, tree);
  const ImageReader read = builder.image().Reader();
  const Lookup file = FindFile(builder.volume(), read, kBootFile);
  // A lookup does not follow the file's own chain, so it succeeds here and the damage shows only
  // when bytes are read.
  ASSERT_TRUE(file.found);
  const FileBytes part = ReadFileBytes(builder.volume(), read, file, c.offset, 200);
  EXPECT_EQ(part.problem, c.problem);
  // A failed read hands over nothing, not even the bytes of clusters it could reach.
  EXPECT_TRUE(part.bytes.empty());
}

// Changes only the size in the directory entry, bytes 28 to 31, and leaves the chain alone, so the
// two can be made to contradict each other.
void SetSize(FatBuilder& builder, const BootTree& tree, std::uint32_t size) {
  std::array<std::uint8_t, 4> bytes{};
  WriteLittle32(bytes, size);
  builder.image().Write(EntryOf(builder, tree.boot, Short("BOOTX64", "EFI")) + 28, bytes);
}

// Offset 1200 lies in the third cluster, so a chain that ends after 25 and 27 is too short for it.
// In "DataUnreadable" offset 600 is byte 88 of cluster 27, which starts at (33 + 25) * 512 =
// 29696, hence 29784; the image ends 12 bytes later, and the whole read of 200 fails.
INSTANTIATE_TEST_SUITE_P(
    Chains, BrokenFileChains,
    ::testing::Values(
        ChainCase{"EndsEarly", [](FatBuilder& b, const BootTree&) { b.SetFat(27, 0xFFF); }, 1200,
                  "/EFI/BOOT/BOOTX64.EFI's cluster chain ends after 2 clusters, short of its 1500 bytes"},
        ChainCase{"LongerThanTheChain", [](FatBuilder& b, const BootTree& tree) { SetSize(b, tree, 4000); }, 3000,
                  "/EFI/BOOT/BOOTX64.EFI's cluster chain ends after 3 clusters, short of its 4000 bytes"},
        ChainCase{"Loops",
                  [](FatBuilder& b, const BootTree& tree) {
                    b.SetFat(29, 25);
                    // The size must grow with the loop: 90000 would lie behind the end of a
                    // 1500-byte file, and such a read returns nothing without looking at the
                    // chain.
                    SetSize(b, tree, 100000);
                  },
                  90000, "/EFI/BOOT/BOOTX64.EFI's cluster chain loops"},
        ChainCase{"BreaksOff", [](FatBuilder& b, const BootTree&) { b.SetFat(27, 0); }, 1200,
                  "/EFI/BOOT/BOOTX64.EFI's cluster chain breaks off at cluster 27, whose FAT entry marks it free"},
        ChainCase{"StartsAtCluster0",
                  [](FatBuilder& b, const BootTree& tree) {
                    const std::uint64_t at = EntryOf(b, tree.boot, Short("BOOTX64", "EFI"));
                    // Clearing the low byte is enough, since 25 fits into it and the other bytes
                    // of the cluster number are zero already.
                    SetByte(b, at + 26, 0);
                  },
                  0, "/EFI/BOOT/BOOTX64.EFI starts at cluster 0, outside the clusters 2 to 2848"},
        ChainCase{"DataUnreadable",
                  [](FatBuilder& b, const BootTree&) { b.image().Truncate(b.volume().ClusterOffset(27) + 100); }, 600,
                  "its 200 bytes at byte 29784 cannot be read"}),
    LabelOf<ChainCase>);

}  // namespace
}  // namespace telvaro::fat
