// SPDX-License-Identifier: MIT
// The FAT image that UEFI boots from, as prepare-iso checks it through the
// file-system seam: the boot files of /EFI/BOOT, each against its machine,
// the reason when there is none, the machines named in a sentence, and
// shim's second stage found beside it or missing.
#include "prepare/efi_fat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/little_endian.h"
#include "formats/pe_header.h"
#include "support/fake_file_system.h"
#include "support/fat_builder.h"
#include "support/pe_builder.h"

namespace telvaro::prepare {
namespace {

using fat::Bytes;
using fat::Content;
using fat::FatBuilder;
using fat::kFloppy;
using fat::Short;
using fat::SparseImage;

// An application of 3000 bytes for `machine` whose PE headers lie in its
// second cluster.
Bytes Application(std::uint16_t machine) {
  Bytes application = Content(3000);
  application[0] = 'M';
  application[1] = 'Z';
  WriteLittle32(std::span(application).subspan<60, 4>(), 1000);
  const Bytes headers{'P', 'E', 0, 0};
  std::copy(headers.begin(), headers.end(), application.begin() + 1000);
  WriteLittle16(std::span(application).subspan<1004, 2>(), machine);
  WriteLittle16(std::span(application).subspan<1024, 2>(), pe::kPe32PlusMagic);
  WriteLittle16(std::span(application).subspan<1092, 2>(), pe::kEfiApplicationSubsystem);
  return application;
}

// The FAT image as a file that holds it from byte `offset` on, as a CD
// holds EFIBOOT.IMG, with other bytes behind it.
Bytes AsFile(const SparseImage& image, std::uint64_t size, std::uint64_t offset) {
  Bytes file(offset + size + 2048, 0xE5);
  EXPECT_TRUE(image.Reader()(0, std::span(file).subspan(offset, size)));
  return file;
}

// The boot files of /EFI/BOOT as prepare-iso checks them, through the
// file-system seam: each against its own machine, in the order of the
// machines, whatever the directory's order.
TEST(UefiFatImage, EachBootFileCheckedForItsMachine) {
  FatBuilder builder(kFloppy);
  FatBuilder::Directory root = builder.Root();
  FatBuilder::Directory efi = builder.Folder(root, Short("EFI"), {3});
  FatBuilder::Directory boot = builder.Folder(efi, Short("BOOT"), {4});
  builder.File(boot, Short("BOOTIA32", "EFI"), {20, 21, 22, 23, 24, 25}, Application(pe::kMachineX64));
  builder.File(boot, Short("BOOTAA64", "EFI"), {10, 11, 12, 13, 14, 15}, Application(pe::kMachineArm64));
  builder.File(boot, Short("BOOTX64", "EFI"), {30, 31, 32, 33, 34, 35}, Application(pe::kMachineX64));
  const std::uint64_t size = 2880 * 512;
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{23 * 2048}}) {
    testing::FakeFileSystem files;
    files.AddFile("/cd.iso", AsFile(builder.image(), size, offset));
    const FatCheck check = CheckUefiFatImage(files, "/cd.iso", offset, size);
    ASSERT_EQ(check.boot_files.size(), 3u) << check.why;
    EXPECT_EQ(check.boot_files[0].machine.boot_file, "BOOTX64.EFI");
    EXPECT_EQ(check.boot_files[0].problem, "");
    EXPECT_EQ(check.boot_files[1].machine.boot_file, "BOOTAA64.EFI");
    EXPECT_EQ(check.boot_files[1].problem, "");
    EXPECT_EQ(check.boot_files[2].machine.boot_file, "BOOTIA32.EFI");
    EXPECT_EQ(check.boot_files[2].problem,
              "an EFI application for machine type 8664h, not IA-32 (014Ch), which BOOTIA32.EFI must be");
  }
}

