// SPDX-License-Identifier: MIT
// The system area prepare-iso writes: the loader's code around the disk
// signature and the partition table, entry 1 over the whole image, the EFI
// partition's entry, 55 AA; the disk signature from the volume descriptor.
#include "prepare/system_area.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace telvaro::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Entry(const Bytes& area, int number) {
  const auto first = area.begin() + 446 + 16 * (number - 1);
  return Bytes(first, first + 16);
}

TEST(SystemArea, LoaderCodeAroundTheSignatureAndTheTable) {
  Bytes loader(3 * 512, 0x90);  // one MBR and two sectors behind it
  for (std::size_t i = 440; i < 512; ++i) loader[i] = 0;
  const Bytes area = SystemArea(loader, {0x12345678, 2048, std::nullopt, std::nullopt});
  ASSERT_EQ(area.size(), 32768u);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 440), Bytes(440, 0x90));
  EXPECT_EQ(Bytes(area.begin() + 440, area.begin() + 446), (Bytes{0x78, 0x56, 0x34, 0x12, 0, 0}));
  EXPECT_EQ(Bytes(area.begin() + 462, area.begin() + 510), Bytes(48, 0)) << "entries 2 to 4 empty without --efi";
  EXPECT_EQ(area[510], 0x55);
  EXPECT_EQ(area[511], 0xAA);
  EXPECT_EQ(Bytes(area.begin() + 512, area.begin() + 1536), Bytes(1024, 0x90));
  EXPECT_EQ(Bytes(area.begin() + 1536, area.end()), Bytes(32768 - 1536, 0));
}

// Entry 1: active, type 00h, LBA 0 over the image; CHS 0/0/1 to the last
// sector's, for 255 heads and 63 sectors a track, FE FF FF past cylinder 1023.
TEST(SystemArea, FirstEntryCoversTheImage) {
  struct Case {
    std::uint32_t sectors;
    Bytes last_chs;
  };
  const Case cases[] = {
      {2048, {32, 32, 0}},                     // sector 2047: cylinder 0, head 32, sector 32
      {16065, {254, 63, 0}},                   // one whole cylinder
      {16065 * 300 + 1, {0, 0x41, 0x2C}},      // cylinder 300 (12Ch): bits 8 and 9 in the sector byte
      {16065 * 1024, {254, 0xFF, 0xFF}},       // the last sector of cylinder 1023
      {16065 * 1024 + 1, {0xFE, 0xFF, 0xFF}},  // past it
  };
  for (const Case& c : cases) {
    const Bytes area = SystemArea(Bytes(512, 0), {1, c.sectors, std::nullopt, std::nullopt});
    const Bytes entry = Entry(area, 1);
    EXPECT_EQ(entry[0], 0x80) << c.sectors;
    EXPECT_EQ(Bytes(entry.begin() + 1, entry.begin() + 4), (Bytes{0, 1, 0})) << c.sectors;
    EXPECT_EQ(entry[4], 0x00) << c.sectors;
    EXPECT_EQ(Bytes(entry.begin() + 5, entry.begin() + 8), c.last_chs) << c.sectors;
    EXPECT_EQ(Bytes(entry.begin() + 8, entry.begin() + 12), Bytes(4, 0)) << c.sectors;
    EXPECT_EQ(Bytes(entry.begin() + 12, entry.end()),
              (Bytes{static_cast<std::uint8_t>(c.sectors), static_cast<std::uint8_t>(c.sectors >> 8),
                     static_cast<std::uint8_t>(c.sectors >> 16), static_cast<std::uint8_t>(c.sectors >> 24)}))
        << c.sectors;
  }
}

// The image's length padded to whole cylinders of entry 1's geometry
// (16065 sectors of 512 bytes); entry 1 over a padded image ends on the
// last sector of its last cylinder.
TEST(SystemArea, WholeCylindersOfTheFirstEntrysGeometry) {
  constexpr std::uint64_t kCylinder = 16065 * 512;
  for (const auto& [size, padded] :
       {std::pair<std::uint64_t, std::uint64_t>{0, 0},
        {1, kCylinder},
        {61440, kCylinder},
        {kCylinder, kCylinder},
        {kCylinder + 1, 2 * kCylinder},
        {2147481600, 262 * kCylinder}})
    EXPECT_EQ(WholeCylinders(size), padded) << size;
  const Bytes area = SystemArea(Bytes(512, 0), {1, 3 * 16065, std::nullopt, std::nullopt});
  const Bytes entry = Entry(area, 1);
  EXPECT_EQ(Bytes(entry.begin() + 5, entry.begin() + 8), (Bytes{254, 63, 2}));
}

