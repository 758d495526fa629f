// The file system of this machine, through POSIX calls.
#pragma once

#include "image/file_system.h"

namespace telvaro {

class PosixFileSystem final : public FileSystem {
 public:
  OpenResult Open(const std::string& path, FileAccess access) override;
  FileFault Create(const std::string& path) override;
  FileInfo PathInfo(const std::string& path) override;
  std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) override;
  std::string CurrentDirectory() override;
  // No drives here: every drive letter names a drive that does not exist.
  std::optional<std::string> DriveDirectory(char) override { return std::nullopt; }
  FileInfo Info(int handle) override;
  FileFault Seek(int handle, std::int64_t offset) override;
  TransferResult Read(int handle, void* buffer, std::size_t size) override;
  TransferResult Write(int handle, const void* bytes, std::size_t size) override;
  FileFault Flush(int handle) override;
  FileFault Close(int handle) override;
};

}  // namespace telvaro
