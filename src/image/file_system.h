// The operating system's file calls, behind one interface so that tests can
// stand in for them and make any call fail. Every call reports failure as
// an errno value; none raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace telvaro {

enum class FileAccess { kReadWrite, kWriteOnly, kReadOnly };

struct OpenResult {
  int handle = -1;
  int error = 0;  // errno when handle < 0
};

struct FileInfo {
  std::int64_t size = 0;
  bool is_directory = false;
  bool is_regular = false;
  bool is_character_device = false;
  int error = 0;
};

struct TransferResult {
  std::size_t count = 0;  // bytes transferred
  int error = 0;          // errno when the call failed
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file without creating it, without locks.
  virtual OpenResult Open(const std::string& path, FileAccess access) = 0;
  // Creates an empty file that does not exist yet and closes it again.
  virtual int Create(const std::string& path) = 0;
  // What a path names (the entry behind a link); error ENOENT when nothing.
  virtual FileInfo PathInfo(const std::string& path) = 0;
  // The names in a directory, "." and ".." left out; empty when it cannot be read.
  virtual std::vector<std::string> ListDirectory(const std::string& path) = 0;
  // The absolute path of the current directory.
  virtual std::string CurrentDirectory() = 0;

  virtual FileInfo Info(int handle) = 0;
  virtual int Seek(int handle, std::int64_t offset) = 0;
  virtual TransferResult Read(int handle, void* buffer, std::size_t size) = 0;
  virtual TransferResult Write(int handle, const void* bytes, std::size_t size) = 0;
  // Hands what was written to the storage device.
  virtual int Flush(int handle) = 0;
  // Releases the handle, also when it reports a failure.
  virtual int Close(int handle) = 0;
};

}  // namespace telvaro
