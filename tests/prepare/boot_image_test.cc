// SPDX-License-Identifier: MIT
// The boot image's media type from its size and first sector: the three
// floppy sizes exactly, every other size a hard disk image that needs an
// MBR holding a partition; the refusals and the warnings in prepare-iso's
// words.
#include "prepare/boot_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/printing.h"

namespace telvaro::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A first sector: the 55 AA signature or not, and the type bytes of the
// four partition entries (446 + 16k + 4). Each entry of a non-zero type is
// active, starts at sector 1 and ends at CHS 20/15/63: its geometry (21 cylinders, 16 heads, 63
// sectors a track) spans 21168 sectors, more than the images below.
Bytes FirstSector(bool signature, std::vector<std::uint8_t> types = {0, 0, 0, 0}, std::size_t size = 512) {
  Bytes sector(512, 0);
  if (signature) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
  }
  for (std::size_t k = 0; k < types.size(); ++k) {
    std::uint8_t* entry = sector.data() + 446 + 16 * k;
    entry[4] = types[k];
    if (types[k] == 0) continue;
    entry[0] = 0x80;
    entry[5] = 15, entry[6] = 63, entry[7] = 20;
    entry[8] = 1;  // from sector 1 on
  }
  sector.resize(size);
  return sector;
}

// A first sector with one entry of `type` from sector 1 on, its status and
// its end's CHS.
Bytes OneEntry(std::uint8_t status, std::uint8_t type, std::uint8_t head, std::uint8_t sector, std::uint8_t cylinder) {
  Bytes first = FirstSector(true);
  std::uint8_t* entry = first.data() + 446;
  entry[0] = status, entry[4] = type, entry[5] = head, entry[6] = sector, entry[7] = cylinder;
  entry[8] = 1;  // from sector 1 on
  return first;
}

// Boot code over the partition table's bytes: type bytes that are not 0,
// status bytes that are neither 00h nor 80h.
Bytes CodeWhereTheTableWouldBe(Bytes sector) {
  for (std::size_t i = 446; i < 510; ++i) sector[i] = static_cast<std::uint8_t>(0xB4 + i * 7);
  return sector;
}

// A FAT boot sector (a jump, then the BPB) of `bytes_per_sector`,
// `sectors_per_track`, `heads` and `total` sectors (in the 16-bit field, or
// where it does not fit the 32-bit one), media byte F0h; code where a
// partition table would stand; 55 AA.
Bytes BpbSector(std::uint16_t sectors_per_track, std::uint16_t heads, std::uint32_t total,
                std::uint16_t bytes_per_sector = 512) {
  Bytes sector = CodeWhereTheTableWouldBe(FirstSector(true));
  sector[0] = 0xEB, sector[1] = 0x3C, sector[2] = 0x90;
  auto put16 = [&](std::size_t at, std::uint32_t value) {
    sector[at] = static_cast<std::uint8_t>(value);
    sector[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  put16(11, bytes_per_sector);
  sector[13] = 1;  // sectors per cluster
  put16(14, 1);    // reserved sectors
  sector[16] = 2;  // FATs
  put16(17, 224);  // root entries
  if (total <= 0xFFFF) {
    put16(19, total);
  } else {
    put16(32, total & 0xFFFF);
    put16(34, total >> 16);
  }
  sector[21] = 0xF0;
  put16(22, 9);  // sectors per FAT
  put16(24, sectors_per_track);
  put16(26, heads);
  return sector;
}

// A 1.44MB floppy as mformat -f 1440 makes it: its BPB, and entry 1
// active, of type 01h, from sector 0 over the 2880 sectors, ending at CHS
// 79/1/18.
Bytes MformatFloppy144() {
  Bytes sector = BpbSector(18, 2, 2880);
  std::fill(sector.begin() + 446, sector.begin() + 510, 0);
  const Bytes entry{0x80, 0x00, 0x01, 0x00, 0x01, 0x01, 0x12, 0x4F, 0, 0, 0, 0, 0x40, 0x0B, 0, 0};
  std::copy(entry.begin(), entry.end(), sector.begin() + 446);
  return sector;
}

struct MediaCase {
  const char* label;
  std::uint64_t size;
  Bytes first_sector;
  BootMedia media;
  int partitions;
  std::string refusal;
  std::vector<std::string> warnings;
};

void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.label; }
class MediaCases : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaCases, DecidesAsPrepareIsoDoes) {
  const MediaCase& c = GetParam();
  const BootImageMedia image = DecideBootImageMedia(c.size, c.first_sector);
  EXPECT_EQ(image.media, c.media);
  EXPECT_EQ(image.size, c.size);
  EXPECT_EQ(image.partitions, c.partitions);
  EXPECT_EQ(BootImageRefusal(image, "boot.img"), c.refusal);
  EXPECT_EQ(BootImageWarnings(image, "boot.img"), c.warnings);
}

