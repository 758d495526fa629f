// SPDX-License-Identifier: MIT
// The fake file system of the tests against the POSIX one, case by case:
// links, hard links, the names that calls make and take, and rename give
// the same answers in both, so that what a test of prepare-iso sees in
// the fake is what a run sees on a disk. The fake's own extras (faults,
// counts, devices) follow.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/posix/work_file_system_posix.h"
#include "support/fake_file_system.h"

namespace telvaro::testing {
namespace {

// One file system with a folder of its own, and the means to set up what
// the seam cannot make itself.
class Disk {
 public:
  // Cases own their disk as a Disk pointer, so the destructor has to be virtual for RealDisk's
  // clean-up to run.
  virtual ~Disk() = default;
  virtual WorkFileSystem& files() = 0;
  // The Add calls take whole paths, as In() builds them, while Contents() takes a bare name and
  // calls In() itself.
  virtual void AddFile(const std::string& path, const std::string& text) = 0;
  virtual void AddFolder(const std::string& path) = 0;
  virtual void AddLink(const std::string& path, const std::string& target) = 0;
  virtual void AddHardLink(const std::string& existing, const std::string& path) = 0;

  // The parts are joined as they stand, with nothing normalised: In(".") is the root with "/."
  // behind it, which names the root folder itself.
  std::string In(const std::string& name) const { return root_ + "/" + name; }

  // A file's bytes, read through the seam; nothing when it cannot be opened.
  std::optional<std::string> Contents(const std::string& name) {
    OpenResult opened = files().Open(In(name), FileAccess::kReadOnly);
    if (!opened.file.is_open()) return std::nullopt;
    // One read of at most 4096 bytes is all that is returned, so files checked this way must stay
    // shorter. An empty file gives an empty string, which is not the same answer as nullopt.
    std::string text(4096, '\0');
    // The read finishes before the resize starts, so it still has the whole buffer; its count then
    // cuts the text to the bytes that arrived.
    text.resize(files().Read(opened.file, text.data(), text.size()).count);
    return text;
  }

 protected:
  // Set by the derived constructor, without a slash at the end, since In() adds one.
  std::string root_;
};

// Works in a fresh folder under /tmp. What the seam has no call for is made with plain POSIX and
// stream calls, so the setup does not lean on the code being compared.
class RealDisk final : public Disk {
 public:
  RealDisk() {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/telvaro-agree-XXXXXX";
    if (mkdtemp(name)) root_ = name;
  }
  ~RealDisk() override {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do. Symbolic links are removed and not followed, so the dangling and looping ones do no
    // harm here.
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  WorkFileSystem& files() override { return files_; }
  void AddFile(const std::string& path, const std::string& text) override {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the bytes are in the file before the next call looks.
    std::ofstream(path, std::ios::binary) << text;
  }
  void AddFolder(const std::string& path) override { mkdir(path.c_str(), 0700); }
  void AddLink(const std::string& path, const std::string& target) override {
    // symlink() takes the target first, the reverse of this method's order. The target is stored
    // as written; a relative one is resolved from the folder that holds the link.
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  }
  void AddHardLink(const std::string& existing, const std::string& path) override {
    EXPECT_EQ(link(existing.c_str(), path.c_str()), 0) << path;
  }

 private:
  PosixWorkFileSystem files_;
};

// Each FakeDisk has a FakeFileSystem of its own, so the fixed root name cannot clash between
// cases.
class FakeDisk final : public Disk {
 public:
  FakeDisk() {
    root_ = "/fake/agree";
    files_.AddFolder(root_);
  }
  WorkFileSystem& files() override { return files_; }
  void AddFile(const std::string& path, const std::string& text) override {
    files_.AddFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  void AddFolder(const std::string& path) override { files_.AddFolder(path); }
  void AddLink(const std::string& path, const std::string& target) override { files_.AddLink(path, target); }
  void AddHardLink(const std::string& existing, const std::string& path) override {
    files_.AddHardLink(existing, path);
  }

 private:
  FakeFileSystem files_;
};

struct DiskKind {
  const char* name;
  // A function and not a finished disk, so that each case gets a new one from SetUp and sees no
  // files of another case.
  std::function<std::unique_ptr<Disk>()> make;
};
// A case prints as the name of its disk (and so does its CTest name).
void PrintTo(const DiskKind& kind, std::ostream* os) { *os << kind.name; }

// Each case body runs once per DiskKind with the same literal expectations. The two file systems
// are never compared directly: they agree because both must give the written answer.
class Agreement : public ::testing::TestWithParam<DiskKind> {
 protected:
  void SetUp() override {
    disk_ = GetParam().make();
    // A fatal failure in SetUp keeps the case body from running, so no case starts without a
    // folder to work in.
    ASSERT_TRUE(disk_->files().PathInfo(disk_->In(".")).is_directory);
  }
  std::string In(const std::string& name) const { return disk_->In(name); }
  WorkFileSystem& files() { return disk_->files(); }