TEST(UefiFatImage, SaysWhyThereIsNoBootFile) {
  struct Case {
    const char* label;
    std::function<void(FatBuilder&)> fill;
    std::string why;
  };
  const Case cases[] = {
      {"no folders", [](FatBuilder&) {}, "there is no /EFI"},
      {"an empty /EFI/BOOT",
       [](FatBuilder& b) {
         FatBuilder::Directory root = b.Root();
         FatBuilder::Directory efi = b.Folder(root, Short("EFI"), {3});
         b.Folder(efi, Short("BOOT"), {4});
       },
       "/EFI/BOOT holds none of BOOTX64.EFI, BOOTAA64.EFI, BOOTIA32.EFI, BOOTRISCV64.EFI"},
      {"a boot file that is a folder",
       [](FatBuilder& b) {
         FatBuilder::Directory root = b.Root();
         FatBuilder::Directory efi = b.Folder(root, Short("EFI"), {3});
         FatBuilder::Directory boot = b.Folder(efi, Short("BOOT"), {4});
         b.Folder(boot, Short("BOOTAA64", "EFI"), {5});
       },
       "/EFI/BOOT/BOOTAA64.EFI is a folder"},
  };
  for (const Case& c : cases) {
    FatBuilder builder(kFloppy);
    c.fill(builder);
    testing::FakeFileSystem files;
    files.AddFile("/efi.img", AsFile(builder.image(), 2880 * 512, 0));
    const FatCheck check = CheckUefiFatImage(files, "/efi.img", 0, 2880 * 512);
    EXPECT_FALSE(check.found()) << c.label;
    EXPECT_EQ(check.why, c.why) << c.label;
  }
  // Not FAT at all: no reason, and the caller says what it takes.
  testing::FakeFileSystem files;
  files.AddFile("/text.img", Bytes(4096, 'x'));
  const FatCheck check = CheckUefiFatImage(files, "/text.img", 0, 4096);
  EXPECT_FALSE(check.found());
  EXPECT_EQ(check.why, "");
}

TEST(UefiFatImage, MachineListReadsAsASentence) {
  const auto& m = pe::kEfiMachines;
  EXPECT_EQ(MachineList({m[0]}), "x86-64");
  EXPECT_EQ(MachineList({m[0], m[1]}), "x86-64 and ARM64");
  EXPECT_EQ(MachineList({m[0], m[1], m[2]}), "x86-64, ARM64 and IA-32");
}

// shim in a FAT image: its second stage looked up beside it in /EFI/BOOT,
// by its long or its short name, in any case.
TEST(UefiFatImage, FindsShimsSecondStageBesideIt) {
  struct Case {
    const char* label;
    std::u16string second_stage;  // the name shim gives it
    const char* base;             // the short name of the file beside shim, "" for none
    std::u16string long_name;     // and its long name
    bool is_shim, found;
  };
  const Case cases[] = {
      {"ByItsLongName", u"\\\\grubx64.efi", "GRUBX64", u"grubx64.efi", true, true},
      {"ByItsShortName", u"\\grubx64.efi", "GRUBX64", u"", true, true},
      {"Missing", u"\\\\grubx64.efi", "MMX64", u"mmx64.efi", true, false},
      {"AnotherMachines", u"\\grubaa64.efi", "GRUBX64", u"grubx64.efi", true, false},
  };
  for (const Case& c : cases) {
    FatBuilder builder(kFloppy);
    FatBuilder::Directory root = builder.Root();
    FatBuilder::Directory efi = builder.Folder(root, Short("EFI"), {3});
    FatBuilder::Directory boot = builder.Folder(efi, Short("BOOT"), {4});
    const Bytes shim = pe::BuildShim(pe::kMachineX64, c.second_stage);
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t cluster = 10; cluster < 10 + (shim.size() + 511) / 512; ++cluster) clusters.push_back(cluster);
    builder.File(boot, Short("BOOTX64", "EFI"), clusters, shim);
    builder.File(boot, Short(c.base, "EFI"), {40}, Content(100), c.long_name);
    testing::FakeFileSystem files;
    files.AddFile("/esp.img", AsFile(builder.image(), 2880 * 512, 0));
    const FatCheck check = CheckUefiFatImage(files, "/esp.img", 0, 2880 * 512);
    ASSERT_EQ(check.boot_files.size(), 1u) << c.label << ": " << check.why;
    EXPECT_EQ(check.boot_files[0].shim.is_shim, c.is_shim) << c.label;
    EXPECT_EQ(check.boot_files[0].second_stage_found, c.found) << c.label;
  }
}

}  // namespace
}  // namespace telvaro::prepare