const std::string kNoMbr =
    "boot image 'boot.img' is SIZE bytes, which fits no media type: a floppy image must be exactly 1228800 (1.2MB), "
    "1474560 (1.44MB) or 2949120 (2.88MB) bytes, and a hard disk image must start with a master boot record (bytes "
    "55 AA at offset 510)";
const std::string kNoPartition =
    "boot image 'boot.img' is SIZE bytes, which fits no media type: it is no floppy image (exactly 1228800, 1474560 "
    "or 2949120 bytes), and its master boot record holds no partition, which a hard disk image needs";

std::string WithSize(std::string text, std::uint64_t size) {
  return text.replace(text.find("SIZE"), 4, std::to_string(size));
}

const std::string kFloppyWarning = "the first sector of boot.img does not end in 55 AA; it may not boot";

INSTANTIATE_TEST_SUITE_P(
    Floppies, MediaCases,
    ::testing::Values(
        MediaCase{"Floppy12", 1228800, FirstSector(true), BootMedia::kFloppy12, 0, "", {}},
        MediaCase{"Floppy144", 1474560, FirstSector(true), BootMedia::kFloppy144, 0, "", {}},
        MediaCase{"Floppy288", 2949120, FirstSector(true), BootMedia::kFloppy288, 0, "", {}},
        MediaCase{"Floppy144WithoutSignature",
                  1474560,
                  FirstSector(false),
                  BootMedia::kFloppy144,
                  0,
                  "",
                  {kFloppyWarning}},
        // A boot sector's code where a partition table would stand is no
        // table: its status bytes are neither 00h nor 80h.
        MediaCase{"Floppy144WithCodeWherePartitionsWouldBe",
                  1474560,
                  CodeWhereTheTableWouldBe(FirstSector(true)),
                  BootMedia::kFloppy144,
                  0,
                  "",
                  {}},
        MediaCase{"Floppy288SignatureHalf",
                  2949120,
                  [] {
                    Bytes s = FirstSector(true);
                    s[511] = 0;
                    return s;
                  }(),
                  BootMedia::kFloppy288,
                  0,
                  "",
                  {kFloppyWarning}}),
    LabelOf<MediaCase>);