  std::unique_ptr<Disk> disk_;
};

TEST_P(Agreement, HardLinksAreOneFileWhoseNamesAreCounted) {
  disk_->AddFile(In("a"), "bytes");
  disk_->AddHardLink(In("a"), In("b"));
  disk_->AddFile(In("other"), "bytes");
  const FileInfo a = files().PathInfo(In("a"));
  const FileInfo b = files().PathInfo(In("b"));
  const FileInfo other = files().PathInfo(In("other"));
  // If both inodes came back as 0, the comparison of a and b below would hold and prove nothing.
  EXPECT_NE(a.inode, 0u);
  EXPECT_EQ(b.device, a.device);
  EXPECT_EQ(b.inode, a.inode);
  EXPECT_EQ(a.links, 2u);
  EXPECT_EQ(other.device, a.device);
  EXPECT_NE(other.inode, a.inode);
  EXPECT_EQ(other.links, 1u);

  {
    // Opening for writing must not cut the file: one byte written at the start turns "bytes" into
    // "Bytes" and the size stays 5.
    OpenResult opened = files().Open(In("b"), FileAccess::kWriteOnly);
    ASSERT_TRUE(opened.file.is_open());
    EXPECT_EQ(files().Write(opened.file, "B", 1).count, 1u);
    // The open file's own facts are those of its names.
    const FileInfo open = files().Info(opened.file);
    EXPECT_EQ(open.device, a.device);
    EXPECT_EQ(open.inode, a.inode);
    EXPECT_EQ(open.links, 2u);
    EXPECT_TRUE(open.is_regular);
    EXPECT_EQ(open.size, 5);
  }
  EXPECT_EQ(disk_->Contents("a"), "Bytes") << "a write through one name is seen through the other";
  EXPECT_EQ(files().Rename(In("a"), In("b")), FileFault::kNone) << "two names of one file: nothing changes";
  // POSIX rename succeeds and does nothing when both names are already the same file, so "a" must
  // still be there for the Remove below.
  EXPECT_TRUE(files().LinkInfo(In("a")).fault == FileFault::kNone);
  // Removing one of two names only lowers the count from 2 to 1; the inode and the bytes stay
  // reachable through "b".
  EXPECT_EQ(files().Remove(In("a")), FileFault::kNone);
  const FileInfo left = files().PathInfo(In("b"));
  EXPECT_EQ(left.inode, a.inode);
  EXPECT_EQ(left.links, 1u);
  EXPECT_EQ(disk_->Contents("b"), "Bytes");
}

TEST_P(Agreement, LinksAreFollowedByTheImageCallsAndDescribedByTheirOwn) {
  disk_->AddFolder(In("folder"));
  disk_->AddFile(In("folder/file"), "12345");
  // Relative targets start from the folder that holds the link, so "folder" here is In("folder").
  // "chain" takes two steps, by way of to-file, and "loop" names itself and never ends.
  disk_->AddLink(In("to-folder"), "folder");
  disk_->AddLink(In("to-file"), "folder/file");
  disk_->AddLink(In("absolute"), In("folder/file"));
  disk_->AddLink(In("chain"), "to-file");
  disk_->AddLink(In("dangling"), "nothing");
  disk_->AddLink(In("loop"), "loop");

  const FileInfo file = files().PathInfo(In("folder/file"));
  for (const char* name : {"to-folder/file", "to-file", "absolute", "chain"}) {
    const FileInfo named = files().PathInfo(In(name));
    EXPECT_TRUE(named.is_regular) << name;
    EXPECT_FALSE(named.is_link) << name;
    EXPECT_EQ(named.inode, file.inode) << name;
    EXPECT_EQ(disk_->Contents(name), "12345") << name;
  }
  const FileInfo link = files().LinkInfo(In("to-file"));
  EXPECT_TRUE(link.is_link);
  EXPECT_FALSE(link.is_regular);
  // A link's size is the length of its target text: "folder/file" is 6 + 1 + 4 = 11 bytes. The
  // file it leads to has 5.
  EXPECT_EQ(link.size, 11);
  EXPECT_NE(link.inode, file.inode);
  EXPECT_TRUE(files().LinkInfo(In("to-folder/file")).is_regular) << "a link above the last name is followed";
  EXPECT_FALSE(files().LinkInfo(In("to-folder")).is_directory);
  EXPECT_TRUE(files().PathInfo(In("to-folder")).is_directory);

  EXPECT_TRUE(files().LinkInfo(In("dangling")).is_link);
  EXPECT_EQ(files().PathInfo(In("dangling")).fault, FileFault::kNotFound);
  EXPECT_EQ(files().Open(In("dangling"), FileAccess::kReadOnly).fault, FileFault::kNotFound);
  // A link that leads back to itself is a fault of another kind than a missing target: POSIX
  // reports ELOOP, and the seam gives kOther.
  EXPECT_EQ(files().PathInfo(In("loop")).fault, FileFault::kOther);
  EXPECT_TRUE(files().LinkInfo(In("loop")).is_link);
  // "file" is a regular file used as if it were a folder. That is kPathNotFound, while a folder
  // missing from the path gives kNotFound, as the Create cases show.
  EXPECT_EQ(files().PathInfo(In("folder/file/under")).fault, FileFault::kPathNotFound);

  EXPECT_EQ(files().ReadLink(In("to-file")), "folder/file");
  // to-folder is followed on the way, and the last name is then a regular file with no target to
  // give. nullopt stands for this and for a missing name alike.
  EXPECT_EQ(files().ReadLink(In("to-folder/file")), std::nullopt);
  EXPECT_EQ(files().ReadLink(In("missing")), std::nullopt);

  std::optional<std::vector<DirectoryEntry>> entries = files().ListDirectory(In("."));
  ASSERT_TRUE(entries);
  std::vector<std::string> folders;
  for (const DirectoryEntry& entry : *entries)
    if (entry.is_directory) folders.push_back(entry.name);
  // A directory is listed in no promised order, so the names are sorted before they are compared.
  std::sort(folders.begin(), folders.end());
  // An entry's is_directory follows the link, unlike LinkInfo: to-folder counts as a folder here.
  EXPECT_EQ(folders, (std::vector<std::string>{"folder", "to-folder"}));
  // The folder and the six links make seven. "." and ".." are not listed, nor is folder/file,
  // which lies one level down; the dangling and looping links are.
  EXPECT_EQ(entries->size(), 7u);
  EXPECT_TRUE(files().ListDirectory(In("to-folder")));
}

TEST_P(Agreement, NamesAreMadeOnlyWhereFreeAndInAFolder) {
  disk_->AddFile(In("file"), "");
  disk_->AddFolder(In("folder"));
  // The link has no target, yet its own name is taken, so making something there must give kExists
  // and not create "nothing".
  disk_->AddLink(In("dangling"), "nothing");
  struct Case {
    const char* name;
    FileFault fault;
  };
  for (Case c :
       {Case{"file", FileFault::kExists}, Case{"folder", FileFault::kExists}, Case{"dangling", FileFault::kExists},
        Case{"missing/new", FileFault::kNotFound}, Case{"file/new", FileFault::kPathNotFound}}) {
    // Both calls can use the same name in turn because the first must fail and leave everything as
    // it was.
    EXPECT_EQ(files().Create(In(c.name)), c.fault) << "Create " << c.name;
    EXPECT_EQ(files().MakeDirectory(In(c.name)), c.fault) << "MakeDirectory " << c.name;
  }
  EXPECT_EQ(files().LinkInfo(In("nothing")).fault, FileFault::kNotFound) << "no name is made behind a link";
  EXPECT_EQ(files().MakeDirectory(In("folder/new")), FileFault::kNone);
  EXPECT_EQ(files().Create(In("folder/new/file")), FileFault::kNone);
  EXPECT_TRUE(files().PathInfo(In("folder/new")).is_directory);
  // The empty string shows that the new file exists and opens; a file that could not be opened
  // would give nullopt.
  EXPECT_EQ(disk_->Contents("folder/new/file"), "");
}

TEST_P(Agreement, RemoveTakesANameAndOnlyAnEmptyFolder) {
  disk_->AddFile(In("file"), "x");
  disk_->AddFolder(In("empty"));
  disk_->AddFolder(In("full"));
  disk_->AddFile(In("full/inside"), "y");
  disk_->AddLink(In("link"), "full");
  struct Case {
    const char* name;
    FileFault fault;
    // Whether the name is absent after the call, not whether the call removed it: "missing" has
    // true here although its Remove fails.
    bool gone;
  };
  // The link goes first, while "full" still holds a file. Its removal can only succeed if Remove
  // takes the link itself and does not follow it to the folder.
  for (Case c : {Case{"link", FileFault::kNone, true}, Case{"file", FileFault::kNone, true},
                 Case{"empty", FileFault::kNone, true}, Case{"full", FileFault::kOther, false},
                 Case{"missing", FileFault::kNotFound, true}, Case{"full/inside/x", FileFault::kPathNotFound, true}}) {
    EXPECT_EQ(files().Remove(In(c.name)), c.fault) << c.name;
    EXPECT_EQ(files().LinkInfo(In(c.name)).fault != FileFault::kNone, c.gone) << c.name;
  }
  EXPECT_EQ(disk_->Contents("full/inside"), "y");
}

TEST_P(Agreement, RenameMovesTheFileItselfAndReplacesOnlyWhatItMay) {
  disk_->AddFile(In("new"), "new");
  disk_->AddFile(In("old"), "old");
  // Kept to show later that "old" has become this very file and not a copy of its bytes.
  const std::uint64_t inode = files().PathInfo(In("new")).inode;
  {
    // A reader of the old file keeps it after the name has gone to the new one.
    OpenResult reader = files().Open(In("old"), FileAccess::kReadOnly);
    ASSERT_TRUE(reader.file.is_open());
    EXPECT_EQ(files().Rename(In("new"), In("old")), FileFault::kNone);
    // Eight zeroed bytes with three read into them leave a terminator behind "old", so the string
    // built from the array below ends there.
    char bytes[8] = {};
    EXPECT_EQ(files().Read(reader.file, bytes, sizeof bytes).count, 3u);
    EXPECT_EQ(std::string(bytes), "old");
  }
  EXPECT_EQ(disk_->Contents("old"), "new");
  EXPECT_EQ(files().PathInfo(In("old")).inode, inode);
  EXPECT_EQ(files().LinkInfo(In("new")).fault, FileFault::kNotFound);

  disk_->AddFolder(In("tree"));
  disk_->AddFolder(In("tree/sub"));
  disk_->AddFile(In("tree/sub/leaf"), "leaf");
  disk_->AddFolder(In("empty"));
  disk_->AddFolder(In("full"));
  disk_->AddFile(In("full/x"), "");
  disk_->AddLink(In("link"), "old");
  struct Case {
    const char* from;
    const char* to;
    FileFault fault;
  };
  // The cases share one tree, so their order counts: the refused renames must change nothing, and
  // the move of "tree" over "empty" comes after every other case that needs those two.
  for (Case c : {Case{"missing", "any", FileFault::kNotFound}, Case{"old", "missing/any", FileFault::kNotFound},
                 Case{"old", "empty", FileFault::kOther},         // a file over a folder
                 Case{"tree", "old", FileFault::kPathNotFound},   // a folder over a file
                 Case{"tree", "full", FileFault::kOther},         // over a folder that is not empty
                 Case{"tree", "tree/sub/in", FileFault::kOther},  // into itself
                 Case{"tree", "empty", FileFault::kNone}, Case{"link", "moved-link", FileFault::kNone}})
    EXPECT_EQ(files().Rename(In(c.from), In(c.to)), c.fault) << c.from << " to " << c.to;
  // "tree" has taken the place of "empty", so its leaf is now found under that name.
  EXPECT_EQ(disk_->Contents("empty/sub/leaf"), "leaf") << "a folder goes with what it holds";
  EXPECT_EQ(files().LinkInfo(In("tree")).fault, FileFault::kNotFound);
  EXPECT_EQ(files().ReadLink(In("moved-link")), "old") << "a link is moved, not what it names";
  // By now "old" has been the source of two refused renames and the goal of another, and still
  // holds its bytes.
  EXPECT_EQ(disk_->Contents("old"), "new");
}

TEST_P(Agreement, TransfersAtAnOffsetGoWhereTheyName) {
  disk_->AddFile(In("file"), "abcdef");
  {
    OpenResult opened = files().Open(In("file"), FileAccess::kReadWrite);
    ASSERT_TRUE(opened.file.is_open());
    // The file has 6 bytes, at offsets 0 to 5. Writing at 8 leaves a gap at 6 and 7 and ends the
    // file at 10.
    EXPECT_EQ(files().WriteAt(opened.file, 8, "XY", 2).count, 2u) << "two bytes behind the end";
    EXPECT_EQ(files().Info(opened.file).size, 10);
    char bytes[16] = {};
    // Sixteen bytes are asked for, but only offsets 4 to 9 exist. Meeting the end gives a short
    // count of 6 and no fault.
    const TransferResult got = files().ReadAt(opened.file, 4, bytes, sizeof bytes);
    EXPECT_EQ(got.count, 6u);
    EXPECT_EQ(got.fault, FileFault::kNone);
    // Both strings are given their length, since the zeros of the gap would otherwise end them
    // after "ef".
    EXPECT_EQ(std::string(bytes, 6), std::string("ef\0\0XY", 6)) << "the gap reads as zeros";
    // Starting behind the end, at 20 of 10, is a read of nothing.
    EXPECT_EQ(files().ReadAt(opened.file, 20, bytes, 4).count, 0u);
    EXPECT_EQ(files().WriteAt(opened.file, 0, "A", 1).count, 1u);
  }
  EXPECT_EQ(disk_->Contents("file"), std::string("Abcdef\0\0XY", 10));

  char byte = 0;
  OpenResult read_only = files().Open(In("file"), FileAccess::kReadOnly);
  const TransferResult write = files().WriteAt(read_only.file, 0, "B", 1);
  EXPECT_EQ(write.fault, FileFault::kOther);
  // The offset was fine and the transfer itself was refused, because the file is not open for
  // writing. offset_refused is for a failed move to the offset.
  EXPECT_FALSE(write.offset_refused);
  OpenResult write_only = files().Open(In("file"), FileAccess::kWriteOnly);
  const TransferResult read = files().ReadAt(write_only.file, 0, &byte, 1);
  EXPECT_EQ(read.fault, FileFault::kOther);
  EXPECT_FALSE(read.offset_refused);
}

// The last argument turns the disk's name into the ending of each test name. GoogleTest needs
// these to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Disks, Agreement,
                         ::testing::Values(DiskKind{"posix", [] { return std::unique_ptr<Disk>(new RealDisk); }},
                                           DiskKind{"fake", [] { return std::unique_ptr<Disk>(new FakeDisk); }}),
                         [](const ::testing::TestParamInfo<DiskKind>& kind) { return std::string(kind.param.name); });

// The fake's extras: each call of the seam counts, and the next one of a
// kind fails with a fault put in its way.
TEST(FakeWorkFileSystem, EachCallCountsAndTakesAFault) {
  using Call = FakeFileSystem::Call;
  struct Case {
    Call call;
    // The calls return different types, so each lambda brings its answer down to one bool.
    std::function<bool(FakeFileSystem&)> succeeds;
  };
  const Case cases[] = {
      {Call::kPathInfo, [](FakeFileSystem& f) { return f.PathInfo("/fake/file").fault == FileFault::kNone; }},
      {Call::kLinkInfo, [](FakeFileSystem& f) { return f.LinkInfo("/fake/link").fault == FileFault::kNone; }},
      {Call::kReadLink, [](FakeFileSystem& f) { return f.ReadLink("/fake/link").has_value(); }},
      {Call::kListDirectory, [](FakeFileSystem& f) { return f.ListDirectory("/fake").has_value(); }},
      {Call::kMakeDirectory, [](FakeFileSystem& f) { return f.MakeDirectory("/fake/new") == FileFault::kNone; }},
      {Call::kRemove, [](FakeFileSystem& f) { return f.Remove("/fake/file") == FileFault::kNone; }},
      {Call::kRename, [](FakeFileSystem& f) { return f.Rename("/fake/file", "/fake/moved") == FileFault::kNone; }},
  };
  for (const Case& c : cases) {
    // A new file system for each call, because Remove and Rename take /fake/file away when they
    // succeed and the counts must start at 0.
    FakeFileSystem files;
    files.AddFile("/fake/file");
    files.AddLink("/fake/link", "file");
    // The fault is used up by one call: the first try fails, the second goes through, and both are
    // counted.
    files.Fail(c.call, FileFault::kDeviceError);
    EXPECT_FALSE(c.succeeds(files)) << static_cast<int>(c.call);
    // Matters most for Remove and Rename: a call that meets a fault must not have done its work
    // already.
    EXPECT_TRUE(files.Exists("/fake/file")) << static_cast<int>(c.call);
    EXPECT_TRUE(c.succeeds(files)) << static_cast<int>(c.call);
    EXPECT_EQ(files.Calls(c.call), 2) << static_cast<int>(c.call);
  }
  FakeFileSystem files;
  files.Fail(Call::kRemove, FileFault::kAccessDenied);
  // The path does not exist, so a plain Remove would say kNotFound. The fault has to be taken
  // before the path is looked up.
  EXPECT_EQ(files.Remove("/fake/missing"), FileFault::kAccessDenied) << "the fault put in the way, whatever the call";
}

// A transfer at an offset that does not follow the last transfer makes a
// move first, counted as a Seek, where a fault put in its way refuses the
// offset; after a failed transfer the next one moves again.
TEST(FakeWorkFileSystem, TransferAtAnOffsetMovesUnlessItFollows) {
  using Call = FakeFileSystem::Call;
  FakeFileSystem files;
  files.AddFile("/fake/file", std::vector<std::uint8_t>(10, 7));
  OpenResult opened = files.Open("/fake/file", FileAccess::kReadWrite);
  char bytes[4] = {};
  // This read ends at 4, where the next one starts, so neither needs a move.
  EXPECT_EQ(files.ReadAt(opened.file, 0, bytes, 4).count, 4u);
  EXPECT_EQ(files.ReadAt(opened.file, 4, bytes, 2).count, 2u);
  EXPECT_EQ(files.Calls(Call::kSeek), 0) << "each read follows the open or the read before";
  files.Fail(Call::kSeek, FileFault::kDeviceError);
  // The last read ended at 6, so offset 0 needs a move, and that move takes the fault. No byte is
  // written, as the empty writes() shows.
  const TransferResult refused = files.WriteAt(opened.file, 0, "x", 1);
  EXPECT_TRUE(refused.offset_refused);
  EXPECT_EQ(refused.fault, FileFault::kDeviceError);
  EXPECT_EQ(refused.count, 0u);
  EXPECT_TRUE(files.writes().empty());
  files.Fail(Call::kWrite, FileFault::kDeviceError);
  // The move succeeds this time and the write behind it fails, so the fault is the write's and
  // offset_refused stays false.
  const TransferResult failed = files.WriteAt(opened.file, 0, "x", 1);
  EXPECT_FALSE(failed.offset_refused);
  EXPECT_EQ(failed.fault, FileFault::kDeviceError);
  // The offset is the same as before, but after a failure the position is not relied on, so a
  // third move is made. The write at 1 then follows directly and makes none.
  EXPECT_EQ(files.WriteAt(opened.file, 0, "x", 1).count, 1u);
  EXPECT_EQ(files.WriteAt(opened.file, 1, "y", 1).count, 1u);
  EXPECT_EQ(files.Calls(Call::kSeek), 3) << "the refused move, the move before the failed write and the one after";
  EXPECT_EQ(files.Find("/fake/file")->data[1], 'y');
}

// A folder on a device of its own: names made in it are on that device,
// and a rename does not cross devices (EXDEV).
TEST(FakeWorkFileSystem, RenameStaysOnItsDevice) {
  FakeFileSystem files;
  files.AddFolder("/fake/mounted");
  // Set before Create, so that the new name can take over its folder's device.
  files.SetDevice("/fake/mounted", 2);
  files.AddFile("/fake/here", {1});
  ASSERT_EQ(files.Create("/fake/mounted/there"), FileFault::kNone);
  EXPECT_EQ(files.PathInfo("/fake/mounted/there").device, 2u);
  EXPECT_EQ(files.PathInfo("/fake/here").device, 1u);
  // Tried in both directions, since either side may be the one on the other device. Both files
  // must stay where they were, which the last rename and the Exists check rely on.
  EXPECT_EQ(files.Rename("/fake/here", "/fake/mounted/here"), FileFault::kOther);
  EXPECT_EQ(files.Rename("/fake/mounted/there", "/fake/there"), FileFault::kOther);
  EXPECT_EQ(files.Rename("/fake/mounted/there", "/fake/mounted/moved"), FileFault::kNone);
  EXPECT_TRUE(files.Exists("/fake/here"));
}

}  // namespace
}  // namespace telvaro::testing
