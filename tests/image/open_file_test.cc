// SPDX-License-Identifier: MIT
// The open file the file system seam hands out: it is closed once, through
// the file system that opened it, whether it goes out of scope, is closed,
// is moved away or is replaced.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "image/file_system.h"
#include "support/fake_file_system.h"

namespace telvaro::testing {
namespace {

using Call = FakeFileSystem::Call;

// Each test gets a fresh fixture, so the fake's open-handle and call counts start anew. The tests
// judge OpenFile by those counts.
class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two files share no byte value, so a read shows which file it reached and how far its
    // position has moved.
    files_.AddFile("a.iso", {1, 2, 3});
    files_.AddFile("b.iso", {4, 5, 6});
  }
  OpenFile Open(const char* name) { return files_.Open(name, FileAccess::kReadWrite).file; }

  FakeFileSystem files_;
};

TEST_F(OpenFileTest, ClosesItselfOnceWhenItGoes) {
  {
    OpenFile file = Open("a.iso");
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(files_.open_handles(), 1);
  }
  EXPECT_EQ(files_.open_handles(), 0);
  EXPECT_EQ(files_.Calls(Call::kClose), 1);
}

TEST_F(OpenFileTest, CloseTellsItsFaultAndTheFileIsReleasedAnyway) {
  {
    OpenFile file = Open("a.iso");
    // Set after the open, so the fault meets the close alone.
    files_.Fail(Call::kClose, FileFault::kDeviceError);
    EXPECT_EQ(file.Close(), FileFault::kDeviceError);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(files_.open_handles(), 0);
    EXPECT_EQ(file.Close(), FileFault::kNone) << "closed already: no second close";
  }
  // Counted outside the block, so a second close made by the destructor would show up too.
  EXPECT_EQ(files_.Calls(Call::kClose), 1);
}

TEST_F(OpenFileTest, FailedOpenHoldsNothingToClose) {
  {
    OpenResult opened = files_.Open("missing.iso", FileAccess::kReadWrite);
    EXPECT_EQ(opened.fault, FileFault::kNotFound);
    EXPECT_FALSE(opened.file.is_open());
    EXPECT_EQ(opened.file.Close(), FileFault::kNone);
  }
  EXPECT_EQ(files_.Calls(Call::kClose), 0);
}

TEST_F(OpenFileTest, MoveHandsTheFileOverAndReplacingClosesTheOldOne) {
  {
    OpenFile first = Open("a.iso");
    OpenFile second = std::move(first);
    EXPECT_FALSE(first.is_open());
    ASSERT_TRUE(second.is_open());
    std::uint8_t byte = 0;
    EXPECT_EQ(files_.Read(second, &byte, 1).count, 1u);
    EXPECT_EQ(byte, 1);
    // The count read further down still gives 2, so this failed read does not move a.iso's
    // position.
    EXPECT_EQ(files_.Read(first, &byte, 1).fault, FileFault::kOther) << "the moved-from file is no file";

    OpenFile other = Open("b.iso");
    // Two handles are open before this line. b.iso's is released and a.iso's passes to `other`,
    // which leaves one.
    other = std::move(second);  // b.iso's file is closed here
    EXPECT_EQ(files_.Calls(Call::kClose), 1);
    EXPECT_EQ(files_.open_handles(), 1);
    EXPECT_EQ(files_.Read(other, &byte, 1).count, 1u);
    EXPECT_EQ(byte, 2) << "a.iso's file, where the first read left it";
  }
  // The second close is a.iso's, made through `other`; `first` and `second` hold nothing when they
  // go.
  EXPECT_EQ(files_.Calls(Call::kClose), 2);
  EXPECT_EQ(files_.open_handles(), 0);
}

}  // namespace
}  // namespace telvaro::testing
