// SPDX-License-Identifier: MIT
// ISO 9660's 32-bit little-endian numbers: the byte order, the top byte
// taken without a sign, and a write that a read gives back.
#include "core/iso9660.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

namespace telvaro::testing {
namespace {

TEST(Iso9660, LittleEndianNumbers) {
  struct Case {
    std::array<std::uint8_t, 4> bytes;
    std::uint32_t value;
  };
  for (const Case& c :
       {Case{{0x78, 0x56, 0x34, 0x12}, 0x12345678u}, Case{{0x40, 0x9C, 0, 0}, 40000u}, Case{{0, 0, 0x10, 0}, 1048576u},
        Case{{0, 0, 0, 0x80}, 0x80000000u}, Case{{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu}}) {
    EXPECT_EQ(iso9660::ReadLittle32(c.bytes), c.value);
    std::array<std::uint8_t, 6> written{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    iso9660::WriteLittle32(std::span(written).subspan<1, 4>(), c.value);
    EXPECT_EQ(written, (std::array<std::uint8_t, 6>{0xEE, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xEE}))
        << "the four bytes and no others, for " << c.value;
  }
}

}  // namespace
}  // namespace telvaro::testing
