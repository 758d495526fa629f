// SPDX-License-Identifier: MIT
// The boot image's media type from its size and first sector: the three
// floppy sizes exactly, every other size a hard disk image that needs an
// MBR holding a partition; the refusals and the warnings in prepare-iso's
// words.
#include "prepare/boot_image.h"

#include <gtest/gtest.h>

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
// active and ends at CHS 20/15/63: its geometry (21 cylinders, 16 heads, 63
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
  }
  sector.resize(size);
  return sector;
}

// A first sector with one entry of `type`, its status and its end's CHS.
Bytes OneEntry(std::uint8_t status, std::uint8_t type, std::uint8_t head, std::uint8_t sector, std::uint8_t cylinder) {
  Bytes first = FirstSector(true);
  std::uint8_t* entry = first.data() + 446;
  entry[0] = status, entry[4] = type, entry[5] = head, entry[6] = sector, entry[7] = cylinder;
  return first;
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
        // A floppy's partition table is not read: a boot sector's code may stand there.
        MediaCase{"Floppy144WithCodeWherePartitionsWouldBe",
                  1474560,
                  FirstSector(true, {0x0E, 0x0C, 0x07, 0x83}),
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
        // A floppy-sized image with a partition table is still a floppy:
        // the size decides first.
        MediaCase{"FloppySizeWithPartition", 1228800, FirstSector(true, {0x0C}), BootMedia::kFloppy12, 0, "", {}},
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

// --pad-floppy: the smallest floppy the image fits, of that floppy's size;
// an image larger than every floppy, and a floppy, stay as they are.
TEST(BootMedia, PaddedToTheSmallestFloppyItFits) {
  struct Case {
    std::uint64_t size;
    BootMedia media;
    std::uint64_t padded;
  };
  const Case cases[] = {
      {512, BootMedia::kFloppy12, 1228800},      {1228799, BootMedia::kFloppy12, 1228800},
      {1228801, BootMedia::kFloppy144, 1474560}, {1296384, BootMedia::kFloppy144, 1474560},
      {1474561, BootMedia::kFloppy288, 2949120}, {2949119, BootMedia::kFloppy288, 2949120},
      {2949121, BootMedia::kHardDisk, 2949121},  {1474560, BootMedia::kFloppy144, 1474560},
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
