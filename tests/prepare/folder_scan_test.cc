// SPDX-License-Identifier: MIT
// The scan of the folder whose files go onto the CD, over the fake file
// system: its data in whole 2048-byte sectors with each file once, and the
// refusals in prepare-iso's words: the image's own names in its top
// level, BOOTCAT or OSBOOT in a name or a link's target, two names that
// Joliet would make one, a folder that cannot be read.
#include "prepare/folder_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "prepare/refusal.h"
#include "support/fake_file_system.h"
#include "support/printing.h"

namespace telvaro::prepare {
namespace {

using testing::FakeFileSystem;
using Bytes = std::vector<std::uint8_t>;

const std::vector<std::string> kOwnNames{"BOOTCAT.BIN", "OSBOOT.IMG", "EFIBOOT.IMG"};

// The scan of the folder /cd, shown as "my cd": its refusal line, which
// must end prepare-iso as refused; empty when it passes.
std::string RefusalLine(FakeFileSystem& files, const std::vector<std::string>& own_names = kOwnNames) {
  try {
    ScanFolder(files, "/cd", "my cd", own_names);
  } catch (const Refusal& refusal) {
    EXPECT_EQ(refusal.exit_status, kRefused) << refusal.message;
    return refusal.message;
  }
  return "";
}

class FolderScanTest : public ::testing::Test {
 protected:
  FolderScanTest() { files.AddFolder("/cd"); }

  FolderScan Scan() { return ScanFolder(files, "/cd", "my cd", kOwnNames); }

