// SPDX-License-Identifier: MIT
// The file system of Windows, through the wide Win32 calls: names are
// UTF-8 in the program and UTF-16 at the API.
#pragma once

#include "image/file_system.h"

namespace telvaro {

class WindowsFileSystem final : public FileSystem {
 public:
  OpenResult Open(const std::string& path, FileAccess access) override;
  FileFault Create(const std::string& path) override;
  FileInfo PathInfo(const std::string& path) override;
  std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) override;
  std::string CurrentDirectory() override;
  std::optional<std::string> DriveDirectory(char letter) override;
  // An open file's native value is its HANDLE; its tag keeps the access it
  // was opened with and whether it is a reserved device name, opened as
  // the null device.
  FileInfo Info(const OpenFile& file) override;
  FileFault Seek(const OpenFile& file, std::int64_t offset) override;
  TransferResult Read(const OpenFile& file, void* buffer, std::size_t size) override;
  TransferResult Write(const OpenFile& file, const void* bytes, std::size_t size) override;
  TransferResult ReadAt(const OpenFile& file, std::int64_t offset, void* buffer, std::size_t size) override;
  TransferResult WriteAt(const OpenFile& file, std::int64_t offset, const void* bytes, std::size_t size) override;
  FileFault Flush(const OpenFile& file) override;

 protected:
  FileFault Close(const OpenFile& file) override;
};

}  // namespace telvaro
