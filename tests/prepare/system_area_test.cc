// SPDX-License-Identifier: MIT
// The system area prepare-iso writes: the loader's code around the
// partition table, the EFI partition's entry, 55 AA.
#include "prepare/system_area.h"

#include <gtest/gtest.h>

#include <vector>

namespace telvaro::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SystemArea, LoaderCodeAroundThePartitionTable) {
  Bytes loader(3 * 512, 0x90);  // one MBR and two sectors behind it
  for (std::size_t i = 440; i < 512; ++i) loader[i] = 0;
  const Bytes area = SystemArea(loader, std::nullopt);
  ASSERT_EQ(area.size(), 32768u);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 440), Bytes(440, 0x90));
  EXPECT_EQ(Bytes(area.begin() + 440, area.begin() + 510), Bytes(70, 0)) << "no partition without --efi";
  EXPECT_EQ(area[510], 0x55);
  EXPECT_EQ(area[511], 0xAA);
  EXPECT_EQ(Bytes(area.begin() + 512, area.begin() + 1536), Bytes(1024, 0x90));
  EXPECT_EQ(Bytes(area.begin() + 1536, area.end()), Bytes(32768 - 1536, 0));
}

TEST(SystemArea, EfiPartitionEntry) {
  // EFIBOOT.IMG at sector 34, 1474561 bytes: 2881 512-byte sectors from 136 on.
  const Partition efi = EfiPartition(34, 1474561);
  EXPECT_EQ(efi.first_sector, 136u);
  EXPECT_EQ(efi.sector_count, 2881u);
  const Bytes area = SystemArea(Bytes(512, 0), efi);
  const Bytes entry(area.begin() + 446, area.begin() + 462);
  EXPECT_EQ(entry, (Bytes{0x00, 0xFE, 0xFF, 0xFF, 0xEF, 0xFE, 0xFF, 0xFF, 136, 0, 0, 0, 0x41, 0x0B, 0, 0}));
  EXPECT_EQ(Bytes(area.begin() + 462, area.begin() + 510), Bytes(48, 0)) << "the other three entries stay empty";
}

TEST(SystemArea, OnlyAnEmptyAreaIsWritten) {
  Bytes area(32768, 0);
  EXPECT_TRUE(IsEmpty(area));
  area[32767] = 1;
  EXPECT_FALSE(IsEmpty(area));
}

}  // namespace
}  // namespace telvaro::prepare
