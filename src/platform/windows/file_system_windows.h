// The file system of Windows, through the wide Win32 calls: names are
// UTF-8 in the program and UTF-16 at the API.
#pragma once

#include <windows.h>

#include <map>

#include "image/file_system.h"

namespace telvaro {

class WindowsFileSystem final : public FileSystem {
 public:
  WindowsFileSystem() = default;
  ~WindowsFileSystem() override;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  OpenResult Open(const std::string& path, FileAccess access) override;
  FileFault Create(const std::string& path) override;
  FileInfo PathInfo(const std::string& path) override;
  std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) override;
  std::string CurrentDirectory() override;
  std::optional<std::string> DriveDirectory(char letter) override;
  FileInfo Info(int handle) override;
  FileFault Seek(int handle, std::int64_t offset) override;
  TransferResult Read(int handle, void* buffer, std::size_t size) override;
  TransferResult Write(int handle, const void* bytes, std::size_t size) override;
  FileFault Flush(int handle) override;
  FileFault Close(int handle) override;

 private:
  struct OpenFile {
    HANDLE handle;
    FileAccess access;
    bool device;  // a reserved device name, opened as the null device
  };
  OpenFile* Find(int handle);

  std::map<int, OpenFile> files_;
  int next_handle_ = 3;
};

}  // namespace telvaro