  FakeFileSystem files;
};

// Each file's data in whole sectors, the last one rounded up; an empty file
// takes none.
TEST_F(FolderScanTest, DataSectorsRoundEachFileUp) {
  struct Case {
    std::vector<std::int64_t> sizes;
    std::int64_t sectors;
  };
  const Case cases[] = {
      {{}, 0},
      {{0}, 0},
      {{1}, 1},
      {{2047}, 1},
      {{2048}, 1},
      {{2049}, 2},
      {{1, 1, 1}, 3},  // three sectors, not one: each file starts a sector
      {{4096, 2047, 0, 6145}, 2 + 1 + 0 + 4},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.AddFolder("/cd");
    fs.AddFolder("/cd/sub");
    fs.AddFolder("/cd/sub/deeper");
    // The files alternate between the three folders.
    const char* const folders[] = {"/cd", "/cd/sub", "/cd/sub/deeper"};
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      fs.AddFile(
          std::string(folders[i % 3]) + "/file" + std::to_string(i), Bytes(static_cast<std::size_t>(c.sizes[i]), 0x5A));
    const FolderScan scan = ScanFolder(fs, "/cd", "my cd", kOwnNames);
    EXPECT_EQ(scan.data_sectors, c.sectors) << ::testing::PrintToString(c.sizes);
    EXPECT_EQ(scan.files.size(), c.sizes.size()) << ::testing::PrintToString(c.sizes);
    EXPECT_EQ(scan.paths.size(), c.sizes.size()) << ::testing::PrintToString(c.sizes);
  }
}

TEST_F(FolderScanTest, TheFolderAndItsFilesByIdentityAndPath) {
  files.AddFolder("/cd/sub");
  files.AddFile("/cd/b.txt", Bytes(10));
  files.AddFile("/cd/sub/a.txt", Bytes(10));
  const FolderScan scan = Scan();
  const FileInfo folder = files.Peek("/cd");
  EXPECT_EQ(scan.folder, Identity(folder.device, folder.inode));
  EXPECT_EQ(
      scan.files, (std::set<Identity>{IdentityOf(files.Peek("/cd/b.txt")), IdentityOf(files.Peek("/cd/sub/a.txt"))}));
  EXPECT_EQ(scan.paths, (std::vector<std::string>{"b.txt", "sub/a.txt"}));
}

// A file with several names in the folder is on the CD once: its data
// counts once, and it has one path, its first name in the folders' byte
// order.
TEST_F(FolderScanTest, HardLinksCountOnce) {
  files.AddFolder("/cd/sub");
  files.AddFile("/cd/sub/big", Bytes(5000));  // 3 sectors
  files.AddHardLink("/cd/sub/big", "/cd/a-second-name");
  files.AddHardLink("/cd/sub/big", "/cd/sub/third");
  files.AddFile("/cd/small", Bytes(1));  // 1 sector
  // A name outside the folder changes nothing.
  files.AddFolder("/elsewhere");
  files.AddHardLink("/cd/small", "/elsewhere/small");
  const FolderScan scan = Scan();
  EXPECT_EQ(scan.data_sectors, 3 + 1);
  EXPECT_EQ(scan.files.size(), 2u);
  EXPECT_EQ(scan.paths, (std::vector<std::string>{"a-second-name", "small"}));
}

// A symbolic link goes onto the CD as a link: what it names takes no room
// of its own there, and a folder it names is not walked.
TEST_F(FolderScanTest, SymbolicLinksTakeNoData) {
  files.AddFolder("/outside");
  files.AddFile("/outside/huge", Bytes(100000));
  files.AddFile("/outside/osboot.img");  // behind the link below, its name is not on the CD
  files.AddFile("/cd/file", Bytes(3000));
  files.AddLink("/cd/to-file", "/outside/huge");
  files.AddLink("/cd/to-folder", "../outside");
  files.AddLink("/cd/to-own-file", "file");
  files.AddLink("/cd/dangling", "nothing/here");
  const FolderScan scan = Scan();
  EXPECT_EQ(scan.data_sectors, 2);
  EXPECT_EQ(scan.paths, std::vector<std::string>{"file"});
}

// A name of the image's own files in the top folder, in any case, file or
// folder: the first of own_names that the folder holds.
TEST_F(FolderScanTest, RefusesTheImagesOwnNamesInTheTopFolder) {
  struct Case {
    std::string name;
    bool folder;
    std::string own;
  };
  const Case cases[] = {
      {"BOOTCAT.BIN", false, "BOOTCAT.BIN"}, {"osboot.img", false, "OSBOOT.IMG"},
      {"EfiBoot.Img", false, "EFIBOOT.IMG"}, {"efiboot.img", true, "EFIBOOT.IMG"},
      {"bootcat.BIN", true, "BOOTCAT.BIN"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.AddFolder("/cd");
    fs.AddFile("/cd/readme.txt");
    if (c.folder)
      fs.AddFolder("/cd/" + c.name);
    else
      fs.AddFile("/cd/" + c.name);
    EXPECT_EQ(RefusalLine(fs), "folder 'my cd' already holds '" + c.name + "'; " + c.own +
                                   " is written by prepare-iso: remove or rename that file")
        << c.name;
  }
}

// EFIBOOT.IMG is the image's own only with --efi, and only in the top
// folder; deeper it is a name like others.
TEST_F(FolderScanTest, OwnNamesAreTheOnesGiven) {
  files.AddFile("/cd/efiboot.img", Bytes(10));
  files.AddFolder("/cd/sub");
  files.AddFile("/cd/sub/EFIBOOT.IMG", Bytes(10));
  EXPECT_EQ(RefusalLine(files, {"BOOTCAT.BIN", "OSBOOT.IMG"}), "");
  EXPECT_EQ(RefusalLine(files),
            "folder 'my cd' already holds 'efiboot.img'; EFIBOOT.IMG is written by prepare-iso: remove "
            "or rename that file");
}

std::string BootName(const std::string& inner) {
  return "'" + inner +
         "' in 'my cd' has a name containing BOOTCAT or OSBOOT (any case); telvaro takes the first such name in the "
         "image: rename it";
}

std::string BootTarget(const std::string& inner, const std::string& target) {
  return "'" + inner + "' in 'my cd' is a symbolic link to '" + target +
         "', which contains BOOTCAT or OSBOOT (any case); Rock Ridge stores the target in the image as text, and "
         "telvaro would take it for the name: remove the link or change its target";
}

struct NameCase {
  const char* label;
  std::function<void(FakeFileSystem&)> add;  // under /cd, whose folder sub is there
  std::string refusal;                       // empty: the scan passes
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
class NameCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameCases, RefusedWhereTelvaroWouldFindTheName) {
  FakeFileSystem files;
  files.AddFolder("/cd");
  files.AddFolder("/cd/sub");
  files.AddFile("/cd/sub/readme.txt", Bytes(10));
  GetParam().add(files);
  EXPECT_EQ(RefusalLine(files), GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    BootNames, NameCases,
    ::testing::Values(
        NameCase{
            "FileInTheTopFolder", [](FakeFileSystem& f) { f.AddFile("/cd/my_osboot.img"); }, BootName("my_osboot.img")},
        NameCase{"FileDeepDown",
                 [](FakeFileSystem& f) {
                   f.AddFolder("/cd/sub/deeper");
                   f.AddFile("/cd/sub/deeper/Old.BootCat.txt");
                 },
                 BootName("sub/deeper/Old.BootCat.txt")},
        NameCase{"Folder", [](FakeFileSystem& f) { f.AddFolder("/cd/sub/xOSBOOTx"); }, BootName("sub/xOSBOOTx")},
        NameCase{"EmptyFile", [](FakeFileSystem& f) { f.AddFile("/cd/sub/bootcat"); }, BootName("sub/bootcat")},
        NameCase{
            "LinksName", [](FakeFileSystem& f) { f.AddLink("/cd/sub/OsBoot", "readme.txt"); }, BootName("sub/OsBoot")},
        NameCase{"LinksTarget", [](FakeFileSystem& f) { f.AddLink("/cd/sub/link", "../bootcat.bin"); },
                 BootTarget("sub/link", "../bootcat.bin")},
        NameCase{"LinksTargetAFolderOnTheWay",
                 [](FakeFileSystem& f) { f.AddLink("/cd/link", "/media/OSBOOT/readme.txt"); },
                 BootTarget("link", "/media/OSBOOT/readme.txt")},
        NameCase{"LinksTargetNonAscii", [](FakeFileSystem& f) { f.AddLink("/cd/sub/l\xc3\xa9", "\377bOoTcAt\376"); },
                 BootTarget("sub/l\xc3\xa9", "\377bOoTcAt\376")}),
    LabelOf<NameCase>);

INSTANTIATE_TEST_SUITE_P(
    OtherNames, NameCases,
    ::testing::Values(
        NameCase{"NearNames",
                 [](FakeFileSystem& f) {
                   for (const char* name :
                        {"boot", "cat", "boot cat", "BOOT-CAT", "bootca", "osbot", "os.boot", "BOOTKAT.BIN", "o_sboot"})
                     f.AddFile(std::string("/cd/sub/") + name);
                 },
                 ""},
        NameCase{"NearTargets",
                 [](FakeFileSystem& f) {
                   f.AddLink("/cd/one", "boot/cat");
                   f.AddLink("/cd/two", "../os-boot.img");
                 },
                 ""},
        // Only ASCII letters have a case: the name's bytes, full-width
        // letters among them, are not read as BOOTCAT.
        NameCase{"FullWidthLetters",
                 [](FakeFileSystem& f) {
                   f.AddFile(
                       "/cd/\xef\xbc\xa2\xef\xbc\xaf\xef\xbc\xaf\xef\xbc\xb4\xef\xbc\xa3\xef\xbc\xa1\xef\xbc\xb4");
                 },
                 ""}),
    LabelOf<NameCase>);

// Joliet keeps 103 characters of a name: two names of one folder that agree
// in those are refused, the earlier in byte order named first. Characters,
// not bytes: a two-byte character of UTF-8 counts as one.
TEST_F(FolderScanTest, RefusesTwoNamesThatJolietMakesOne) {
  struct Case {
    std::string first;
    std::string second;
    bool refused;
  };
  const std::string e_acute = "\xc3\xa9";
  std::string acutes_102;
  for (int i = 0; i < 102; ++i) acutes_102 += e_acute;
  const std::string a_102(102, 'a');
  const Case cases[] = {
      {a_102 + "x", a_102 + "y", false},            // 102 characters shared
      {a_102 + "xy", a_102 + "yx", false},          // longer, still 102
      {a_102 + "x", a_102 + "x.txt", true},         // 103 shared, one of them all of its name
      {a_102 + "x1", a_102 + "x2", true},           // 103 shared
      {a_102 + "xAB", a_102 + "xBA.iso", true},     // 103 shared
      {acutes_102 + "x", acutes_102 + "y", false},  // 102 characters in 204 bytes
      {acutes_102 + e_acute + "1", acutes_102 + e_acute + "2", true},
      {a_102 + "x", a_102 + "X", false},  // Joliet keeps the case
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.AddFolder("/cd");
    fs.AddFolder("/cd/sub");
    fs.AddFile("/cd/sub/" + c.second);
    fs.AddFolder("/cd/sub/" + c.first);  // a folder's name counts as a file's
    const std::string expected =
        c.refused ? "'sub/" + c.first + "' and 'sub/" + c.second +
                        "' in 'my cd' share their first 103 characters, which is all of a name that Joliet keeps: the "
                        "two would get the same name on the CD; shorten or rename one"
                  : "";
    EXPECT_EQ(RefusalLine(fs), expected) << c.first.size() << " and " << c.second.size() << " bytes";
  }
}

// Only names of one folder meet in a Joliet directory.
TEST_F(FolderScanTest, LongNamesInTwoFoldersPass) {
  const std::string name(150, 'n');
  files.AddFolder("/cd/one");
  files.AddFolder("/cd/two");
  files.AddFile("/cd/" + name + "0");
  files.AddFile("/cd/one/" + name + "1");
  files.AddFile("/cd/two/" + name + "2");
  EXPECT_EQ(RefusalLine(files), "");
}

// A folder that is no folder, or whose listing fails, at the top or
// deeper; each case makes /cd and what is in it.
TEST(FolderScan, RefusesAFolderThatCannotBeRead) {
  struct Case {
    const char* label;
    std::function<void(FakeFileSystem&)> make;
    std::string refusal;
  };
  const auto folder = [](FakeFileSystem& f) {
    f.AddFolder("/cd");
    f.AddFile("/cd/readme.txt");
  };
  const Case cases[] = {
      {"TopUnlistable",
       [&](FakeFileSystem& f) {
         folder(f);
         f.MakeUnlistable("/cd");
       },
       "folder 'my cd' is not readable"},
      {"InnerUnlistable",
       [&](FakeFileSystem& f) {
         folder(f);
         f.AddFolder("/cd/sub");
         f.AddFile("/cd/sub/a.txt");
         f.MakeUnlistable("/cd/sub/locked");
       },
       "'sub/locked' in 'my cd' is not readable"},
      {"ListingFails",
       [&](FakeFileSystem& f) {
         folder(f);
         f.Fail(FakeFileSystem::Call::kListDirectory, FileFault::kAccessDenied);
       },
       "folder 'my cd' is not readable"},
      {"SecondListingFails",
       [&](FakeFileSystem& f) {
         folder(f);
         f.Fail(FakeFileSystem::Call::kListDirectory, FileFault::kDeviceError, 1);
       },
       "folder 'my cd' is not readable"},
      {"Missing", [](FakeFileSystem&) {}, "folder 'my cd' is not a directory"},
      {"AFile", [](FakeFileSystem& f) { f.AddFile("/cd"); }, "folder 'my cd' is not a directory"},
      {"ALinkToAFile",
       [](FakeFileSystem& f) {
         f.AddFile("/file");
         f.AddLink("/cd", "file");
       },
       "folder 'my cd' is not a directory"},
      {"ADanglingLink", [](FakeFileSystem& f) { f.AddLink("/cd", "gone"); }, "folder 'my cd' is not a directory"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    c.make(fs);
    EXPECT_EQ(RefusalLine(fs), c.refusal) << c.label;
  }
}

}  // namespace
}  // namespace telvaro::prepare
