// The image name: the checks the upper-cased command tail must pass before
// the file system is consulted, and how a name is matched to the entries of
// a file system that tells upper from lower case.
#include "image/image_name.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "report/error_table.h"
#include "support/fake_file_system.h"

namespace telvaro::testing {
namespace {

struct NameCase {
  std::string name;
  ErrorNumber expected;
  std::string current_directory = "/fake";
};

// drives: the drives that exist, with their current directories.
void ExpectChecks(const std::vector<NameCase>& cases, const std::map<char, std::string>& drives = {}) {
  for (const NameCase& c : cases) {
    FakeFileSystem file_system;
    file_system.SetCurrentDirectory(c.current_directory);
    for (const auto& [letter, directory] : drives) file_system.SetDriveDirectory(letter, directory);
    EXPECT_EQ(CheckImageName(c.name, file_system), c.expected)
        << "name \"" << c.name << "\" in " << c.current_directory;
  }
}

TEST(CheckImageName, EmptyNameIs52) { ExpectChecks({{"", 52}}); }

TEST(CheckImageName, DeviceNamesWithAColonAre54AndPipeIs68) {
  std::vector<NameCase> cases;
  for (const char* device : {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3"}) {
    cases.push_back({std::string(device) + ":", 54});
    cases.push_back({std::string(device) + ":X.ISO", 54});
  }
  cases.insert(cases.end(), {
                                {"com1:", 54},        // any case
                                {"Lpt3:x", 54},
                                {"PIPE:", 68},
                                {"pipe:X", 68},
                                {"COM1", 0},          // no colon: an ordinary name
                                {"COM3:", 64},        // no device: its colon is a forbidden character
                                {"COM1X:", 64},
                                {"XCOM1:", 64},
                            });
  ExpectChecks(cases);
}

TEST(CheckImageName, DriveLetterWithoutSuchDriveIs68) {
  ExpectChecks({
      {"C:X.ISO", 68},
      {"C:/X.ISO", 68},
      {"c:\\X.ISO", 68},
      {"Z:", 68},
      {"C:*.ISO", 68},  // before the wildcard check
      {"1:X.ISO", 64},  // no drive letter: a forbidden colon
      {"CC:X", 64},
  });
}

TEST(CheckImageName, DriveLetterOfADriveThatExists) {
  // C: is at C:\TOOLS, D: at its root; no other drive exists.
  const std::map<char, std::string> drives{{'C', "C:\\TOOLS"}, {'D', "D:\\"}};
  const std::string tools120 = "C:\\" + std::string(117, 'T');  // 120 characters
  ExpectChecks({
                   {"C:X.ISO", 0},
                   {"c:x.iso", 0},       // either case of the letter
                   {"C:\\X.ISO", 0},
                   {"D:/X.ISO", 0},
                   {"E:X.ISO", 68},
                   {"E:\\X.ISO", 68},    // a drive that does not exist, whatever the rest
                   {"C:*.ISO", 64},      // the wildcard is judged once the drive exists
                   {"C:X:Y", 64},        // only the drive's colon is allowed
                   {"C:..\\X", 0},       // C:\X
                   {"C:..\\..\\X", 64},  // above the root of C:
                   {"D:..", 64},
                   {"C:/../X", 64},
                   // "C:\TOOLS\" and 120 characters make 129; "C:\" and 127 too.
                   {"C:" + std::string(120, 'A'), 0},
                   {"C:" + std::string(121, 'A'), 64},
                   {"C:\\" + std::string(126, 'A'), 0},
                   {"C:\\" + std::string(127, 'A'), 64},
                   {"D:" + std::string(126, 'A'), 0},
                   {"D:" + std::string(127, 'A'), 64},
               },
               drives);
  // The drive's directory counts, not the current directory of the run.
  ExpectChecks({{"C:ABCDEFGH", 0, "/"}, {"C:ABCDEFGHI", 64, "/"}}, {{'C', tools120}});
  // A current directory on a drive counts its drive, also for a rooted name.
  ExpectChecks({
                   {"ABCDEFGH", 0, tools120},    // 120 + 1 + 8
                   {"ABCDEFGHI", 64, tools120},
                   {"\\" + std::string(126, 'A'), 0, tools120},  // C:\ and 126
                   {"\\" + std::string(127, 'A'), 64, tools120},
                   {"..\\..\\X", 64, "C:\\TOOLS"},
               },
               drives);
}

TEST(CheckImageName, ForbiddenCharactersAre64) {
  std::vector<NameCase> cases;
  for (char c : std::string("\"+,:;<=>[]|")) cases.push_back({std::string("AB") + c + "C.ISO", 64});
  for (int c : {0x01, 0x09, 0x0A, 0x1B, 0x1F}) cases.push_back({std::string("AB") + static_cast<char>(c), 64});
  cases.insert(cases.end(), {
                                {"A B.ISO", 0},  // a blank is an ordinary character
                                {"AB.ISO ", 0},
                                {"A\x7F.ISO", 0},
                                {"\xE9T\xC9.ISO", 0},
                                {"A-B_C~!@#$%^&(){}'`.ISO", 0},
                            });
  ExpectChecks(cases);
}

TEST(CheckImageName, DotsInComponents) {
  ExpectChecks({
      {".HIDDEN", 64},
      {"DIR/.X", 64},
      {"...", 64},
      {".../X", 64},
      {"A.B.C", 64},
      {"A..B", 64},
      {"DIR.A.B/X.ISO", 64},
      {"DIR\\.X", 64},  // the backslash separates as the slash does
      {"A.B\\C.D", 0},
      {"./X.ISO", 0},
      {"DIR.X/A.ISO", 0},
      {"X.", 0},
      {"../X.ISO", 0},
      {"A/./B/../C.ISO", 0},
  });
}

TEST(CheckImageName, DotDotAboveTheRootIs64) {
  ExpectChecks({
      {"../X", 0},               // /fake -> /
      {"../../X", 64},           // above /
      {"..\\..\\X", 64},
      {"/../X", 64},
      {"/A/../X", 0},
      {"/A/../../X", 64},
      {"A/../../X", 0},
      {"A/../../../X", 64},
      {"..", 0},                 // the root itself
      {"X", 0, "/"},
      {"../X", 64, "/"},
  });
}

TEST(CheckImageName, FullPathOfMoreThan129CharactersIs64) {
  // "/fake/" and a relative name of 123 characters make 129.
  const std::string cwd120 = "/" + std::string(119, 'D');
  ExpectChecks({
      {std::string(123, 'A'), 0},
      {std::string(124, 'A'), 64},
      {"/" + std::string(128, 'A'), 0},
      {"/" + std::string(129, 'A'), 64},
      {"/" + std::string(60, 'A') + "/" + std::string(67, 'B'), 0},
      {"/" + std::string(60, 'A') + "/" + std::string(68, 'B'), 64},
      // "." and ".." are folded away before the length is taken.
      {"/" + std::string(128, 'A') + "/./.", 0},
      {"/X/../" + std::string(128, 'A'), 0},
      {"./././././" + std::string(123, 'A'), 0},
      {std::string(123, 'A') + "/", 0},
      {"ABCDEFGH", 0, cwd120},    // 120 + 1 + 8
      {"ABCDEFGHI", 64, cwd120},  // 130
      {"/ABCDEFGHI", 0, cwd120},  // absolute: the current directory does not count
  });
}

// The limit is in bytes, as the file system counts: "\xC3\xA9" (e with an
// acute accent in UTF-8) is one letter of two bytes.
TEST(CheckImageName, FullPathLengthCountsBytes) {
  std::string accents;
  for (int i = 0; i < 64; ++i) accents += "\xC3\xA9";
  ExpectChecks({
      {"/" + accents, 0},        // 129 bytes, 65 letters
      {"/" + accents + "A", 64},  // 130 bytes, 66 letters
  });
}

TEST(CheckImageName, WildcardInTheFileNameIs64) {
  ExpectChecks({
      {"*.ISO", 64},
      {"A?.ISO", 64},
      {"DIR/X*.ISO", 64},
      {"DIR*/X.ISO", 0},  // only the last component is judged
      {"D?R\\X.ISO", 0},
      {"?", 64},
  });
}

// ResolveImagePath over a file system that tells upper from lower case.
class ResolveImagePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.AddFile("/fake/disk.iso");
    files_.AddFile("/fake/DISK.ISO");
    files_.AddFile("/fake/b.iso");
    files_.AddFile("/fake/B.iso");
    files_.AddFile("/fake/B.ISO");
    files_.AddFolder("/fake/Images");
    files_.AddFolder("/fake/Images/Sub");
    files_.AddFile("/fake/Images/Sub/boot.iso");
    files_.AddFile("/fake/Only.Iso");
    files_.AddFolder("/top");
    files_.AddFile("/top/Cd.Iso");
  }
  FakeFileSystem files_;
};

TEST_F(ResolveImagePathTest, MatchesEachComponentWithoutRegardToCase) {
  struct Case {
    const char* typed;
    const char* resolved;
  };
  const Case cases[] = {
      {"disk.iso", "disk.iso"},  // as typed, it exists
      {"DISK.ISO", "DISK.ISO"},
      {"Disk.Iso", "DISK.ISO"},  // several match: the first in directory order
      {"b.Iso", "B.ISO"},
      {"B.iso", "B.iso"},
      {"ONLY.ISO", "Only.Iso"},
      {"only.iso", "Only.Iso"},
      {"IMAGES/SUB/BOOT.ISO", "Images/Sub/boot.iso"},
      {"images\\sub\\BOOT.iso", "Images/Sub/boot.iso"},  // backslashes separate
      {"Images\\Sub\\boot.iso", "Images/Sub/boot.iso"},
      {"/FAKE/IMAGES/SUB/BOOT.ISO", "/fake/Images/Sub/boot.iso"},
      {"/TOP/CD.ISO", "/top/Cd.Iso"},
      {"./ONLY.ISO", "./Only.Iso"},
      {"IMAGES/../ONLY.ISO", "Images/../Only.Iso"},
      {"../TOP/CD.ISO", "../top/Cd.Iso"},
      {"IMAGES/", "Images/"},
      // A missing file keeps the spelling as typed; matching stops there.
      {"IMAGES/New.Iso", "Images/New.Iso"},
      {"NoDir/SUB/BOOT.ISO", "NoDir/SUB/BOOT.ISO"},
      {"New.iso", "New.iso"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveImagePath(c.typed, files_), c.resolved) << c.typed;
}

// Folders that match each other without regard to case: the search for an
// existing file backtracks into every case variant of a folder, and a
// missing file is placed only where each folder is as typed or has one
// variant. (The fake lists a folder's files, then its folders, each in
// byte order.)
TEST(ResolveImagePathVariants, FindsTheFileBehindAnyVariantAndCreatesOnlyWhereOneFolderMatches) {
  FakeFileSystem files;
  files.AddFolder("/fake/Images");  // no cd.iso here
  files.AddFile("/fake/Images/other.iso");
  files.AddFolder("/fake/Images/Sub");
  files.AddFolder("/fake/images");
  files.AddFile("/fake/images/cd.iso");
  files.AddFolder("/fake/DATA");
  files.AddFile("/fake/DATA/x.iso");
  files.AddFolder("/fake/data");
  files.AddFile("/fake/data/x.iso");
  files.AddFolder("/fake/Solo");
  files.AddFile("/fake/Solo/disk.iso");
  files.AddFile("/fake/SOLO");  // a file: no folder to look into
  struct Case {
    const char* typed;
    const char* resolved;
  };
  const Case cases[] = {
      {"IMAGES/cd.iso", "images/cd.iso"},  // Images/ holds none: back out, into images/
      {"Images/CD.ISO", "images/cd.iso"},
      {"images/cd.iso", "images/cd.iso"},
      {"IMAGES/OTHER.ISO", "Images/other.iso"},
      {"IMAGES/../IMAGES/cd.iso", "Images/../images/cd.iso"},
      {"data/X.ISO", "data/x.iso"},  // the typed spelling first
      {"Data/X.ISO", "DATA/x.iso"},  // then directory order
      {"solo/DISK.ISO", "Solo/disk.iso"},
      // Nothing found: a missing file goes where each folder is as typed
      // or has exactly one case variant that is a folder.
      {"Images/new.iso", "Images/new.iso"},
      {"solo/new.iso", "Solo/new.iso"},
      {"images/CD.ISO/new.iso", "images/CD.ISO/new.iso"},  // cd.iso is a file, no folder: the open finds none
      // Several variants and none as typed: the typed spelling, which the
      // open finds missing (76), so nothing is created.
      {"IMAGES/new.iso", "IMAGES/new.iso"},
      {"Data/new.iso", "Data/new.iso"},
      {"IMAGES/SUB/cd.iso", "IMAGES/SUB/cd.iso"},
      // A folder is a name too (the open refuses it with 75).
      {"images/../Images/SUB", "images/../Images/Sub"},
      {"IMAGES/", "IMAGES/"},
      {"Images/SUB/", "Images/Sub/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveImagePath(c.typed, files), c.resolved) << c.typed;
}

// Case variants multiply from level to level: with four variants in each
// of six levels there are 4096 folders to look into at the bottom. The
// search gives up after a bounded number of file system calls, and the
// name then counts as missing; the typed spelling, looked into first,
// costs one path's calls.
TEST(ResolveImagePathVariants, HostileTreeCostsABoundedNumberOfCalls) {
  FakeFileSystem files;
  std::vector<std::string> level = {"/fake"};
  for (int depth = 0; depth < 6; ++depth) {
    std::vector<std::string> next;
    for (const std::string& folder : level)
      for (const char* variant : {"Abc", "aBc", "abC", "abc"}) {  // and "ABC" missing
        next.push_back(folder + "/" + variant);
        files.AddFolder(next.back());
      }
    level = std::move(next);
  }
  files.AddFile(level.back() + "/cd.iso");  // abc/abc/.../cd.iso: the last one the search would reach
  EXPECT_EQ(ResolveImagePath("ABC/ABC/ABC/ABC/ABC/ABC/CD.ISO", files), "ABC/ABC/ABC/ABC/ABC/ABC/CD.ISO");
  EXPECT_EQ(ResolveImagePath("abc/abc/abc/abc/abc/abc/CD.ISO", files), "abc/abc/abc/abc/abc/abc/cd.iso");
  int calls = files.Calls(FakeFileSystem::Call::kPathInfo) + files.Calls(FakeFileSystem::Call::kListDirectory);
  EXPECT_LE(calls, 1000) << "file system calls: a few hundred, not one for each of the 5460 folders";
}

}  // namespace
}  // namespace telvaro::testing
