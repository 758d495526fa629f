// SPDX-License-Identifier: MIT
// The little-endian numbers: the byte order, the top byte taken without a
// sign, the reads at an offset of a longer span, and writes that touch
// their own bytes only and that a read gives back.
#include "core/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace telvaro::testing {
namespace {

TEST(LittleEndian, SixteenBitNumbers) {
  struct Case {
    std::array<std::uint8_t, 2> bytes;
    std::uint16_t value;
  };
  for (const Case& c : {Case{{0x34, 0x12}, 0x1234}, Case{{0x0B, 0x02}, 0x020B}, Case{{0x64, 0x86}, 0x8664},
                        Case{{0x00, 0x80}, 0x8000}, Case{{0xFF, 0xFF}, 0xFFFF}, Case{{0, 0}, 0}}) {
    EXPECT_EQ(ReadLittle16(c.bytes), c.value);
    std::vector<std::uint8_t> longer{0xEE, 0xEE, c.bytes[0], c.bytes[1], 0xEE};
    EXPECT_EQ(ReadLittle16(longer, 2), c.value) << "at an offset, for " << c.value;
    std::array<std::uint8_t, 4> written{0xEE, 0xEE, 0xEE, 0xEE};
    WriteLittle16(std::span(written).subspan<1, 2>(), c.value);
    EXPECT_EQ(written, (std::array<std::uint8_t, 4>{0xEE, c.bytes[0], c.bytes[1], 0xEE})) << c.value;
  }
}

TEST(LittleEndian, ThirtyTwoBitNumbers) {
  struct Case {
    std::array<std::uint8_t, 4> bytes;
    std::uint32_t value;
  };
  for (const Case& c :
       {Case{{0x78, 0x56, 0x34, 0x12}, 0x12345678u}, Case{{0x40, 0x9C, 0, 0}, 40000u}, Case{{0, 0, 0x10, 0}, 1048576u},
        Case{{0, 0, 0, 0x80}, 0x80000000u}, Case{{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu}}) {
    EXPECT_EQ(ReadLittle32(c.bytes), c.value);
    std::vector<std::uint8_t> longer{0xEE, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]};
    EXPECT_EQ(ReadLittle32(longer, 1), c.value) << "at an offset, for " << c.value;
    std::array<std::uint8_t, 6> written{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    WriteLittle32(std::span(written).subspan<1, 4>(), c.value);
    EXPECT_EQ(written, (std::array<std::uint8_t, 6>{0xEE, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xEE}))
        << c.value;
  }
}

}  // namespace
}  // namespace telvaro::testing
