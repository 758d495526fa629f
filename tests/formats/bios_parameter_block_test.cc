// SPDX-License-Identifier: MIT
// The geometry of a boot sector's BPB: read where the sector holds one,
// nothing where a field is out of a BPB's range or no jump leads over it.
#include "formats/bios_parameter_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "support/printing.h"

namespace telvaro::bpb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 1.44MB floppy's boot sector as mkfs.fat writes it.
Bytes Floppy144() {
  // Everything not set below stays zero, so the 32-bit total at offset 32 reads 0 and the 16-bit
  // total at offset 19 holds the size.
  Bytes s(512, 0);
  // Fields are little-endian: 00 02 at offset 11 is 512 bytes a sector, 40 0B at 19 is 2880
  // sectors, 12 00 at 24 is 18 sectors a track and 02 00 at 26 is 2 heads.
  const Bytes head{0xEB, 0x3C, 0x90, 'm',  'k',  'f',  's',  '.',  'f',  'a',  't',  0x00, 0x02, 0x01,
                   0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00, 0x12, 0x00, 0x02, 0x00};
  std::copy(head.begin(), head.end(), s.begin());
  s[510] = 0x55, s[511] = 0xAA;
  return s;
}

struct BpbCase {
  const char* label;
  // Works in place on a fresh copy of the valid floppy sector, so a case spells out only what
  // differs from it.
  std::function<void(Bytes&)> change;
  bool found;
  Geometry expected;
};
void PrintTo(const BpbCase& c, std::ostream* os) { *os << c.label; }
class BpbCases : public ::testing::TestWithParam<BpbCase> {};

TEST_P(BpbCases, ReadsTheGeometryOfABpb) {
  const BpbCase& c = GetParam();
  Bytes sector = Floppy144();
  c.change(sector);
  const std::optional<Geometry> geometry = ReadGeometry(sector);
  ASSERT_EQ(geometry.has_value(), c.found);
  // A refused sector has no geometry to compare; the empty expected value of those cases is never
  // looked at.
  if (!geometry) return;
  EXPECT_EQ(geometry->bytes_per_sector, c.expected.bytes_per_sector);
  EXPECT_EQ(geometry->sectors_per_track, c.expected.sectors_per_track);
  EXPECT_EQ(geometry->heads, c.expected.heads);
  EXPECT_EQ(geometry->total_sectors, c.expected.total_sectors);
}

// The refused cases start from a sector that reads well, so the refusal comes from the bytes
// changed. 00 03 at offset 11, for instance, is 768, in range but no power of two.
INSTANTIATE_TEST_SUITE_P(
    Sectors, BpbCases,
    ::testing::Values(
        BpbCase{"Floppy144", [](Bytes&) {}, true, {512, 18, 2, 2880}},
        BpbCase{"NearJump", [](Bytes& s) { s[0] = 0xE9; }, true, {512, 18, 2, 2880}},
        BpbCase{"TotalIn32Bits",
                [](Bytes& s) {
                  // 65536 does not fit the 16-bit field; a zero there sends the reader to the
                  // 32-bit total at offset 32.
                  s[19] = s[20] = 0;
                  s[32] = 0x00, s[33] = 0x00, s[34] = 0x01;  // 65536
                  s[24] = 32, s[26] = 64;
                  s[21] = 0xF8;
                },
                true,
                {512, 32, 64, 65536}},
        BpbCase{"NoJump", [](Bytes& s) { s[0] = 0xFA; }, false, {}},
        BpbCase{"BytesPerSectorNotAPowerOfTwo", [](Bytes& s) { s[11] = 0x00, s[12] = 0x03; }, false, {}},
        BpbCase{"SectorsPerClusterNotAPowerOfTwo", [](Bytes& s) { s[13] = 3; }, false, {}},
        BpbCase{"NoReservedSectors", [](Bytes& s) { s[14] = 0; }, false, {}},
        BpbCase{"ThreeFats", [](Bytes& s) { s[16] = 3; }, false, {}},
        BpbCase{"MediaByte", [](Bytes& s) { s[21] = 0xE5; }, false, {}},
        BpbCase{"NoSectorsATrack", [](Bytes& s) { s[24] = 0; }, false, {}},
        BpbCase{"SixtyFourSectorsATrack", [](Bytes& s) { s[24] = 64; }, false, {}},
        BpbCase{"NoHeads", [](Bytes& s) { s[26] = 0; }, false, {}},
        BpbCase{"NoTotal", [](Bytes& s) { s[19] = s[20] = 0; }, false, {}},
        BpbCase{"ZerosOfAnMbr", [](Bytes& s) { std::fill(s.begin() + 3, s.begin() + 36, 0); }, false, {}}),
    LabelOf<BpbCase>);

TEST(BpbGeometry, CylindersAndBytes) {
  // 21 sectors times 2 heads are 42 a cylinder: 3360 / 42 = 80, and 3360 * 512 = 1720320 bytes.
  // Below, 2881 / 36 leaves one sector over, which makes cylinder 81.
  const Geometry dmf{512, 21, 2, 3360};
  EXPECT_EQ(dmf.Cylinders(), 80u);
  EXPECT_EQ(dmf.Bytes(), 1720320u);
  EXPECT_EQ((Geometry{512, 18, 2, 2881}).Cylinders(), 81u) << "a cylinder in part counts";
  EXPECT_FALSE(ReadGeometry(Bytes(35, 0xEB)).has_value()) << "a span shorter than the BPB";
}

}  // namespace
}  // namespace telvaro::bpb