INSTANTIATE_TEST_SUITE_P(
    HardDisks, MediaCases,
    ::testing::Values(
        MediaCase{"OnePartition", 10 * 1024 * 1024, FirstSector(true, {0x0C}), BootMedia::kHardDisk, 1, "", {}},
        MediaCase{"OnePartitionInTheLastEntry",
                  1048576,
                  FirstSector(true, {0, 0, 0, 0x83}),
                  BootMedia::kHardDisk,
                  1,
                  "",
                  {}},
        MediaCase{"JustTheMbr", 512, FirstSector(true, {0x06}), BootMedia::kHardDisk, 1, "", {}},
        MediaCase{"TwoPartitions",
                  1048576,
                  FirstSector(true, {0x0C, 0, 0x83}),
                  BootMedia::kHardDisk,
                  2,
                  "",
                  {"the master boot record of boot.img holds 2 partitions; hard disk emulation expects one"}},
        MediaCase{"FourPartitions",
                  1048576,
                  FirstSector(true, {1, 2, 3, 4}),
                  BootMedia::kHardDisk,
                  4,
                  "",
                  {"the master boot record of boot.img holds 4 partitions; hard disk emulation expects one"}},
        MediaCase{"OneByteMoreThanAFloppy", 1474561, FirstSector(true, {0x01}), BootMedia::kHardDisk, 1, "", {}},
        MediaCase{"NoSignature",
                  1048576,
                  FirstSector(false, {0x0C}),
                  BootMedia::kHardDisk,
                  1,
                  WithSize(kNoMbr, 1048576),
                  {}},
        MediaCase{"SignatureBytesSwapped",
                  1048576,
                  [] {
                    Bytes s = FirstSector(true, {0x0C});
                    s[510] = 0xAA;
                    s[511] = 0x55;
                    return s;
                  }(),
                  BootMedia::kHardDisk,
                  1,
                  WithSize(kNoMbr, 1048576),
                  {}},
        MediaCase{"ShorterThanAnMbr",
                  511,
                  FirstSector(true, {0x0C}, 511),
                  BootMedia::kHardDisk,
                  0,
                  WithSize(kNoMbr, 511),
                  {}},
        MediaCase{"Empty", 0, {}, BootMedia::kHardDisk, 0, WithSize(kNoMbr, 0), {}},
        MediaCase{"NoPartition",
                  1048576,
                  FirstSector(true),
                  BootMedia::kHardDisk,
                  0,
                  WithSize(kNoPartition, 1048576),
                  {}},
        // Only the type byte makes an entry a partition.
        MediaCase{"EntriesWithoutTypeBytes",
                  1048576,
                  [] {
                    Bytes s = FirstSector(true);
                    for (std::size_t i = 446; i < 510; ++i) s[i] = 0xFF;
                    for (std::size_t k = 0; k < 4; ++k) s[446 + 16 * k + 4] = 0;
                    return s;
                  }(),
                  BootMedia::kHardDisk,
                  0,
                  WithSize(kNoPartition, 1048576),
                  {}},
        // A floppy-sized image whose partition table describes it is a
        // hard disk image: the table decides first.
        MediaCase{"FloppySizeDescribedByItsTable", 1228800, FirstSector(true, {0x0C}), BootMedia::kHardDisk, 1, "", {}},
        // Smaller than a 2.88MB floppy, and its table describes it.
        MediaCase{"SmallDiskOfItsGeometry", 524288, OneEntry(0x80, 0x01, 3, 32, 7), BootMedia::kHardDisk, 1, "", {}},
        // Larger than every floppy: taken as a hard disk, whatever its table says.
        MediaCase{"LargerThanAFloppyNoneActive",
                  3145728,
                  OneEntry(0x00, 0x0C, 0, 1, 0),
                  BootMedia::kHardDisk,
                  1,
                  "",
                  {}}),
    LabelOf<MediaCase>);

// GRUB's rescue floppy as Debian ships it: 1296384 bytes, one active entry
// of type CDh ending at CHS 1/15/4, whose geometry spans 128 of its 2532
// sectors. It boots as a 1.44MB floppy once padded.
const std::string kCutShort =
    "boot image 'boot.img' is SIZE bytes, no floppy size, and its partition table does not describe it as a hard "
    "disk: WHY. It looks like a floppy image cut short, which boots as a FLOPPY floppy padded with zeros to PADDED "
    "bytes: give --pad-floppy (prepare-iso pads its own copy), or pad a copy yourself: cp 'boot.img' floppy.img && "
    "truncate -s PADDED floppy.img";

