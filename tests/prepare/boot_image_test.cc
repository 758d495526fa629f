// SPDX-License-Identifier: MIT
// The boot image's media type from its size and first sector: the three
// floppy sizes exactly, every other size a hard disk image that needs an
// MBR holding a partition; the refusals and the warnings in prepare-iso's
// words.
#include "prepare/boot_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace telvaro::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A first sector: the 55 AA signature or not, and the type bytes of the
// four partition entries (446 + 16k + 4).
Bytes FirstSector(bool signature, std::vector<std::uint8_t> types = {0, 0, 0, 0}, std::size_t size = 512) {
  Bytes sector(512, 0);
  if (signature) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
  }
  for (std::size_t k = 0; k < types.size(); ++k) sector[446 + 16 * k + 4] = types[k];
  sector.resize(size);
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
std::string Name(const ::testing::TestParamInfo<MediaCase>& info) { return info.param.label; }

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
    Name);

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
        MediaCase{"FloppySizeWithPartition", 1228800, FirstSector(true, {0x0C}), BootMedia::kFloppy12, 0, "", {}}),
    Name);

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
