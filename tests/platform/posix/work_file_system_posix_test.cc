// SPDX-License-Identifier: MIT
// prepare-iso's POSIX file system on files under /tmp: the identities of
// files and links, the targets of links, the private folder, removal and
// rename.
#include "platform/posix/work_file_system_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace telvaro::testing {
namespace {

// A folder of its own under /tmp for each case, removed with what it holds.
class PosixWorkFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the name needs a writable array.
    char name[] = "/tmp/telvaro-wfs-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    // Errors are ignored so that a failed clean-up neither throws nor fails the case. Links are
    // removed themselves and not followed.
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string In(const std::string& name) const { return folder_ + "/" + name; }
  // Setup and checks go through standard streams and not through files_, so a fault in the class
  // under test cannot hide itself. The temporary stream closes the file at the end of the
  // statement.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // A file that cannot be opened reads as an empty string, so the cases compare with text that is
  // not empty.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // lstat describes a link itself and does not follow it. If it fails, the case is marked as
  // failed and goes on with a zeroed struct.
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
  }

  PosixWorkFileSystem files_;
  std::string folder_;
};

TEST_F(PosixWorkFileSystemTest, HardLinksAreOneFileWithTwoNames) {
  Write(In("a"), "bytes");
  ASSERT_EQ(link(In("a").c_str(), In("b").c_str()), 0);
  Write(In("other"), "bytes");
  const FileInfo a = files_.PathInfo(In("a"));
  // Asked through LinkInfo where "a" used PathInfo: a hard link is no symbolic link, so both calls
  // must describe the same file.
  const FileInfo b = files_.LinkInfo(In("b"));
  const FileInfo other = files_.PathInfo(In("other"));
  ASSERT_EQ(a.fault, FileFault::kNone);
  // Checked against the system's own answer, cast because the types of st_ino and st_dev differ
  // between platforms.
  EXPECT_EQ(a.inode, static_cast<std::uint64_t>(Stat(In("a")).st_ino));
  EXPECT_EQ(a.device, static_cast<std::uint64_t>(Stat(In("a")).st_dev));
  EXPECT_EQ(b.device, a.device);
  EXPECT_EQ(b.inode, a.inode);
  EXPECT_EQ(a.links, 2u);
  EXPECT_EQ(b.links, 2u);
  EXPECT_EQ(other.device, a.device) << "one folder, one device";
  EXPECT_NE(other.inode, a.inode);
  EXPECT_EQ(other.links, 1u);

  OpenResult opened = files_.Open(In("b"), FileAccess::kReadOnly);
  ASSERT_EQ(opened.fault, FileFault::kNone);
  const FileInfo open_info = files_.Info(opened.file);
  EXPECT_EQ(open_info.device, a.device);
  // Opened through "b", the file still reports the identity seen through "a", so an open file can
  // be matched to any of its names.
  EXPECT_EQ(open_info.inode, a.inode);
  EXPECT_EQ(open_info.links, 2u);
  EXPECT_FALSE(open_info.is_link);
}