std::string CutShort(std::uint64_t size, const std::string& why, const std::string& floppy, const std::string& padded) {
  std::string text = WithSize(kCutShort, size);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"WHY", why}, {"FLOPPY", floppy}})
    text.replace(text.find(from), from.size(), to);
  for (std::size_t at; (at = text.find("PADDED")) != std::string::npos;) text.replace(at, 6, padded);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    FloppiesCutShort, MediaCases,
    ::testing::Values(
        MediaCase{"GrubRescueFloppy",
                  1296384,
                  OneEntry(0x80, 0xCD, 15, 4, 1),
                  BootMedia::kHardDisk,
                  1,
                  CutShort(1296384,
                           "the geometry of its partitions' ends (2 cylinders, 16 heads, 4 sectors a track) covers 128 "
                           "of its 2532 sectors",
                           "1.44MB", "1474560"),
                  {}},
        MediaCase{"NoneActive",
                  1048576,
                  OneEntry(0x00, 0x0C, 15, 63, 20),
                  BootMedia::kHardDisk,
                  1,
                  CutShort(1048576, "none of its partitions is active", "1.2MB", "1228800"),
                  {}},
        MediaCase{"PartitionFromSectorZero",
                  1048576,
                  [] {
                    Bytes s = OneEntry(0x80, 0x01, 15, 63, 20);
                    s[446 + 8] = 0;
                    return s;
                  }(),
                  BootMedia::kHardDisk,
                  1,
                  CutShort(1048576, "a partition starts at sector 0, where the master boot record stands", "1.2MB",
                           "1228800"),
                  {}},
        MediaCase{"OneSectorShortOf288",
                  2949119,
                  OneEntry(0x80, 0x01, 0, 1, 0),
                  BootMedia::kHardDisk,
                  1,
                  CutShort(2949119,
                           "the geometry of its partitions' ends (1 cylinders, 1 heads, 1 sectors a track) covers 1 of "
                           "its 5760 sectors",
                           "2.88MB", "2949120"),
                  {}}),
    LabelOf<MediaCase>);

// Floppies as their BPB states them: the three El Torito emulates at
// their size, cut short, too long; the floppies it cannot emulate; a FAT
// volume without a table; a table that describes the image wins over the
// BPB; an image without a BPB goes by its size.
const std::string kNotEmulated =
    " by its boot sector's BPB, which a CD cannot emulate: El Torito emulates only the 1.2MB floppy (80 cylinders, 2 "
    "heads and 15 sectors a track), the 1.44MB (18 sectors a track) and the 2.88MB (36); served as one of them, "
    "padded or not, this floppy does not boot. Copy its files onto a 1.44MB floppy image (mformat -C -f 1440) and "
    "make that one bootable";

