// The operating system's file calls, behind one interface so that tests can
// stand in for them and make any call fail. Every call reports failure as
// a FileFault, the platform's own error code already sorted into the
// conditions that the image operations tell apart; none raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telvaro {

enum class FileAccess { kReadWrite, kWriteOnly, kReadOnly };

enum class FileFault {
  kNone,
  kNotFound,          // no file of that name
  kPathNotFound,      // a directory on the path does not exist
  kExists,            // a creation found the name taken
  kAccessDenied,      // the access asked for is refused
  kSharingViolation,  // another user holds the file (sharing or lock violation)
  kWriteProtected,    // the medium is write-protected or mounted read-only
  kNoDevice,          // the drive or unit does not exist
  kNotReady,          // no medium in the drive
  kUnknownMedium,     // the drive does not recognise the medium's format
  kWriteFault,        // the device reports a write fault
  kDeviceError,       // any other failure of the storage device
  kDiskFull,          // no room on the medium (or past the file-size limit)
  kBadName,           // the name is longer than the file system takes
  kOther,             // any other refusal
};

struct OpenResult {
  int handle = -1;
  FileFault fault = FileFault::kNone;  // when handle < 0
};

struct FileInfo {
  std::int64_t size = 0;
  bool is_directory = false;
  bool is_regular = false;
  bool is_character_device = false;
  FileFault fault = FileFault::kNone;
};

// One name in a directory.
struct DirectoryEntry {
  std::string name;
  bool is_directory = false;  // a folder, or a link to one
};

struct TransferResult {
  std::size_t count = 0;                // bytes transferred
  FileFault fault = FileFault::kNone;  // when the call failed
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file without creating it, without locks, denying
  // nobody any access.
  virtual OpenResult Open(const std::string& path, FileAccess access) = 0;
  // Creates an empty file that does not exist yet and closes it again.
  virtual FileFault Create(const std::string& path) = 0;
  // What a path names (the entry behind a link); kNotFound when nothing.
  virtual FileInfo PathInfo(const std::string& path) = 0;
  // The entries of a directory, "." and ".." left out, each telling whether
  // it is a folder; nothing when the directory cannot be read.
  virtual std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) = 0;
  // The absolute path of the current directory.
  virtual std::string CurrentDirectory() = 0;
  // The current directory of a drive ("D:\\GAMES" for the letter 'D'), for a
  // name that starts with a drive letter; nothing when there is no such
  // drive or this system has no drives.
  virtual std::optional<std::string> DriveDirectory(char letter) = 0;

  virtual FileInfo Info(int handle) = 0;
  virtual FileFault Seek(int handle, std::int64_t offset) = 0;
  virtual TransferResult Read(int handle, void* buffer, std::size_t size) = 0;
  virtual TransferResult Write(int handle, const void* bytes, std::size_t size) = 0;
  // Hands what was written to the storage device.
  virtual FileFault Flush(int handle) = 0;
  // Releases the handle, also when it reports a failure.
  virtual FileFault Close(int handle) = 0;
};

}  // namespace telvaro
