// SPDX-License-Identifier: MIT
// The Windows file system through the Win32 calls (here under wine): the
// round trip of an image, the faults of a missing folder and a directory,
// drives, devices and a name outside ASCII.
#include "platform/windows/file_system_windows.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace telvaro::testing {
namespace {

// Runs WindowsFileSystem against a real folder under the temp path and checks transfers, faults,
// device names, a non-ASCII name and drives. SetUp makes the folder and keeps its name twice:
// folder_ in UTF-16 for direct Win32 calls, base_ in UTF-8 with a trailing backslash for paths
// handed to files_. Tests that open a file pass the returned file object back to files_ for each
// transfer and close it before they end, so that TearDown can delete what is left. TearDown finds
// the leftovers through files_ itself, so the cleanup depends on ListDirectory working.
class WindowsFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempPathW ends its path with a backslash, so none is added here. The process id keeps
    // parallel processes apart, but tests within one process share the name: CreateDirectoryW
    // fails if an earlier test's folder is still there.
    folder_ = std::wstring(temp) + L"tvfs" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    // A length of -1 makes the count include the terminating null, which the second call writes
    // too; pop_back drops it, or it would sit in the middle of every path built from base_.
    int length = WideCharToMultiByte(CP_UTF8, 0, folder_.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder_.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();
    base_ = utf8 + "\\";
  }
  void TearDown() override {
    // A failed listing becomes an empty vector, so the loop is skipped.
    for (const DirectoryEntry& entry : files_.ListDirectory(base_).value_or(std::vector<DirectoryEntry>{})) {
      const std::string& name = entry.name;
      int length = MultiByteToWideChar(CP_UTF8, 0, (base_ + name).c_str(), -1, nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(length), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, (base_ + name).c_str(), -1, wide.data(), length);
      // DeleteFileW fails on a directory, so a subfolder such as SUB falls through to
      // RemoveDirectoryW, which takes only empty ones.
      if (!DeleteFileW(wide.c_str())) RemoveDirectoryW(wide.c_str());
    }
    RemoveDirectoryW(folder_.c_str());
  }

  WindowsFileSystem files_;
  std::wstring folder_;
  std::string base_;
};

TEST_F(WindowsFileSystemTest, CreatedFileWrittenReadAndFlushed) {
  std::string path = base_ + "CD.ISO";
  ASSERT_EQ(files_.Create(path), FileFault::kNone);
  EXPECT_EQ(files_.Create(path), FileFault::kExists);
  OpenResult opened = files_.Open(path, FileAccess::kReadWrite);
  ASSERT_EQ(opened.fault, FileFault::kNone);
  // Shared with everyone: a second open for reading and writing succeeds.
  OpenResult again = files_.Open(path, FileAccess::kReadWrite);
  ASSERT_EQ(again.fault, FileFault::kNone);
  EXPECT_EQ(again.file.Close(), FileFault::kNone);

  const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  // Seeking past the end of the empty file is allowed; the 5 bytes written at 100 then make the
  // size 105.
  EXPECT_EQ(files_.Seek(opened.file, 100), FileFault::kNone);
  TransferResult written = files_.Write(opened.file, bytes, sizeof bytes);
  EXPECT_EQ(written.count, 5u);
  EXPECT_EQ(files_.Flush(opened.file), FileFault::kNone);
  FileInfo info = files_.Info(opened.file);
  EXPECT_TRUE(info.is_regular);
  EXPECT_FALSE(info.is_directory);
  EXPECT_EQ(info.size, 105);

  std::uint8_t read[8] = {};
  // Offsets 102 to 104 are left, holding 3, 4 and 5: a read of 8 delivers 3 bytes, and a short
  // count is no fault.
  EXPECT_EQ(files_.Seek(opened.file, 102), FileFault::kNone);
  TransferResult got = files_.Read(opened.file, read, sizeof read);
  EXPECT_EQ(got.count, 3u);  // to the end of the file
  EXPECT_EQ(got.fault, FileFault::kNone);
  EXPECT_EQ(read[0], 3);
  EXPECT_EQ(opened.file.Close(), FileFault::kNone);

  OpenResult read_only = files_.Open(path, FileAccess::kReadOnly);
  ASSERT_EQ(read_only.fault, FileFault::kNone);
  // FlushFileBuffers needs write access, yet flushing a read-only file must report no fault.
  EXPECT_EQ(files_.Flush(read_only.file), FileFault::kNone);
  EXPECT_EQ(read_only.file.Close(), FileFault::kNone);
  EXPECT_EQ(files_.PathInfo(path).size, 105);
}