TEST_F(PosixWorkFileSystemTest, LinkInfoDescribesTheLinkAndPathInfoWhatItNames) {
  Write(In("target"), "12345");
  ASSERT_EQ(mkdir(In("folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("target", In("to-file").c_str()), 0);
  ASSERT_EQ(symlink("folder", In("to-folder").c_str()), 0);
  ASSERT_EQ(symlink("nothing", In("dangling").c_str()), 0);
  const FileInfo target = files_.PathInfo(In("target"));

  const FileInfo link = files_.LinkInfo(In("to-file"));
  ASSERT_EQ(link.fault, FileFault::kNone);
  EXPECT_TRUE(link.is_link);
  EXPECT_FALSE(link.is_regular);
  // "target" has 6 letters and the file behind it 5 bytes, so the two sizes cannot be mistaken for
  // each other.
  EXPECT_EQ(link.size, 6) << "a link's size is its target's length";
  EXPECT_NE(link.inode, target.inode);
  const FileInfo named = files_.PathInfo(In("to-file"));
  EXPECT_FALSE(named.is_link);
  EXPECT_TRUE(named.is_regular);
  EXPECT_EQ(named.size, 5);
  EXPECT_EQ(named.inode, target.inode);

  const FileInfo to_folder = files_.LinkInfo(In("to-folder"));
  EXPECT_TRUE(to_folder.is_link);
  EXPECT_FALSE(to_folder.is_directory);
  EXPECT_TRUE(files_.PathInfo(In("to-folder")).is_directory);

  EXPECT_TRUE(files_.LinkInfo(In("dangling")).is_link);
  EXPECT_EQ(files_.PathInfo(In("dangling")).fault, FileFault::kNotFound);
  const FileInfo plain = files_.LinkInfo(In("target"));
  EXPECT_FALSE(plain.is_link);
  EXPECT_TRUE(plain.is_regular);
  EXPECT_EQ(files_.LinkInfo(In("missing")).fault, FileFault::kNotFound);
  // "target" is a regular file, so nothing can lie under it; the answer differs from that for a
  // name that is simply missing.
  EXPECT_EQ(files_.LinkInfo(In("target/under")).fault, FileFault::kPathNotFound);
}

TEST_F(PosixWorkFileSystemTest, ReadLinkGivesTheTargetByteForByte) {
  // readlink cuts a target that does not fit, without an error and without a terminator. Lengths
  // on both sides of 256 and a far longer one show that nothing is lost when a buffer is just
  // filled or too small.
  struct Case {
    std::string name;
    std::string target;
  };
  // The loop adds 7 bytes at a time and stops at 572 rounds, 4004 bytes, which stays below the
  // 4096 that Linux allows for a path.
  std::string long_target;
  while (long_target.size() < 4000) long_target += "folder/";
  const Case cases[] = {
      {"short", "t"},
      {"255", std::string(255, 'a')},  // about the size of a first read
      {"256", std::string(256, 'b')},
      {"257", std::string(257, 'c')},
      {"long", long_target},
      {"new\nline", "x\ny\n"},
      {"bytes", "\xff\xfe spaced ../up"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(symlink(c.target.c_str(), In(c.name).c_str()), 0) << c.name;
    // None of the targets has to exist, since reading a link does not resolve it. Newlines, spaces
    // and bytes that are not UTF-8 must come back unchanged.
    EXPECT_EQ(files_.ReadLink(In(c.name)), c.target) << c.name;
  }
  Write(In("file"), "not a link");
  EXPECT_EQ(files_.ReadLink(In("file")), std::nullopt);
  EXPECT_EQ(files_.ReadLink(In("missing")), std::nullopt);
}

TEST_F(PosixWorkFileSystemTest, RenameReplacesWhatTheNewNameNamed) {
  Write(In("new"), "new bytes");
  Write(In("old"), "old");
  // Taken before the rename, because the name "new" is gone afterwards.
  const std::uint64_t inode = files_.PathInfo(In("new")).inode;
  EXPECT_EQ(files_.Rename(In("new"), In("old")), FileFault::kNone);
  EXPECT_EQ(Contents(In("old")), "new bytes");
  EXPECT_EQ(files_.PathInfo(In("old")).inode, inode) << "the file itself takes the name";
  EXPECT_EQ(files_.LinkInfo(In("new")).fault, FileFault::kNotFound);

  EXPECT_EQ(files_.Rename(In("missing"), In("old")), FileFault::kNotFound);
  // The refused rename must not have removed or emptied the file that already had the new name.
  EXPECT_EQ(Contents(In("old")), "new bytes");
  EXPECT_EQ(files_.Rename(In("old"), In("no-folder/old")), FileFault::kNotFound);
}

TEST_F(PosixWorkFileSystemTest, MakeDirectoryMakesAFolderForThisUserOnly) {
  // With no bits masked, what the call asks for is what the folder gets.
  const mode_t mask = umask(0);
  const FileFault made = files_.MakeDirectory(In("private"));
  // The mask belongs to the whole process, so it is put back before the first ASSERT, which would
  // leave the function early.
  umask(mask);
  ASSERT_EQ(made, FileFault::kNone);
  EXPECT_TRUE(S_ISDIR(Stat(In("private")).st_mode));
  // 07777 also covers the set-user, set-group and sticky bits, so equality with 0700 rules those
  // out along with any access for group and others.
  EXPECT_EQ(Stat(In("private")).st_mode & 07777, 0700u);

  Write(In("file"), "");
  ASSERT_EQ(symlink("nothing", In("dangling").c_str()), 0);
  // The dangling link counts as taken: the name itself decides, not whether its target exists.
  for (const char* taken : {"private", "file", "dangling"})
    EXPECT_EQ(files_.MakeDirectory(In(taken)), FileFault::kExists) << taken;
  EXPECT_EQ(files_.MakeDirectory(In("missing/folder")), FileFault::kNotFound);
  EXPECT_EQ(files_.LinkInfo(In("nothing")).fault, FileFault::kNotFound) << "a link's target is not made";
}

TEST_F(PosixWorkFileSystemTest, RemoveTakesAFileOrAnEmptyFolder) {
  Write(In("file"), "x");
  ASSERT_EQ(mkdir(In("empty").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(In("full").c_str(), 0700), 0);
  Write(In("full/inside"), "y");
  ASSERT_EQ(symlink("full", In("link").c_str()), 0);

  EXPECT_EQ(files_.Remove(In("file")), FileFault::kNone);
  EXPECT_EQ(files_.LinkInfo(In("file")).fault, FileFault::kNotFound);
  EXPECT_EQ(files_.Remove(In("empty")), FileFault::kNone);
  EXPECT_EQ(files_.LinkInfo(In("empty")).fault, FileFault::kNotFound);
  // Only the refusal matters here, whatever the fault; the check below shows that the contents
  // were left alone too.
  EXPECT_NE(files_.Remove(In("full")), FileFault::kNone);
  EXPECT_EQ(Contents(In("full/inside")), "y");
  EXPECT_EQ(files_.Remove(In("missing")), FileFault::kNotFound);
  // A link goes itself; the folder it names stays with what it holds.
  EXPECT_EQ(files_.Remove(In("link")), FileFault::kNone);
  EXPECT_EQ(files_.LinkInfo(In("link")).fault, FileFault::kNotFound);
  EXPECT_EQ(Contents(In("full/inside")), "y");
}

}  // namespace
}  // namespace telvaro::testing
