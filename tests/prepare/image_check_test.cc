// SPDX-License-Identifier: MIT
// --check's verdict on the emulation: every media type a default entry
// may state (and none yet) against every kind of OSBOOT.IMG. The image
// boots as it is only where they agree; otherwise the verdict names the
// key that makes it boot, or says that none does, and never "any key".
#include "prepare/image_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/printing.h"

namespace telvaro::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A boot sector with 55 AA and, with sectors_per_track, a BPB of 2 heads.
Bytes BootSector(std::uint16_t sectors_per_track = 0, std::uint16_t total = 0) {
  Bytes s(512, 0);
  s[510] = 0x55, s[511] = 0xAA;
  if (sectors_per_track == 0) return s;
  const Bytes bpb{
      0xEB,
      0x3C,
      0x90,
      'M',
      'T',
      'O',
      'O',
      '4',
      '0',
      '3',
      '2',
      0x00,
      0x02,
      0x01,
      0x01,
      0x00,
      0x02,
      0xE0,
      0x00,
      static_cast<std::uint8_t>(total),
      static_cast<std::uint8_t>(total >> 8),
      0xF0,
      0x09,
      0x00,
      static_cast<std::uint8_t>(sectors_per_track),
      0x00,
      0x02,
      0x00};
  std::copy(bpb.begin(), bpb.end(), s.begin());
  return s;
}

// A master boot record with one active partition from sector 32 over a
// disk of 8 cylinders, 4 heads and 32 sectors a track.
Bytes HardDisk() {
  Bytes s = BootSector();
  const Bytes entry{0x80, 0x01, 0x01, 0x00, 0x01, 0x03, 0x20, 0x07, 32, 0, 0, 0, 0xE0, 0x03, 0, 0};
  std::copy(entry.begin(), entry.end(), s.begin() + 446);
  return s;
}

struct KindCase {
  const char* label;
  std::uint64_t size;
  Bytes first_sector;
  int key;  // the key that makes it boot; 0: none does
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }
class KindCases : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindCases, BootsAsItIsOnlyWithItsOwnEmulation) {
  const KindCase& c = GetParam();
  const BootImageMedia osboot = DecideBootImageMedia(c.size, c.first_sector);
  const std::string press = "press " + std::to_string(c.key) + " at its menu";
  // Not patched yet: telvaro's key, or none.
  const EmulationVerdict fresh = JudgeEmulation(std::nullopt, osboot);
  EXPECT_EQ(fresh.exit_status, c.key == 0 ? 1 : 0) << fresh.text;
  EXPECT_EQ(fresh.text.find(press) != std::string::npos, c.key != 0) << fresh.text;
  // Each media type a default entry states: 0 (no emulation) to 4.
  for (std::uint8_t media = 0; media <= 4; ++media) {
    const EmulationVerdict verdict = JudgeEmulation(media, osboot);
    const bool agrees = c.key != 0 && media == c.key;
    EXPECT_EQ(verdict.exit_status, agrees ? 0 : 1) << int{media} << ": " << verdict.text;
    EXPECT_EQ(verdict.text.starts_with("The image boots as it is"), agrees) << int{media} << ": " << verdict.text;
    EXPECT_EQ(verdict.text.find(press) != std::string::npos, !agrees && c.key != 0)
        << int{media} << ": " << verdict.text;
    EXPECT_EQ(verdict.text.find("any key"), std::string::npos) << verdict.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, KindCases,
    ::testing::Values(
        KindCase{"Floppy12ByItsBpb", 1228800, BootSector(15, 2400), 1},
        KindCase{"Floppy144ByItsBpb", 1474560, BootSector(18, 2880), 2},
        KindCase{"Floppy288ByItsBpb", 2949120, BootSector(36, 5760), 3},
        KindCase{"Floppy144BySize", 1474560, BootSector(), 2}, KindCase{"HardDisk", 524288, HardDisk(), 4},
        KindCase{"HardDiskOfAFloppysSize", 1474560,
                 [] {
                   Bytes s = HardDisk();
                   s[453] = 0x50;  // the end's cylinder 80: 2592 sectors
                   return s;
                 }(),
                 4},
        KindCase{"Floppy720K", 737280, BootSector(9, 1440), 0},
        KindCase{"Floppy144CutShort", 1000448, BootSector(18, 2880), 0}, KindCase{"NoImage", 0, Bytes{}, 0}),
    LabelOf<KindCase>);

// The verdicts' words, where telvaro was given key 1 for a 1.44MB floppy,
// where it has yet to patch, and where it has patched what it agrees with.
TEST(EmulationVerdict, TextsNameTheEmulationsAndTheKey) {
  const BootImageMedia floppy = DecideBootImageMedia(1474560, BootSector(18, 2880));
  EXPECT_EQ(JudgeEmulation(1, floppy).text,
            "the image does not boot as it is: its default entry's 1.2MB floppy emulation (telvaro's key 1) is not "
            "OSBOOT.IMG's, which is a 1.44MB floppy by its boot sector's BPB (80 cylinders, 2 heads and 18 sectors a "
            "track); patch it with telvaro and press 2 at its menu");
  EXPECT_EQ(JudgeEmulation(0, floppy).text,
            "the image does not boot as it is: its default entry's no emulation is not OSBOOT.IMG's, which is a "
            "1.44MB floppy by its boot sector's BPB (80 cylinders, 2 heads and 18 sectors a track); patch it with "
            "telvaro and press 2 at its menu");
  EXPECT_EQ(JudgeEmulation(2, floppy).text,
            "The image boots as it is: its default entry's 1.44MB floppy emulation (telvaro's key 2) is OSBOOT.IMG's.");
  EXPECT_EQ(JudgeEmulation(std::nullopt, DecideBootImageMedia(524288, HardDisk())).text,
            "telvaro can patch this image: press 4 at its menu (OSBOOT.IMG is a hard disk image (its partition "
            "table's geometry: 8 cylinders, 4 heads and 32 sectors a track)).");
  EXPECT_EQ(JudgeEmulation(4, DecideBootImageMedia(737280, BootSector(9, 1440))).text,
            "the image does not boot: its default entry's hard disk emulation (telvaro's key 4) serves OSBOOT.IMG, "
            "which no emulation serves as it is (see the line OSBOOT.IMG above)");
}

}  // namespace
}  // namespace telvaro::prepare