// ReadFile and WriteFile at an OVERLAPPED offset: a write behind the end
// leaves zeros in the gap, and a read at or behind the end delivers nothing
// and no fault.
TEST_F(WindowsFileSystemTest, TransfersAtAnOffset) {
  std::string path = base_ + "AT.ISO";
  ASSERT_EQ(files_.Create(path), FileFault::kNone);
  OpenResult opened = files_.Open(path, FileAccess::kReadWrite);
  ASSERT_EQ(opened.fault, FileFault::kNone);
  const std::uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(files_.WriteAt(opened.file, 5, bytes, sizeof bytes).count, 3u);
  EXPECT_EQ(files_.Info(opened.file).size, 8);
  std::uint8_t read[10] = {};
  // Offsets 3 and 4 lie in the gap before the write at 5, hence two zeros ahead of 1, 2, 3.
  TransferResult got = files_.ReadAt(opened.file, 3, read, sizeof read);
  EXPECT_EQ(got.count, 5u);
  EXPECT_EQ(got.fault, FileFault::kNone);
  EXPECT_FALSE(got.offset_refused);
  EXPECT_EQ((std::vector<std::uint8_t>(read, read + 5)), (std::vector<std::uint8_t>{0, 0, 1, 2, 3}));
  // 8 is exactly the end of the file, 100 is well behind it.
  for (std::int64_t behind : {8, 100}) {
    got = files_.ReadAt(opened.file, behind, read, sizeof read);
    EXPECT_EQ(got.count, 0u) << behind;
    EXPECT_EQ(got.fault, FileFault::kNone) << behind;
  }
  EXPECT_EQ(opened.file.Close(), FileFault::kNone);
}

TEST_F(WindowsFileSystemTest, MissingFileFolderAndDirectoryFaults) {
  EXPECT_EQ(files_.Open(base_ + "NONE.ISO", FileAccess::kReadWrite).fault, FileFault::kNotFound);
  // A missing last component and a missing folder on the way are distinct faults.
  EXPECT_EQ(files_.Open(base_ + "NODIR\\X.ISO", FileAccess::kReadWrite).fault, FileFault::kPathNotFound);
  EXPECT_EQ(files_.Create(base_ + "NODIR\\X.ISO"), FileFault::kPathNotFound);
  ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\SUB").c_str(), nullptr));
  // CreateFileW refuses a directory with access denied unless backup semantics are asked for.
  EXPECT_EQ(files_.Open(base_ + "SUB", FileAccess::kReadWrite).fault, FileFault::kAccessDenied);
  EXPECT_TRUE(files_.PathInfo(base_ + "SUB").is_directory);
}

TEST_F(WindowsFileSystemTest, DeviceNamesAreDevicesOfLengthZero) {
  for (const char* name : {"NUL", "nul.iso", "CON", "COM1.ISO", "LPT9", "AUX.X"}) {
    // In every folder the name exists, and names neither a file nor a folder.
    FileInfo named = files_.PathInfo(base_ + name);
    EXPECT_EQ(named.fault, FileFault::kNone) << name;
    EXPECT_FALSE(named.is_regular) << name;
    EXPECT_FALSE(named.is_directory) << name;
    // Opened by its bare name, not below base_ as in the PathInfo call above.
    OpenResult opened = files_.Open(name, FileAccess::kReadWrite);
    ASSERT_EQ(opened.fault, FileFault::kNone) << name;
    FileInfo info = files_.Info(opened.file);
    EXPECT_EQ(info.fault, FileFault::kNone) << name;
    EXPECT_FALSE(info.is_regular) << name;
    EXPECT_FALSE(info.is_directory) << name;
    EXPECT_EQ(info.size, 0) << name;
    EXPECT_EQ(opened.file.Close(), FileFault::kNone);
  }
  EXPECT_EQ(files_.ListDirectory(base_).value().size(), 0u);  // nothing was created
}

TEST_F(WindowsFileSystemTest, NameOutsideAsciiGoesToTheWideApi) {
  std::string name = "\xC3\xA9t\xC3\xA9.iso";  // été.iso
  ASSERT_EQ(files_.Create(base_ + name), FileFault::kNone);
  std::vector<DirectoryEntry> entries = files_.ListDirectory(base_).value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, name);
  EXPECT_FALSE(entries[0].is_directory);
  // Asks Win32 directly for U+00E9: had the UTF-8 bytes been taken as code page characters, the
  // round trip above could still pass, but this name would not exist.
  EXPECT_EQ(GetFileAttributesW((folder_ + L"\\\u00E9t\u00E9.iso").c_str()) != INVALID_FILE_ATTRIBUTES, true);
}

TEST_F(WindowsFileSystemTest, DrivesThatExistHaveACurrentDirectory) {
  std::string current = files_.CurrentDirectory();
  // Guards the indexing below; the shortest form is a drive's root, such as C:\.
  ASSERT_GE(current.size(), 3u);
  EXPECT_EQ(current[1], ':');
  std::optional<std::string> own = files_.DriveDirectory(current[0]);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(*own, current);  // the current drive's directory is the current directory
  // Some letter names no drive (wine has C: and Z:, Windows rarely all 26).
  int missing = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> directory = files_.DriveDirectory(letter);
    if (!directory) {
      ++missing;
      continue;
    }
    EXPECT_EQ((*directory)[0], letter);
    EXPECT_EQ(directory->substr(1, 2), ":\\");
  }
  // Makes sure that the branch for a drive that does not exist was taken at least once.
  EXPECT_GT(missing, 0);
}

}  // namespace
}  // namespace telvaro::testing