TEST(SystemArea, EfiPartitionIsEntryTwo) {
  // EFIBOOT.IMG at sector 34, 1474561 bytes: 2881 512-byte sectors from 136 on.
  const Partition efi = EfiPartition(34, 1474561);
  EXPECT_EQ(efi.first_sector, 136u);
  EXPECT_EQ(efi.sector_count, 2881u);
  const Bytes area = SystemArea(Bytes(512, 0), {1, 4000, efi, std::nullopt});
  EXPECT_EQ(Entry(area, 1)[0], 0x80);
  EXPECT_EQ(Entry(area, 2), (Bytes{0x00, 0xFE, 0xFF, 0xFF, 0xEF, 0xFE, 0xFF, 0xFF, 136, 0, 0, 0, 0x41, 0x0B, 0, 0}));
  EXPECT_EQ(Bytes(area.begin() + 478, area.begin() + 510), Bytes(32, 0)) << "entries 3 and 4 stay empty";
}

// The loader's settings block: as the loader holds it without a writable
// image, and with one the flag and OSBOOT.IMG's first sector and whole
// sectors, which ReadStickEmulation reads back.
TEST(SystemArea, SettingsBlockNamesTheWritableImage) {
  Bytes loader(2 * 512, 0x90);
  loader[512] = 'T';
  loader[513] = 'v';
  const Bytes read_only = SystemArea(loader, {1, 4000, std::nullopt, std::nullopt});
  EXPECT_EQ(Bytes(read_only.begin() + 512, read_only.begin() + 1024), Bytes(loader.begin() + 512, loader.end()));
  const StickEmulation as_built = ReadStickEmulation(read_only);
  EXPECT_TRUE(as_built.has_loader);
  EXPECT_FALSE(as_built.writable) << "90h has the writable bit clear";

  // OSBOOT.IMG at sector 46, 1474561 bytes: 2880 whole 512-byte sectors from 184 on.
  const Partition image = WritableImage(46, 1474561);
  EXPECT_EQ(image.first_sector, 184u);
  EXPECT_EQ(image.sector_count, 2880u);
  const Bytes writable = SystemArea(loader, {1, 4000, std::nullopt, image});
  EXPECT_EQ(Bytes(writable.begin() + 0x200, writable.begin() + 0x20C),
            (Bytes{'T', 'v', 0x01, 184, 0, 0, 0, 0x40, 0x0B, 0, 0, 0x90}));
  const StickEmulation read = ReadStickEmulation(writable);
  EXPECT_TRUE(read.has_loader);
  EXPECT_TRUE(read.writable);
  EXPECT_EQ(read.image.first_sector, 184u);
  EXPECT_EQ(read.image.sector_count, 2880u);

  // No loader of prepare-iso: no 55 AA, or no stage 2 signature.
  Bytes unsigned_area = writable;
  unsigned_area[511] = 0;
  EXPECT_FALSE(ReadStickEmulation(unsigned_area).has_loader);
  Bytes other_loader = writable;
  other_loader[513] = 'w';
  EXPECT_FALSE(ReadStickEmulation(other_loader).has_loader);
  EXPECT_FALSE(ReadStickEmulation(Bytes(512, 0)).has_loader) << "a short area";
}

// The signature follows the volume's identifier, size and creation time,
// and nothing else of the descriptor; it is never 0.
TEST(SystemArea, DiskSignatureFromTheVolume) {
  Bytes descriptor(2048, 0);
  const std::string created = "2026122521462300";
  std::copy(created.begin(), created.end(), descriptor.begin() + 813);
  const std::uint32_t signature = DiskSignature(descriptor);
  EXPECT_NE(signature, 0u);
  EXPECT_EQ(DiskSignature(descriptor), signature) << "the same descriptor, the same signature";

  Bytes other_fields = descriptor;
  other_fields[8] = 'X';    // the system identifier
  other_fields[830] = '1';  // the modification time
  EXPECT_EQ(DiskSignature(other_fields), signature);
  for (std::size_t offset : {40u, 80u, 87u, 813u, 829u}) {
    Bytes changed = descriptor;
    changed[offset] ^= 1;
    EXPECT_NE(DiskSignature(changed), signature) << "byte " << offset;
  }
  EXPECT_NE(DiskSignature(Bytes(100, 0)), 0u) << "a short descriptor";
}

TEST(SystemArea, OnlyAnEmptyAreaIsWritten) {
  Bytes area(32768, 0);
  EXPECT_TRUE(IsEmpty(area));
  area[32767] = 1;
  EXPECT_FALSE(IsEmpty(area));
}

}  // namespace
}  // namespace telvaro::prepare
