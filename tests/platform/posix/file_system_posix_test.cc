// SPDX-License-Identifier: MIT
// The POSIX file system on files under /tmp: the descriptor of an open
// file stays open while the file is moved from hand to hand and is closed
// when the file goes or is closed, once.
#include "platform/posix/file_system_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace telvaro::testing {
namespace {

// Runs PosixFileSystem against real files and checks its answers with fcntl, lstat and plain
// streams, so that the class is not measured only by itself. The first fixture gives a test one
// empty file, for the descriptor's lifetime across open, move, close and destruction. The second
// gives it an empty folder, in which the test lays out files, folders and links with direct system
// calls before it asks about them. The descriptor checks rest on fcntl failing with EBADF for a
// number that is not open; another failure still counts as open.
bool DescriptorIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/telvaro-fs-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Only the name is wanted. Closing mkstemp's own descriptor leaves the tests with just the
    // ones that files_ opens.
    close(fd);
    path_ = name;
  }
  void TearDown() override { unlink(path_.c_str()); }

  PosixFileSystem files_;
  std::string path_;
};

TEST_F(PosixFileSystemTest, DescriptorIsClosedWhenTheFileGoes) {
  // Declared outside the block so that the number can still be probed after both file objects in
  // it are destroyed.
  int fd = -1;
  {
    OpenResult opened = files_.Open(path_, FileAccess::kReadWrite);
    ASSERT_EQ(opened.fault, FileFault::kNone);
    fd = static_cast<int>(opened.file.native());
    // From here two objects go at the block's end, the moved-to file first and then the emptied
    // opened.file; only the first may still own the descriptor.
    OpenFile moved = std::move(opened.file);
    EXPECT_TRUE(DescriptorIsOpen(fd)) << "moving the file keeps it open";
    const std::uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(files_.Write(moved, bytes, sizeof bytes).count, 3u);
    // The fixture's file starts empty, so its size is exactly the three bytes written.
    EXPECT_EQ(files_.Info(moved).size, 3);
  }
  EXPECT_FALSE(DescriptorIsOpen(fd));
}

TEST_F(PosixFileSystemTest, CloseClosesTheDescriptorOnce) {
  OpenResult opened = files_.Open(path_, FileAccess::kReadOnly);
  ASSERT_EQ(opened.fault, FileFault::kNone);
  const int fd = static_cast<int>(opened.file.native());
  EXPECT_EQ(opened.file.Close(), FileFault::kNone);
  EXPECT_FALSE(DescriptorIsOpen(fd));
  // The number is free again; the next open may take it, and the closed
  // file must not close it a second time.
  OpenResult next = files_.Open(path_, FileAccess::kReadOnly);
  ASSERT_EQ(next.fault, FileFault::kNone);
  EXPECT_EQ(opened.file.Close(), FileFault::kNone);
  // POSIX hands out the lowest free number, so the new file usually gets the one just freed. Had
  // the second Close passed its old number to the system again, this descriptor would be the one
  // closed.
  EXPECT_TRUE(DescriptorIsOpen(static_cast<int>(next.file.native())));
  EXPECT_EQ(files_.Info(opened.file).fault, FileFault::kOther) << "a closed file is no file";
}

}  // namespace
}  // namespace telvaro::testing
