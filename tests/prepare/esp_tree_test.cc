// SPDX-License-Identifier: MIT
// The ESP given as a folder, over the fake file system: its files and
// folders as the FAT image gets them, the refusals in prepare-iso's words
// (no EFI/BOOT or no boot file in it, a boot file for another machine,
// names FAT cannot store or takes for one, links to folders, shim whose
// second stage is missing), FOLDER's own EFI/BOOT, and the ESP's EFI/BOOT
// copied into the builder's folder.
#include "prepare/esp_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "prepare/refusal.h"
#include "support/fake_file_system.h"
#include "support/pe_builder.h"
#include "support/printing.h"

namespace telvaro::prepare {
namespace {

using testing::FakeFileSystem;
using Bytes = std::vector<std::uint8_t>;

// The second stage is named with two leading backslashes, yet the refusals below speak of plain
// "grubx64.efi": the scan has to strip them before it looks for the file.
const Bytes kShimX64 = pe::BuildShim(pe::kMachineX64, u"\\\\grubx64.efi");
// Carries an .sbat section but names no second stage, which lets GrubAloneIsNoShim show that such
// a section does not make a file shim.
const Bytes kGrubX64 = pe::BuildPe({pe::kMachineX64, {{".sbat", "sbat,1\ngrub,5\n"}}, {}});
// Serves both ways: a proper BOOTAA64.EFI, and the wrong machine when stored as BOOTX64.EFI.
const Bytes kArm64 = pe::BuildPe({pe::kMachineArm64, {}, {}});

// A file with the folders above it, which the fake file system lists only
// when they are added.
void Put(FakeFileSystem& files, const std::string& path, Bytes data = {}) {
  // The search starts behind the leading slash, so the root is not added. For
  // "/esp/EFI/BOOT/grub.cfg" it adds /esp, /esp/EFI and /esp/EFI/BOOT, skipping those that exist,
  // so several calls can share folders.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (!files.Exists(path.substr(0, slash))) files.AddFolder(path.substr(0, slash));
  files.AddFile(path, std::move(data));
}

// The refusal line of a step; empty when it passes.
template <class Step>
std::string RefusalOf(Step step) {
  // Only a Refusal is turned into text; any other exception leaves this function and fails the
  // test.
  try {
    step();
  } catch (const Refusal& refusal) {
    // Checked here for every refusal in this file, so the cases need to give only the message; a
    // refusal that ended with the usage status would fail.
    EXPECT_EQ(refusal.exit_status, kRefused) << refusal.message;
    return refusal.message;
  }
  return "";
}

// One tree and the outcome of scanning it. The refusal is compared whole, so a change of wording
// in the scan has to be made here as well.
struct EspCase {
  const char* label;
  std::function<void(FakeFileSystem&)> make;  // adds to the folder /esp
  std::string refusal;                        // empty: it passes
};

void PrintTo(const EspCase& c, std::ostream* os) { *os << c.label; }

class EspFolderCases : public ::testing::TestWithParam<EspCase> {};

// Each case starts from an empty /esp, and its own function fills it just before the scan.
TEST_P(EspFolderCases, RefusesWhatNoFirmwareOrShimWouldBoot) {
  FakeFileSystem files;
  files.AddFolder("/esp");
  GetParam().make(files);
  EXPECT_EQ(RefusalOf([&] { ScanEspFolder(files, "/esp"); }), GetParam().refusal);
}

// The tail that two refusals share: no EFI/BOOT at all, and an EFI/BOOT without a boot file.
const std::string kExpected =
    "--efi DIR takes a folder laid out as the ESP, with EFI/BOOT/BOOTX64.EFI, BOOTAA64.EFI, BOOTIA32.EFI or "
    "BOOTRISCV64.EFI and their companions (grubx64.efi, mmx64.efi, ...) beside them";

// Apart from the fault it is about, a refused tree is kept bootable where it can be, mostly with
// GRUB as BOOTX64.EFI, so that no other check can answer first.
INSTANTIATE_TEST_SUITE_P(
    Folders, EspFolderCases,
    ::testing::Values(
        EspCase{"ShimBesideItsSecondStage",
                [](FakeFileSystem& f) {
                  Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kShimX64);
                  Put(f, "/esp/EFI/BOOT/grubx64.efi", kGrubX64);
                },
                ""},
        EspCase{"SecondStageInAnotherCase",
                [](FakeFileSystem& f) {
                  // The folders and the boot file are in lower case and the second stage in upper
                  // case, so the lookup must ignore case at each level of the path.
                  Put(f, "/esp/efi/boot/bootx64.efi", kShimX64);
                  Put(f, "/esp/efi/boot/GRUBX64.EFI", kGrubX64);
                },
                ""},
        EspCase{"ShimWithoutItsSecondStage",
                [](FakeFileSystem& f) {
                  // Two near misses: another file beside shim, and a grubx64.efi in a different
                  // folder. Neither counts, as shim looks in its own folder.
                  Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kShimX64);
                  Put(f, "/esp/EFI/BOOT/mmx64.efi", kGrubX64);
                  Put(f, "/esp/EFI/debian/grubx64.efi", kGrubX64);
                },
                "'/esp/EFI/BOOT/BOOTX64.EFI' is shim, which starts grubx64.efi from its own folder, and "
                "'/esp/EFI/BOOT' holds no grubx64.efi; give --efi DIR, a folder laid out as the ESP, with "
                "grubx64.efi (the signed second stage, GRUB say) beside shim in DIR/EFI/BOOT"},
        EspCase{"SecondStageAsAFolder",
                [](FakeFileSystem& f) {
                  Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kShimX64);
                  // The name is right, but a folder cannot be started, so the refusal is the same
                  // as for a missing file.
                  f.AddFolder("/esp/EFI/BOOT/grubx64.efi");  // EFI/BOOT is there
                },
                "'/esp/EFI/BOOT/BOOTX64.EFI' is shim, which starts grubx64.efi from its own folder, and "
                "'/esp/EFI/BOOT' holds no grubx64.efi; give --efi DIR, a folder laid out as the ESP, with "
                "grubx64.efi (the signed second stage, GRUB say) beside shim in DIR/EFI/BOOT"},
        EspCase{"GrubAloneIsNoShim", [](FakeFileSystem& f) { Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kGrubX64); }, ""},
        EspCase{"NoEfiBoot", [](FakeFileSystem& f) { Put(f, "/esp/EFI/debian/grubx64.efi", kGrubX64); },
                "'/esp' holds no folder EFI/BOOT; " + kExpected},
        EspCase{"NoBootFile", [](FakeFileSystem& f) { Put(f, "/esp/EFI/BOOT/grubx64.efi", kGrubX64); },
                "'/esp/EFI/BOOT' holds no boot file; " + kExpected},
        EspCase{"BootFileForAnotherMachine", [](FakeFileSystem& f) { Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kArm64); },
                "'/esp/EFI/BOOT/BOOTX64.EFI' is an EFI application for machine type AA64h, not x86-64 (8664h), "
                "which BOOTX64.EFI must be"},
        EspCase{"TwoNamesFatTakesForOne",
                [](FakeFileSystem& f) {
                  Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kGrubX64);
                  // The lower-case name is added first, but the message puts GRUB.CFG first, as
                  // upper case sorts before lower case in byte order.
                  Put(f, "/esp/EFI/BOOT/grub.cfg");
                  Put(f, "/esp/EFI/BOOT/GRUB.CFG");
                },
                "'/esp/EFI/BOOT/GRUB.CFG' and '/esp/EFI/BOOT/grub.cfg' differ only in case, and FAT takes them for "
                "one name: rename one"},
        EspCase{"ANameFatCannotStore",
                [](FakeFileSystem& f) {
                  Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kGrubX64);
                  // Lies outside EFI/BOOT, which shows that names are checked through the whole
                  // tree.
                  Put(f, "/esp/EFI/what?.txt");
                },
                "'/esp/EFI/what?.txt' has a name that FAT cannot store (it holds one of \" * : < > ? \\ | or a "
                "control character): rename it"},
        EspCase{"ALinkToAFolder",
                [](FakeFileSystem& f) {
                  Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kGrubX64);
                  // The target is relative to the link's own folder, so it leads to /esp/EFI/BOOT,
                  // a folder that exists; the refusal is for the link, not for a dangling target.
                  f.AddLink("/esp/EFI/debian", "BOOT");
                },
                "'/esp/EFI/debian' is a symbolic link to a folder; put the folder itself into the ESP's tree"},
        EspCase{"ALinkToAFile",
                [](FakeFileSystem& f) {
                  Put(f, "/tmp/grubx64.efi", kGrubX64);
                  Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kShimX64);
                  // Unlike a link to a folder, this one is followed, even out of /esp: it counts
                  // as shim's second stage and the tree passes.
                  f.AddLink("/esp/EFI/BOOT/grubx64.efi", "/tmp/grubx64.efi");
                },
                ""},
        EspCase{"BootNameOnTheCd",
                [](FakeFileSystem& f) {
                  Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kGrubX64);
                  // Holds OSBOOT in lower case and with an ending behind it, so a comparison of
                  // the whole name or of its case would miss it.
                  Put(f, "/esp/EFI/BOOT/osboot.cfg");
                },
                "'/esp/EFI/BOOT/osboot.cfg' has a name containing BOOTCAT or OSBOOT (any case); EFI/BOOT goes onto "
                "the CD too, and telvaro takes the first such name in the image: rename it"},
        EspCase{"AnUnreadableFolder",
                [](FakeFileSystem& f) {
                  Put(f, "/esp/EFI/BOOT/BOOTX64.EFI", kGrubX64);
                  // A folder that cannot be listed is refused instead of being taken for an empty
                  // one, which would leave its files out of the image unnoticed.
                  f.MakeUnlistable("/esp/EFI/debian");  // EFI is there
                },
                "'/esp/EFI/debian' is not readable"}),
    LabelOf<EspCase>);

