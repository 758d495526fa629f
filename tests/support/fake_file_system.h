// An in-memory file system for tests: files and folders in a map, every
// call countable, any call made to fail with a chosen fault or a short count.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/break_flag.h"
#include "image/file_system.h"

namespace telvaro {

// Faults print as their numbers in test messages.
inline std::ostream& operator<<(std::ostream& os, FileFault fault) { return os << static_cast<int>(fault); }

}  // namespace telvaro

namespace telvaro::testing {

class FakeFileSystem final : public FileSystem {
 public:
  enum class Call { kOpen, kCreate, kInfo, kSeek, kRead, kWrite, kFlush, kClose, kPathInfo, kListDirectory };

  struct File {
    std::vector<std::uint8_t> data;
    bool character_device = false;
    bool readable = true;  // false: a read-write or read-only open is refused (kAccessDenied)
    bool writable = true;  // false: a read-write or write-only open is refused (kAccessDenied)
    // Bytes that cannot be read, or written, as a bad stretch of a medium:
    // a transfer that reaches one of them moves the bytes before it (for a
    // read, only down to a multiple of granule from the file's start; 0:
    // none) and then fails with the fault. For writes kNone is a full
    // medium: the write stores the bytes before and reports no error.
    struct BadBytes {
      std::int64_t offset;
      std::int64_t length;
      FileFault fault = FileFault::kDeviceError;
      std::int64_t granule = 1;
    };
    std::vector<BadBytes> unreadable;
    std::vector<BadBytes> unwritable;
  };

  struct WriteRecord {
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  struct ReadRecord {
    std::int64_t offset;
    std::size_t asked;
  };

  FakeFileSystem();

  // Paths are absolute, or relative to the current directory.
  void AddFolder(const std::string& path);
  // A folder that may be searched but not read: its entries open, its
  // listing fails.
  void MakeUnlistable(const std::string& path) { unlistable_.insert(Absolute(path)); }
  File& AddFile(const std::string& path, std::vector<std::uint8_t> data = {});
  File* Find(const std::string& path);
  bool Exists(const std::string& path) const;
  // The names in a folder, in byte order; not counted as a call.
  std::vector<std::string> Names(const std::string& folder) const;

  // The (skip + 1)-th next call of that kind fails with the fault.
  void Fail(Call call, FileFault fault, int skip = 0);
  // The (skip + 1)-th next write stores only count bytes (and reports no error).
  void ShortWrite(std::size_t count, int skip = 0);

  // The current directory for relative names; "/fake" by default.
  void SetCurrentDirectory(std::string directory) { current_directory_ = std::move(directory); }
  // The answer to DriveDirectory for a letter (upper case); no drives by default.
  void SetDriveDirectory(char letter, std::string directory) { drives_[letter] = std::move(directory); }
  // The action runs at the n-th next call of that kind, before the call
  // does its work: another process at work on the same files.
  void During(Call call, int n, std::function<void(FakeFileSystem&)> action);
  // The break flag notes a break of that kind during the n-th next call of
  // that kind, as if the break key was pressed while it ran.
  void BreakDuring(Call call, int n, BreakKind kind = BreakKind::kBreakKey);

  int Calls(Call call) const;
  const std::vector<WriteRecord>& writes() const { return writes_; }
  // Every read that reached a file, with the bytes it asked for.
  const std::vector<ReadRecord>& reads() const { return reads_; }
  int open_handles() const { return static_cast<int>(handles_.size()); }

  OpenResult Open(const std::string& path, FileAccess access) override;
  FileFault Create(const std::string& path) override;
  FileInfo PathInfo(const std::string& path) override;
  std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) override;
  std::string CurrentDirectory() override { return current_directory_; }
  std::optional<std::string> DriveDirectory(char letter) override;
  FileInfo Info(const OpenFile& file) override;
  FileFault Seek(const OpenFile& file, std::int64_t offset) override;
  TransferResult Read(const OpenFile& file, void* buffer, std::size_t size) override;
  TransferResult Write(const OpenFile& file, const void* bytes, std::size_t size) override;
  FileFault Flush(const OpenFile& file) override;

 protected:
  FileFault Close(const OpenFile& file) override;

 private:
  struct Handle {
    std::string path;
    FileAccess access;
    std::int64_t offset = 0;
  };
  struct Fault {
    Call call;
    int skip;
    FileFault fault;
    std::optional<std::size_t> short_count;
  };

  std::string Absolute(const std::string& path) const;
  // The open file's entry; nothing for a file this one did not open or has closed.
  Handle* HandleOf(const OpenFile& file);
  FileInfo InfoOf(const std::string& path) const;
  // The entries of a folder, given as an absolute path: its files, then its
  // folders, each in byte order.
  std::vector<DirectoryEntry> EntriesOf(const std::string& full) const;
  // How much of a transfer of size bytes at offset gets through before a
  // bad byte, and the fault; nothing when none is reached.
  static std::optional<TransferResult> BadStretch(const std::vector<File::BadBytes>& bad, std::int64_t offset,
                                                  std::size_t size);
  // The injected fault due for this call, if any.
  std::optional<Fault> TakeFault(Call call);

  std::map<std::string, File> files_;
  std::set<std::string> folders_;
  std::set<std::string> unlistable_;
  std::map<std::intptr_t, Handle> handles_;
  std::intptr_t next_handle_ = 3;
  std::vector<Fault> faults_;
  struct Action {
    Call call;
    int calls_left;
    std::function<void(FakeFileSystem&)> action;
  };
  std::vector<Action> actions_;
  std::map<Call, int> calls_;
  std::vector<WriteRecord> writes_;
  std::vector<ReadRecord> reads_;
  std::string current_directory_ = "/fake";
  std::map<char, std::string> drives_;
};

}  // namespace telvaro::testing