INSTANTIATE_TEST_SUITE_P(
    Bpb, MediaCases,
    ::testing::Values(
        MediaCase{"Floppy12", 1228800, BpbSector(15, 2, 2400), BootMedia::kFloppy12, 0, "", {}},
        MediaCase{"Floppy144", 1474560, BpbSector(18, 2, 2880), BootMedia::kFloppy144, 0, "", {}},
        MediaCase{"Floppy288", 2949120, BpbSector(36, 2, 5760), BootMedia::kFloppy288, 0, "", {}},
        MediaCase{"Floppy144CutShort",
                  1000448,
                  BpbSector(18, 2, 2880),
                  BootMedia::kHardDisk,
                  0,
                  "boot image 'boot.img' is 1000448 bytes, shorter than the 1.44MB floppy (1474560 bytes) that its "
                  "boot sector's BPB states (80 cylinders, 2 heads and 18 sectors a track): it is cut short. Give "
                  "--pad-floppy (prepare-iso pads its own copy with zeros to 1474560 bytes), or pad a copy yourself: "
                  "cp 'boot.img' floppy.img && truncate -s 1474560 floppy.img",
                  {}},
        MediaCase{"Floppy144TooLong",
                  1474561,
                  BpbSector(18, 2, 2880),
                  BootMedia::kHardDisk,
                  0,
                  "boot image 'boot.img' is 1474561 bytes, longer than the 1.44MB floppy (1474560 bytes) that its boot "
                  "sector's BPB states (80 cylinders, 2 heads and 18 sectors a track): cut a copy to the floppy's "
                  "size: cp 'boot.img' floppy.img && truncate -s 1474560 floppy.img",
                  {}},
        // A 1.44MB floppy's size does not make a 720KB floppy one.
        MediaCase{"Floppy720KOfA144Size",
                  1474560,
                  BpbSector(9, 2, 1440),
                  BootMedia::kHardDisk,
                  0,
                  "boot image 'boot.img' is a floppy of 80 cylinders, 2 heads and 9 sectors a track, 1440 sectors" +
                      kNotEmulated,
                  {}},
        MediaCase{"Floppy360K",
                  368640,
                  BpbSector(9, 2, 720),
                  BootMedia::kHardDisk,
                  0,
                  "boot image 'boot.img' is a floppy of 40 cylinders, 2 heads and 9 sectors a track, 720 sectors" +
                      kNotEmulated,
                  {}},
        MediaCase{"Floppy720K",
                  737280,
                  BpbSector(9, 2, 1440),
                  BootMedia::kHardDisk,
                  0,
                  "boot image 'boot.img' is a floppy of 80 cylinders, 2 heads and 9 sectors a track, 1440 sectors" +
                      kNotEmulated,
                  {}},
        MediaCase{"FloppyDmf168",
                  1720320,
                  BpbSector(21, 2, 3360),
                  BootMedia::kHardDisk,
                  0,
                  "boot image 'boot.img' is a floppy of 80 cylinders, 2 heads and 21 sectors a track, 3360 sectors" +
                      kNotEmulated,
                  {}},
        MediaCase{"Floppy144Of1024ByteSectors",
                  1474560,
                  BpbSector(9, 2, 1440, 1024),
                  BootMedia::kHardDisk,
                  0,
                  "boot image 'boot.img' is a floppy of 80 cylinders, 2 heads and 9 sectors a track of 1024 bytes, "
                  "1440 sectors" +
                      kNotEmulated,
                  {}},
        MediaCase{"SuperfloppyFat16",
                  33554432,
                  BpbSector(32, 64, 65536),
                  BootMedia::kHardDisk,
                  0,
                  "boot image 'boot.img' is a FAT volume without a partition table (a superfloppy: 32 cylinders, 64 "
                  "heads and 32 sectors a track, 65536 sectors by its boot sector's BPB), neither a floppy that a CD "
                  "can emulate nor a hard disk image, which starts with a partition table: put its files into a hard "
                  "disk image, as README.TXT shows under \"2. The boot image OSBOOT.IMG\", d) A hard disk image",
                  {}},
        // A partition table that describes the image decides, BPB or not.
        MediaCase{"HardDiskWithTable",
                  524288,
                  [] {
                    Bytes s = OneEntry(0x80, 0x01, 3, 32, 7);
                    const Bytes bpb = BpbSector(18, 2, 2880);
                    std::copy(bpb.begin(), bpb.begin() + 36, s.begin());
                    return s;
                  }(),
                  BootMedia::kHardDisk,
                  1,
                  "",
                  {}},
        // mformat's floppies: a BPB, and a table whose one partition is
        // the volume from sector 0 on; cut short, the BPB tells the floppy.
        MediaCase{"MformatFloppy144", 1474560, MformatFloppy144(), BootMedia::kFloppy144, 0, "", {}},
        MediaCase{"MformatFloppy144CutShort",
                  1000448,
                  MformatFloppy144(),
                  BootMedia::kHardDisk,
                  0,
                  "boot image 'boot.img' is 1000448 bytes, shorter than the 1.44MB floppy (1474560 bytes) that its "
                  "boot sector's BPB states (80 cylinders, 2 heads and 18 sectors a track): it is cut short. Give "
                  "--pad-floppy (prepare-iso pads its own copy with zeros to 1474560 bytes), or pad a copy yourself: "
                  "cp 'boot.img' floppy.img && truncate -s 1474560 floppy.img",
                  {}},
        MediaCase{"NoBpbFloppySize", 1474560, FirstSector(true), BootMedia::kFloppy144, 0, "", {}},
        // No jump in front of it: no BPB, whatever the bytes behind.
        MediaCase{"NoJumpNoBpb",
                  1228800,
                  [] {
                    Bytes s = BpbSector(18, 2, 2880);
                    s[0] = 0xFA;
                    return s;
                  }(),
                  BootMedia::kFloppy12,
                  0,
                  "",
                  {}}),
    LabelOf<MediaCase>);