// The tree as the FAT image gets it: the folders parents first, the files
// by their path in the ESP, and the machines of the boot files.
TEST(EspFolder, ListsFoldersFilesAndMachines) {
  FakeFileSystem files;
  Put(files, "/esp/EFI/BOOT/BOOTX64.EFI", kShimX64);
  Put(files, "/esp/EFI/BOOT/grubx64.efi", kGrubX64);
  Put(files, "/esp/EFI/BOOT/BOOTAA64.EFI", kArm64);
  // Holds no file, so it reaches the image only because folders are listed in their own right.
  files.AddFolder("/esp/EFI/empty");  // EFI is there
  const EspTree tree = ScanEspFolder(files, "/esp");
  EXPECT_EQ(tree.folders, (std::vector<std::string>{"EFI", "EFI/BOOT", "EFI/empty"}));
  std::vector<std::string> paths;
  // Joins the path in the ESP and the source path, so one comparison checks both as well as the
  // order.
  for (const EspFile& file : tree.files) paths.push_back(file.esp_path + " " + file.source);
  // Sorted by path, not in the order added: BOOTAA64.EFI went in last and comes first, and
  // "grubx64.efi" follows the upper-case names.
  EXPECT_EQ(paths, (std::vector<std::string>{"EFI/BOOT/BOOTAA64.EFI /esp/EFI/BOOT/BOOTAA64.EFI",
                                             "EFI/BOOT/BOOTX64.EFI /esp/EFI/BOOT/BOOTX64.EFI",
                                             "EFI/BOOT/grubx64.efi /esp/EFI/BOOT/grubx64.efi"}));
  // Two machines from three files: grubx64.efi is no boot file and adds none. The ASSERT guards
  // the indexing below.
  ASSERT_EQ(tree.machines.size(), 2u);
  // The order differs from that of the files: x86-64 comes before ARM64, although BOOTAA64.EFI
  // sorts ahead of BOOTX64.EFI.
  EXPECT_EQ(tree.machines[0].name, "x86-64");
  EXPECT_EQ(tree.machines[1].name, "ARM64");
  EXPECT_EQ(tree.boot_folder, "EFI/BOOT");
}

