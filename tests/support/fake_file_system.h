// SPDX-License-Identifier: MIT
// An in-memory file system for tests: files, folders and symbolic links
// by name, every call countable, any call made to fail with a chosen fault
// or a short count. Each file, folder and link has an identity (a device
// and an inode); a file may have several names (hard links), and an open
// file stays the same file when its name is removed or given to another.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "core/break_flag.h"
#include "image/file_system.h"
#include "prepare/work_file_system.h"

namespace telvaro {

// Faults print as their numbers in test messages.
inline std::ostream& operator<<(std::ostream& os, FileFault fault) { return os << static_cast<int>(fault); }

}  // namespace telvaro

namespace telvaro::testing {

class FakeFileSystem final : public WorkFileSystem {
 public:
  enum class Call {
    kOpen,
    kCreate,
    kInfo,
    kSeek,
    kRead,
    kWrite,
    kFlush,
    kClose,
    kPathInfo,
    kListDirectory,
    kLinkInfo,
    kReadLink,
    kMakeDirectory,
    kRemove,
    kRename
  };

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

  // Paths are absolute, or relative to the current directory; ".." goes
  // up by name. The calls of the seam follow symbolic links on the way,
  // and at the end where their real counterparts do. What is added here
  // needs no folder above it; the seam's calls that make a name (Create,
  // MakeDirectory, Rename) need one.
  void AddFolder(const std::string& path);
  // A folder that may be searched but not read: its entries open, its
  // listing fails. The folder is added when it is not there.
  void MakeUnlistable(const std::string& path);
  // A file of that name, with the data; a file already there keeps its
  // identity, its other names and its settings.
  File& AddFile(const std::string& path, std::vector<std::uint8_t> data = {});
  // A symbolic link to target, which need not exist; read relative to the
  // link's folder unless it starts with a slash.
  void AddLink(const std::string& path, std::string target);
  // Another name of an existing file (a hard link; an empty file is added
  // first when there is none): one file with one identity, its names counted.
  File& AddHardLink(const std::string& existing, const std::string& path);
  // The device of what the path names (a last link not followed); what is
  // made in a folder takes the folder's device. All is on device 1 at first.
  void SetDevice(const std::string& path, std::uint64_t device);

  // None of these counts as a call.
  // The file the path leads to, links followed; nothing for a folder.
  File* Find(const std::string& path);
  // Whether the name is taken, by a file, a folder or a link (the last
  // link not followed).
  bool Exists(const std::string& path) const;
  // The names in a folder, in byte order.
  std::vector<std::string> Names(const std::string& folder) const;
  // What PathInfo (follow_links) or LinkInfo would tell.
  FileInfo Peek(const std::string& path, bool follow_links = true) const;
  // A link's target; nothing when the path names no link.
  std::optional<std::string> LinkTarget(const std::string& path) const;

  // The (skip + 1)-th next call of that kind fails with the fault. A
  // transfer at an offset (ReadAt, WriteAt) that does not start where the
  // file's last transfer or move ended makes a move first, counted and
  // failed as a Seek (a failure there refuses the offset): so a test can
  // refuse the offset of any transfer that does not follow the one before.
  // After a failed call no transfer follows: the next one moves.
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
  TransferResult ReadAt(const OpenFile& file, std::int64_t offset, void* buffer, std::size_t size) override;
  TransferResult WriteAt(const OpenFile& file, std::int64_t offset, const void* bytes, std::size_t size) override;
  FileFault Flush(const OpenFile& file) override;

  FileInfo LinkInfo(const std::string& path) override;
  std::optional<std::string> ReadLink(const std::string& path) override;
  std::optional<std::string> RealPath(const std::string& path) override;
  FileFault SetTimes(const std::string& path, std::int64_t seconds) override;
  // The times SetTimes gave, by the path as it was given.
  const std::map<std::string, std::int64_t>& times_set() const { return times_set_; }
  FileFault MakeDirectory(const std::string& path) override;
  FileFault Remove(const std::string& path) override;
  FileFault Rename(const std::string& from, const std::string& to) override;

 protected:
  FileFault Close(const OpenFile& file) override;

 private:
  enum class Kind { kFile, kFolder, kLink };
  // What a name leads to; the names of one file share its node.
  struct Node {
    Kind kind = Kind::kFile;
    File file;           // a file's bytes and behaviour
    std::string target;  // a link's target
    bool unlistable = false;
    std::uint64_t device = 1;
    std::uint64_t inode = 0;
    int names = 0;
  };
  struct Handle {
    std::uint64_t node;
    FileAccess access;
    std::int64_t offset = 0;
    // Where a transfer at an offset follows without a move: where the last
    // transfer or move ended, -1 after a failed one.
    std::int64_t follows_at = 0;
  };
  struct Fault {
    Call call;
    int skip;
    FileFault fault;
    std::optional<std::size_t> short_count;
  };

  std::string Absolute(const std::string& path) const;
  // The absolute name the path leads to, the links on the way followed,
  // and the last one too when follow_last; nothing after too many links.
  std::optional<std::string> Resolve(const std::string& path, bool follow_last) const;
  // The node of a resolved name; nullptr when the name is free.
  Node* NodeAt(const std::string& full);
  const Node* NodeAt(const std::string& full) const;
  // Why a name cannot be made or found in its folder: kNotFound when the
  // folder is missing, kPathNotFound when a file stands in its place.
  FileFault ParentFault(const std::string& full) const;
  // A new node bound to the free name full, on its folder's device.
  Node& Bind(const std::string& full, Kind kind);
  // Takes the name away; a node left with no name goes once no file is
  // open on it.
  void Unbind(const std::string& full);
  void DropIfUnused(std::uint64_t inode);
  // What a call of the seam on a resolved name, or on nothing, tells.
  FileInfo Describe(const std::string& full, const Node& node) const;
  FileInfo Describe(const std::optional<std::string>& full) const;
  // The open file's entry; nothing for a file this one did not open or has closed.
  Handle* HandleOf(const OpenFile& file);
  // The names directly in a folder, given as an absolute name, in byte order.
  std::vector<std::string> ChildrenOf(const std::string& full) const;
  // The entries of a folder, given as an absolute path: its files, then its
  // folders, each in byte order.
  std::vector<DirectoryEntry> EntriesOf(const std::string& full) const;
  // How much of a transfer of size bytes at offset gets through before a
  // bad byte, and the fault; nothing when none is reached.
  static std::optional<TransferResult> BadStretch(const std::vector<File::BadBytes>& bad, std::int64_t offset,
                                                  std::size_t size);
  // The injected fault due for this call, if any.
  std::optional<Fault> TakeFault(Call call);
  // Read and Write at the file's own offset, before the handle notes
  // whether a transfer at an offset follows.
  TransferResult ReadHere(const OpenFile& open, void* buffer, std::size_t size);
  TransferResult WriteHere(const OpenFile& open, const void* bytes, std::size_t size);
  // The move a transfer at an offset makes first when it does not follow
  // the last one; the refusal when the move fails.
  std::optional<TransferResult> MoveBefore(const OpenFile& file, std::int64_t offset);

  std::map<std::string, std::uint64_t> names_;  // every absolute name, to its node's inode
  std::map<std::uint64_t, Node> nodes_;
  std::uint64_t next_inode_ = 1;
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
  std::map<std::string, std::int64_t> times_set_;
  std::map<char, std::string> drives_;
};

}  // namespace telvaro::testing
