// SPDX-License-Identifier: MIT
// The operating system's file calls, behind one interface so that tests can
// stand in for them and make any call fail. Every call reports failure as
// a FileFault, the platform's own error code already sorted into the
// conditions that the image operations tell apart; none raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

class FileSystem;

// An open file of a FileSystem: it moves, never copies, and closes itself
// through its file system when it goes (a fault of that close goes
// unheard); Close closes it earlier and tells the close's fault. The file
// system outlives the files it opened.
class OpenFile {
 public:
  OpenFile() = default;
  // For a FileSystem's Open: the system's own handle of the file (a
  // descriptor, a HANDLE, a key of its own) and a word the file system
  // keeps beside it.
  OpenFile(FileSystem& file_system, std::intptr_t native, std::uint32_t tag = 0)
      : file_system_(&file_system), native_(native), tag_(tag) {}
  OpenFile(OpenFile&& other) noexcept
      : file_system_(std::exchange(other.file_system_, nullptr)), native_(other.native_), tag_(other.tag_) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  ~OpenFile() { Close(); }

  bool is_open() const { return file_system_ != nullptr; }
  std::intptr_t native() const { return native_; }
  std::uint32_t tag() const { return tag_; }

  // Closes the file; it counts as closed also when the close reports a
  // fault. kNone when it is not open.
  FileFault Close();

 private:
  FileSystem* file_system_ = nullptr;
  std::intptr_t native_ = -1;
  std::uint32_t tag_ = 0;
};

struct OpenResult {
  OpenFile file;
  FileFault fault = FileFault::kNone;  // when the file is not open
};

struct FileInfo {
  std::int64_t size = 0;
  bool is_directory = false;
  bool is_regular = false;
  bool is_link = false;  // a symbolic link (only where the call describes the link itself)
  // The file's identity where the system tells it (0 where not): two names
  // of one file have the same device and inode, and links counts its names.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
  FileFault fault = FileFault::kNone;
};

// One name in a directory.
struct DirectoryEntry {
  std::string name;
  bool is_directory = false;  // a folder, or a link to one
};

struct TransferResult {
  std::size_t count = 0;               // bytes transferred
  FileFault fault = FileFault::kNone;  // when the call failed
  // A transfer at an offset that the file system refused (a pipe has no
  // offsets): nothing was moved, and fault is the refusal's.
  bool offset_refused = false;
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

  // The calls on a file this file system opened.
  virtual FileInfo Info(const OpenFile& file) = 0;
  virtual FileFault Seek(const OpenFile& file, std::int64_t offset) = 0;
  virtual TransferResult Read(const OpenFile& file, void* buffer, std::size_t size) = 0;
  virtual TransferResult Write(const OpenFile& file, const void* bytes, std::size_t size) = 0;
  // Read and Write at an offset from the file's start, in one call where
  // the system has one (pread, ReadFile at an OVERLAPPED offset): a run of
  // transfers at scattered offsets needs no moves between them. Where the
  // file's own position stands after one is not told.
  virtual TransferResult ReadAt(const OpenFile& file, std::int64_t offset, void* buffer, std::size_t size) = 0;
  virtual TransferResult WriteAt(const OpenFile& file, std::int64_t offset, const void* bytes, std::size_t size) = 0;
  // Hands what was written to the storage device.
  virtual FileFault Flush(const OpenFile& file) = 0;

 protected:
  friend class OpenFile;
  // Releases the file, also when it reports a failure; once for each file,
  // from OpenFile::Close.
  virtual FileFault Close(const OpenFile& file) = 0;
};

inline FileFault OpenFile::Close() {
  if (!file_system_) return FileFault::kNone;
  FileFault fault = file_system_->Close(*this);
  file_system_ = nullptr;
  return fault;
}

inline OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_system_ = std::exchange(other.file_system_, nullptr);
    native_ = other.native_;
    tag_ = other.tag_;
  }
  return *this;
}

}  // namespace telvaro