// --pad-floppy pads to the floppy the BPB states, never to a smaller one
// the size would fit; a floppy El Torito cannot emulate, a superfloppy and
// an image its table describes are never padded.
TEST(BootMedia, PaddedToTheFloppyOfItsBpb) {
  struct Case {
    const char* what;
    std::uint64_t size;
    Bytes first_sector;
    BootMedia media;
    std::uint64_t padded;
  };
  const Case cases[] = {
      {"a 1.44MB floppy cut to 1000448 bytes", 1000448, BpbSector(18, 2, 2880), BootMedia::kFloppy144, 1474560},
      {"a 2.88MB floppy cut to 512 bytes", 512, BpbSector(36, 2, 5760), BootMedia::kFloppy288, 2949120},
      {"a 720KB floppy", 737280, BpbSector(9, 2, 1440), BootMedia::kHardDisk, 737280},
      {"a superfloppy", 1048576, BpbSector(32, 64, 2048), BootMedia::kHardDisk, 1048576},
      {"a disk its table describes", 524288, OneEntry(0x80, 0x01, 3, 32, 7), BootMedia::kHardDisk, 524288},
      {"a 1.44MB floppy too long", 1474561, BpbSector(18, 2, 2880), BootMedia::kHardDisk, 1474561},
  };
  for (const Case& c : cases) {
    const BootImageMedia image = DecideBootImageMedia(c.size, c.first_sector);
    const BootImageMedia padded = PaddedToFloppy(image);
    EXPECT_EQ(padded.media, c.media) << c.what;
    EXPECT_EQ(padded.size, c.padded) << c.what;
    EXPECT_EQ(BootImageRefusal(padded, "boot.img").empty(), padded.IsFloppy() || image.described) << c.what;
  }
}

// --pad-floppy: the smallest floppy the image fits, of that floppy's size;
// an image larger than every floppy, and a floppy, stay as they are.
TEST(BootMedia, PaddedToTheSmallestFloppyItFits) {
  struct Case {
    std::uint64_t size;
    BootMedia media;
    std::uint64_t padded;
  };
  const Case cases[] = {
      {512, BootMedia::kHardDisk, 512},  // the table's 128 sectors describe one sector: a disk image
      {1228799, BootMedia::kFloppy12, 1228800},  {1228801, BootMedia::kFloppy144, 1474560},
      {1296384, BootMedia::kFloppy144, 1474560}, {1474561, BootMedia::kFloppy288, 2949120},
      {2949119, BootMedia::kFloppy288, 2949120}, {2949121, BootMedia::kHardDisk, 2949121},
      {1474560, BootMedia::kFloppy144, 1474560},
  };
  for (const Case& c : cases) {
    const BootImageMedia padded = PaddedToFloppy(DecideBootImageMedia(c.size, OneEntry(0x80, 0xCD, 15, 4, 1)));
    EXPECT_EQ(padded.media, c.media) << c.size;
    EXPECT_EQ(padded.size, c.padded) << c.size;
    EXPECT_EQ(BootImageRefusal(padded, "boot.img"), "") << c.size;
  }
}

TEST(BootMedia, KeysAndNames) {
  struct Row {
    BootMedia media;
    int key;
    const char* name;
  };
  for (const Row& row : {Row{BootMedia::kFloppy12, 1, "1.2MB floppy"}, Row{BootMedia::kFloppy144, 2, "1.44MB floppy"},
                         Row{BootMedia::kFloppy288, 3, "2.88MB floppy"}, Row{BootMedia::kHardDisk, 4, "hard disk"}}) {
    EXPECT_EQ(MediaKey(row.media), row.key);
    EXPECT_EQ(MediaName(row.media), row.name);
  }
}

// The name goes into the texts as the user typed it, quoted in the
// refusal, bare in the warnings.
TEST(BootMedia, TextsNameTheImageAsGiven) {
  const BootImageMedia disk = DecideBootImageMedia(2048, FirstSector(true, {1, 1}));
  EXPECT_EQ(
      BootImageWarnings(disk, "../images/disk one.img"),
      std::vector<std::string>{
          "the master boot record of ../images/disk one.img holds 2 partitions; hard disk emulation expects one"});
  const BootImageMedia none = DecideBootImageMedia(2048, FirstSector(false));
  EXPECT_EQ(BootImageRefusal(none, "it's.img").rfind("boot image 'it's.img' is 2048 bytes, which", 0), 0u);
}

// A caller that read fewer bytes than the image holds gives no signature.
TEST(BootMedia, BytesNotGivenAreNoSignature) {
  EXPECT_FALSE(DecideBootImageMedia(1048576, FirstSector(true, {0x0C}, 510)).boot_signature);
  EXPECT_TRUE(DecideBootImageMedia(1048576, FirstSector(true, {0x0C}, 4096)).boot_signature);
}

}  // namespace
}  // namespace telvaro::prepare
