// SPDX-License-Identifier: MIT
// The POSIX file system on files under /tmp: the descriptor of an open
// file stays open while the file is moved from hand to hand and is closed
// when the file goes or is closed, once.
#include "platform/posix/file_system_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/raised_error.h"
#include "image/image_file.h"

namespace telvaro::testing {
namespace {

bool DescriptorIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/telvaro-fs-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { unlink(path_.c_str()); }

  PosixFileSystem files_;
  std::string path_;
};

TEST_F(PosixFileSystemTest, DescriptorIsClosedWhenTheFileGoes) {
  int fd = -1;
  {
    OpenResult opened = files_.Open(path_, FileAccess::kReadWrite);
    ASSERT_EQ(opened.fault, FileFault::kNone);
    fd = static_cast<int>(opened.file.native());
    OpenFile moved = std::move(opened.file);
    EXPECT_TRUE(DescriptorIsOpen(fd)) << "moving the file keeps it open";
    const std::uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(files_.Write(moved, bytes, sizeof bytes).count, 3u);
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
  EXPECT_TRUE(DescriptorIsOpen(static_cast<int>(next.file.native())));
  EXPECT_EQ(files_.Info(opened.file).fault, FileFault::kOther) << "a closed file is no file";
}

// A FIFO has no offsets: a transfer at one is refused as such. An image on
// it is read where it stands while each read follows the last, and a read
// elsewhere is a refused move, 63.
TEST_F(PosixFileSystemTest, PipeRefusesOffsetsAndIsReadWhereItStands) {
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open for reading and writing, so that the FIFO has a writer and its
  // open for reading does not wait for one.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "abcdefghij", 10), 10);
  {
    OpenResult opened = files_.Open(fifo, FileAccess::kReadOnly);
    ASSERT_EQ(opened.fault, FileFault::kNone);
    const int flags = fcntl(static_cast<int>(opened.file.native()), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << "the open leaves the descriptor blocking";
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    char bytes[2] = {};
    TransferResult refused = files_.ReadAt(opened.file, 0, bytes, sizeof bytes);
    EXPECT_TRUE(refused.offset_refused);
    EXPECT_EQ(refused.count, 0u);
    EXPECT_EQ(files_.Read(opened.file, bytes, sizeof bytes).count, 2u);
    EXPECT_EQ(std::string(bytes, 2), "ab");
  }
  {
    ImageFile image(files_);
    image.OpenForReading(fifo);
    EXPECT_EQ(image.Length(), 0);
    std::vector<std::uint8_t> window(4);
    EXPECT_EQ(image.ReadAt(1, window), 4u);
    EXPECT_EQ(std::string(window.begin(), window.end()), "cdef");
    EXPECT_EQ(image.ReadAt(5, window), 4u);
    EXPECT_EQ(std::string(window.begin(), window.end()), "ghij");
    try {
      image.ReadAt(1, window);
      ADD_FAILURE() << "a read elsewhere on a pipe returned";
    } catch (const RaisedError& error) {
      EXPECT_EQ(error.number(), 63);
    }
  }
  close(writer);
  unlink(fifo.c_str());
}

}  // namespace
}  // namespace telvaro::testing
