// SPDX-License-Identifier: MIT
// The positions of the patch that telvaro's run and prepare-iso's checks
// share: the catalog's search window, held to the largest position, and the
// default entry's place; and the boot record's layout against ISO 9660's.
#include "patch/patch_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/fake_file_system.h"
#include "support/iso_fixture.h"

namespace telvaro {
namespace {

constexpr std::int64_t kLargest = std::numeric_limits<ImagePosition>::max();

TEST(CatalogSearchOf, WindowsFromTheSectorBeforeToTheLastWholeWindow) {
  struct Case {
    std::uint32_t sector;
    std::int64_t first_window, last_window;
  } cases[] = {
      {0, 0, 2045},
      {1, 2048, 4093},
      {24, 49152, 51197},
      {1048575, 2147481600, 2147483645},  // the last sector under 2 GiB: its last window fits
      {1048576, 2147483648, kLargest},    // past the largest position: held to it
      {0xFFFFFFFF, std::int64_t{0xFFFFFFFF} * 2048, kLargest},
  };
  for (const Case& c : cases) {
    const CatalogSearch search = CatalogSearchOf(c.sector);
    EXPECT_EQ(search.first_window, c.first_window) << c.sector;
    EXPECT_EQ(search.last_window, c.last_window) << c.sector;
  }
}

TEST(CatalogSearchOf, TheValidationEntrysEndIsInsideTheWindow) {
  for (std::uint32_t sector : {1u, 24u, 1048575u}) {
    const CatalogSearch search = CatalogSearchOf(sector);
    EXPECT_GT(ValidationEntryEndOf(sector), search.first_window);
    EXPECT_LE(ValidationEntryEndOf(sector), search.last_window);
    // The default entry is the catalog's second 32 bytes: 1-based position
    // sector * 2048 + 33.
    EXPECT_EQ(DefaultEntryAfter(ValidationEntryEndOf(sector)),
              std::int64_t{sector} * iso9660::kSectorSize + iso9660::kDefaultEntryAt + 1);
  }
}

TEST(BootRecordLayout, PointerAndZerosWhereTheDescriptorHasThem) {
  EXPECT_EQ(kBootRecordStart, 34817);
  EXPECT_EQ(kZeroFillStart, 34892);  // 4Bh: behind the catalog pointer at 47h
  EXPECT_EQ(kBootRecordEnd, 36864);
  EXPECT_EQ(kBootRecordTemplate.size(), 0x47u);
  EXPECT_EQ(kBootRecordTemplate[0], iso9660::kBootRecord);
}

TEST(DefaultEntry, BootableWithTheMediaTypeAndTheImagesSector) {
  const auto entry = DefaultEntry(2, ExtentBytes{0x18, 0x00, 0x01, 0x00});
  const std::array<std::uint8_t, 12> expected{0x88, 2, 0, 0, 0, 0, 1, 0, 0x18, 0x00, 0x01, 0x00};
  EXPECT_EQ(entry, expected);
}

// The typical image: BOOTCAT.BIN's record at byte 68 of sector 23 (extent
// 24), OSBOOT.IMG's behind it (extent 25), the validation entry at the
// start of sector 24. Run whole, or stepped one step at a time into cells
// of the caller's, the plan finds the same.
TEST(PatchPlan, SteppedOrRunWholeFindsTheSame) {
  testing::FakeFileSystem files;
  files.AddFile("image.iso", testing::TypicalImage().bytes());
  ImageFile image(files);
  image.Open("IMAGE.ISO", "image.iso");

  const PlanFindings whole = RunPlan(image);
  EXPECT_EQ(whole.end, PlanEnd::kDone);
  EXPECT_EQ(whole.catalog_record, 23 * 2048 + 68 + 3);
  EXPECT_EQ(whole.BootCatalog().name_at, 23 * 2048 + 68 + 33);
  EXPECT_EQ(whole.BootCatalog().extent_at, 23 * 2048 + 68 + 2);
  EXPECT_EQ(whole.BootCatalog().sector, 24u);
  EXPECT_EQ(whole.BootImage().sector, 25u);
  EXPECT_EQ(whole.catalog_scan, ValidationEntryEndOf(24));
  EXPECT_EQ(whole.ValidationEndAt(), 24 * 2048 + 28);
  EXPECT_EQ(whole.DefaultEntryAt(), 24 * 2048 + 32);
  EXPECT_TRUE(whole.ValidationEntryStartsCatalog());

  PlanFindings stepped;
  PatchPlan plan(image, stepped.Cells());
  ASSERT_TRUE(plan.FindBootCatalogRecord());
  EXPECT_EQ(stepped.scan, whole.catalog_record + 31);
  ASSERT_TRUE(plan.FindBootImageRecord());
  ASSERT_TRUE(plan.FindValidationEntry());
  plan.PlaceDefaultEntry();
  EXPECT_EQ(stepped.scan, whole.scan);
  EXPECT_EQ(stepped.image_record, whole.image_record);
  EXPECT_EQ(stepped.image_extent, whole.image_extent);
  EXPECT_EQ(stepped.catalog_scan, whole.catalog_scan);
  EXPECT_EQ(stepped.entry, whole.entry);
}

}  // namespace
}  // namespace telvaro