struct FolderCase {
  const char* label;
  std::vector<std::string> files;  // under /cd
  std::string refusal;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

class CdFolderCases : public ::testing::TestWithParam<FolderCase> {};

// "/cd" is the folder that is searched and "my cd" the name for the messages; keeping them
// different shows that the refusal quotes the second.
TEST_P(CdFolderCases, LeavesEfiBootToTheEsp) {
  FakeFileSystem files;
  files.AddFolder("/cd");
  for (const std::string& file : GetParam().files) Put(files, "/cd/" + file);
  EXPECT_EQ(RefusalOf([&] { CheckFolderLeavesEfiBoot(files, "/cd", "my cd"); }), GetParam().refusal);
}

// Other folders under EFI are left alone. The names are quoted as spelled on disk and in sorted
// order: b.txt is added first, yet a.txt leads. "EFI/BOOT" as a file has a refusal of its own,
// since it stands where the ESP's folder must go.
INSTANTIATE_TEST_SUITE_P(
    Folders, CdFolderCases,
    ::testing::Values(
        FolderCase{"NoEfiFolder", {"hello.txt"}, ""}, FolderCase{"OtherFoldersOfEfi", {"EFI/debian/grub.cfg"}, ""},
        FolderCase{"OneFile",
                   {"EFI/BOOT/grub.cfg"},
                   "folder 'my cd' already holds 'EFI/BOOT/grub.cfg'; EFI/BOOT on the CD is the ESP's, "
                   "from --efi: put that file into the ESP's EFI/BOOT, or remove it"},
        FolderCase{"TwoFilesInLowerCase",
                   {"efi/boot/b.txt", "efi/boot/a.txt"},
                   "folder 'my cd' already holds 'efi/boot/a.txt' and 'efi/boot/b.txt'; EFI/BOOT on "
                   "the CD is the ESP's, from --efi: put those files into the ESP's EFI/BOOT, or "
                   "remove them"},
        FolderCase{"BootAsAFile",
                   {"EFI/BOOT"},
                   "folder 'my cd' holds 'EFI/BOOT', where the CD gets the ESP's EFI/BOOT: rename or "
                   "remove it"}),
    LabelOf<FolderCase>);

// The ESP's boot folder, with its subfolders, lands in the builder's folder
// as EFI/BOOT; the rest of the ESP stays in the FAT image alone.
TEST(EspFolder, CopiesTheBootFolderIntoTheBuildersFolder) {
  FakeFileSystem files;
  // Lower-case folders on purpose: the copy has to appear as EFI/BOOT whatever the ESP's own
  // spelling, while the names inside it stay as they are.
  Put(files, "/esp/efi/boot/BOOTX64.EFI", kGrubX64);
  Put(files, "/esp/efi/boot/fonts/unicode.pf2", Bytes{1, 2});
  Put(files, "/esp/efi/debian/grub.cfg");
  const std::string tree = "/tmp/stage/tree";  // the builder's folder
  files.AddFolder(tree);
  CopyEfiBootFolder(files, ScanEspFolder(files, "/esp"), tree, 1700000000);
  // Exact listings at each level, so that a stray efi/debian or a second, lower-case folder would
  // show.
  EXPECT_EQ(files.Names(tree), (std::vector<std::string>{"EFI"}));
  EXPECT_EQ(files.Names(tree + "/EFI"), (std::vector<std::string>{"BOOT"}));
  EXPECT_EQ(files.Names(tree + "/EFI/BOOT"), (std::vector<std::string>{"BOOTX64.EFI", "fonts"}));
  // Stops the test if the file was not copied, before the next line reads through the pointer.
  ASSERT_TRUE(files.Find(tree + "/EFI/BOOT/fonts/unicode.pf2"));
  EXPECT_EQ(files.Find(tree + "/EFI/BOOT/fonts/unicode.pf2")->data, (Bytes{1, 2}));
}

}  // namespace
}  // namespace telvaro::prepare
