// SPDX-License-Identifier: MIT
// The file system of this machine, through POSIX calls: the image's.
#pragma once

#include "image/file_system.h"

namespace telvaro {

// A virtual base, so that prepare-iso's PosixWorkFileSystem is one file
// system with the calls of both.
class PosixFileSystem : public virtual FileSystem {
 public:
  OpenResult Open(const std::string& path, FileAccess access) override;
  FileFault Create(const std::string& path) override;
  FileInfo PathInfo(const std::string& path) override;
  // An empty optional differs from an empty vector, so a caller can tell a missing listing from
  // one without entries.
  std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) override;
  std::string CurrentDirectory() override;
  // No drives here: every drive letter names a drive that does not exist.
  std::optional<std::string> DriveDirectory(char) override { return std::nullopt; }
  FileInfo Info(const OpenFile& file) override;
  FileFault Seek(const OpenFile& file, std::int64_t offset) override;
  TransferResult Read(const OpenFile& file, void* buffer, std::size_t size) override;
  TransferResult Write(const OpenFile& file, const void* bytes, std::size_t size) override;
  FileFault Flush(const OpenFile& file) override;

 protected:
  // Protected in a final class, so code holding a PosixFileSystem cannot call this directly;
  // closing is left to the base class.
  FileFault Close(const OpenFile& file) override;
};

}  // namespace telvaro
