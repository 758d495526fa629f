// SPDX-License-Identifier: MIT
// The image name: the checks the upper-cased command tail must pass before
// the file system is consulted, and how a name is matched to the entries of
// a file system that tells upper from lower case.
#include "image/image_name.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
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
  cases.insert(
      cases.end(),
      {
          {"com1:", 54},  // any case
          {"Lpt3:x", 54},
          {"PIPE:", 68},
          {"pipe:X", 68},
          {"COM1", 0},    // no colon: an ordinary name
          {"COM3:", 64},  // no device: its colon is a forbidden character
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
  ExpectChecks(
      {
          {"C:X.ISO", 0},
          {"c:x.iso", 0},  // either case of the letter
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
  ExpectChecks(
      {
          {"ABCDEFGH", 0, tools120},  // 120 + 1 + 8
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
  cases.insert(
      cases.end(),
      {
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
      {"../X", 0},      // /fake -> /
      {"../../X", 64},  // above /
      {"..\\..\\X", 64},
      {"/../X", 64},
      {"/A/../X", 0},
      {"/A/../../X", 64},
      {"A/../../X", 0},
      {"A/../../../X", 64},
      {"..", 0},  // the root itself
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
      {"/" + accents, 0},         // 129 bytes, 65 letters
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

// The checks in words, as prepare-iso warns of a name telvaro will refuse.
TEST(JudgeImageName, TellsWhatTheFirstFailingCheckFound) {
  struct Case {
    std::string name;
    ErrorNumber error;
    const char* reason;
  };
  const Case cases[] = {
      {"cd.iso", 0, ""},
      {"", 52, "it is empty"},
      {"com1:x", 54, "it names the device COM1"},
      {"out.x.iso", 64, "the part 'out.x.iso' holds more than one dot"},
      {"dir/.hidden", 64, "the part '.hidden' begins with a dot"},
      {"a+b.iso", 64, "it holds one of the characters \" + , : ; < = > [ ] | or a control character"},
      {"../../x.iso", 64, "a '..' in it climbs above the root"},
      {std::string(124, 'a'), 64, "its full path is 130 bytes long, more than 129"},
      {"x*.iso", 64, "its file name holds * or ?"},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    const NameRefusal refusal = JudgeImageName(c.name, files);
    EXPECT_EQ(refusal.error, c.error) << c.name;
    EXPECT_EQ(refusal.reason, c.reason) << c.name;
    EXPECT_EQ(CheckImageName(c.name, files), c.error) << c.name;
  }
}

// ResolveImagePath over a file system that tells upper from lower case.
// A case gives the path to open, or nullptr for none (the open fails with
// 76 and creates nothing).
struct ResolveCase {
  const char* typed;
  const char* resolved;
};

void ExpectResolved(FakeFileSystem& files, std::initializer_list<ResolveCase> cases) {
  for (const ResolveCase& c : cases) {
    std::optional<std::string> resolved = ResolveImagePath(c.typed, files);
    if (c.resolved) {
      EXPECT_EQ(resolved, std::optional<std::string>(c.resolved)) << c.typed;
    } else {
      EXPECT_EQ(resolved, std::nullopt) << c.typed;
    }
  }
}

TEST(ResolveImagePath, TheSpellingAsTypedOrTheOneMatch) {
  FakeFileSystem files;
  files.AddFile("/fake/disk.iso");
  files.AddFile("/fake/DISK.ISO");
  files.AddFile("/fake/b.iso");
  files.AddFile("/fake/B.iso");
  files.AddFile("/fake/B.ISO");
  files.AddFolder("/fake/Images");
  files.AddFolder("/fake/Images/Sub");
  files.AddFile("/fake/Images/Sub/boot.iso");
  files.AddFile("/fake/Only.Iso");
  files.AddFolder("/top");
  files.AddFile("/top/Cd.Iso");
  files.AddFile("/fake/\xC3\xA9t\xC3\xA9.iso");  // été.iso in UTF-8
  files.AddFile("/fake/caf\xE9.iso");            // café.iso in Latin-1
  ExpectResolved(
      files,
      {
          {"disk.iso", "disk.iso"},  // as typed: it exists
          {"DISK.ISO", "DISK.ISO"},
          {"B.iso", "B.iso"},
          {"Disk.Iso", nullptr},  // two match, none as typed
          {"b.Iso", nullptr},     // three
          {"ONLY.ISO", "Only.Iso"},
          {"only.iso", "Only.Iso"},
          {"IMAGES/SUB/BOOT.ISO", "Images/Sub/boot.iso"},
          {"images\\sub\\BOOT.iso", "Images/Sub/boot.iso"},  // backslashes separate
          {"/FAKE/IMAGES/SUB/BOOT.ISO", "/fake/Images/Sub/boot.iso"},
          {"/TOP/CD.ISO", "/top/Cd.Iso"},
          // "." and ".." are folded away before the search.
          {"./ONLY.ISO", "Only.Iso"},
          {"IMAGES/../ONLY.ISO", "Only.Iso"},
          {"../TOP/CD.ISO", "../top/Cd.Iso"},
          {"IMAGES/", "Images/"},
          {"IMAGES", "Images"},  // a folder: the open refuses it (75)
          // Only a to z fold: the accented letters (two bytes in UTF-8, one
          // in Latin-1) match nothing in the other case, so the name is new.
          {"\xC3\x89T\xC3\x89.ISO", "\xC3\x89T\xC3\x89.ISO"},
          {"\xC3\xA9T\xC3\xA9.ISO", "\xC3\xA9t\xC3\xA9.iso"},
          {"CAF\xC9.ISO", "CAF\xC9.ISO"},
          {"CAF\xE9.ISO", "caf\xE9.iso"},
          // A new file: in the folder as typed, or in the one folder that
          // matches; no folder matches: none.
          {"New.iso", "New.iso"},
          {"Images/new.iso", "Images/new.iso"},
          {"IMAGES/New.Iso", "Images/New.Iso"},
          {"NoDir/SUB/BOOT.ISO", nullptr},
      });
}

// Folders that match each other without regard to case: every variant of
// every folder is looked into, a file is taken only where it is the one
// match of the whole path, and a new file only where one folder matches.
TEST(ResolveImagePath, CaseVariantsOfFolders) {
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
  files.AddFile("/fake/Twin.iso");
  files.AddFolder("/fake/twin.iso");
  ExpectResolved(
      files,
      {
          {"IMAGES/cd.iso", "images/cd.iso"},  // Images/ holds none
          {"Images/CD.ISO", "images/cd.iso"},
          {"images/cd.iso", "images/cd.iso"},
          {"IMAGES/OTHER.ISO", "Images/other.iso"},
          {"IMAGES/../IMAGES/cd.iso", "images/cd.iso"},
          {"data/x.iso", "data/x.iso"},  // as typed
          {"Data/X.ISO", nullptr},       // DATA/x.iso and data/x.iso
          {"data/X.ISO", nullptr},       // the typed folder does not decide
          {"solo/DISK.ISO", "Solo/disk.iso"},
          {"TWIN.ISO", nullptr},  // a file and a folder
          // New files.
          {"Images/new.iso", "Images/new.iso"},  // the folder as typed
          {"solo/new.iso", "Solo/new.iso"},      // the one folder
          {"IMAGES/new.iso", nullptr},           // two folders
          {"Data/new.iso", nullptr},
          {"IMAGES/SUB/cd.iso", "Images/Sub/cd.iso"},
          {"images/CD.ISO/new.iso", nullptr},  // cd.iso is a file
          {"images/../Images/SUB", "Images/Sub"},
          {"IMAGES/", nullptr},
          {"Images/SUB/", "Images/Sub/"},
      });
}

// A folder that may be searched but not read: the spelling as typed is the
// one variant to be seen in it.
TEST(ResolveImagePath, FolderThatCannotBeListed) {
  FakeFileSystem files;
  files.AddFolder("/fake/Locked");
  files.AddFile("/fake/Locked/cd.iso");
  files.MakeUnlistable("/fake/Locked");
  ExpectResolved(files, {
                            {"LOCKED/cd.iso", "Locked/cd.iso"},
                            {"LOCKED/CD.ISO", "Locked/CD.ISO"},  // a new file: Locked/ is the one folder
                        });
}

// Folders in /fake, depth levels deep, each holding one folder of each of
// the names; the folders of the deepest level, the last of them the one
// the last name leads to at every level.
std::vector<std::string> TreeOfVariants(FakeFileSystem& files, int depth, std::initializer_list<const char*> names) {
  std::vector<std::string> level = {"/fake"};
  for (int i = 0; i < depth; ++i) {
    std::vector<std::string> next;
    for (const std::string& folder : level)
      for (const char* name : names) {
        next.push_back(folder + "/" + name);
        files.AddFolder(next.back());
      }
    level = std::move(next);
  }
  return level;
}

// A and a at every level, nine deep, the image only at the end of the
// a/a/... path: each folder is listed once, files and names that match no
// component are never looked into, and the one match is found.
TEST(ResolveImagePath, OneMatchInABinaryTreeOfVariants) {
  FakeFileSystem files;
  std::vector<std::string> level = TreeOfVariants(files, 9, {"A", "a"});
  for (const std::string& folder : level) files.AddFile(folder + "/other.iso");
  files.AddFile(level.back() + "/cd.iso");
  ExpectResolved(files, {{"A/A/A/A/A/A/A/A/A/cd.iso", "a/a/a/a/a/a/a/a/a/cd.iso"}});
  EXPECT_EQ(files.Calls(FakeFileSystem::Call::kListDirectory), 1023);  // 1 + 2 + ... + 512 folders
  EXPECT_EQ(files.Exists("A/A/A/A/A/A/A/A/A/cd.iso"), false);
}

// Variants that multiply past the bounded number of calls: four in each of
// six levels make 5460 folders. The search gives up undecided, whatever
// spelling was typed, and nothing is taken or created.
TEST(ResolveImagePath, SearchThatSpendsItsCallsDecidesNothing) {
  FakeFileSystem files;
  std::vector<std::string> level = TreeOfVariants(files, 6, {"Abc", "aBc", "abC", "abc"});  // and "ABC" missing
  files.AddFile(level.back() + "/cd.iso");
  ExpectResolved(files, {{"ABC/ABC/ABC/ABC/ABC/ABC/CD.ISO", nullptr}, {"abc/abc/abc/abc/abc/abc/CD.ISO", nullptr}});
  EXPECT_LE(files.Calls(FakeFileSystem::Call::kPathInfo) + files.Calls(FakeFileSystem::Call::kListDirectory),
            2 * (1 + 4096));  // the spelling as typed, then the search
}

}  // namespace
}  // namespace telvaro::testing
