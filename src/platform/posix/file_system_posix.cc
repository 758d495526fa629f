// SPDX-License-Identifier: MIT
// The POSIX file system behind the FileSystem interface: the image's calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/posix/errno_faults.h"
#include "platform/posix/file_system_posix.h"
#include "platform/posix/stat_info.h"

namespace telvaro {

namespace {

// The file's descriptor; -1, which every call refuses, for a file that is
// not open.
int DescriptorOf(const OpenFile& file) { return file.is_open() ? static_cast<int>(file.native()) : -1; }

// Repeats a read or write until all bytes are moved, the file ends (a
// transfer of 0) or the call fails.
template <typename Transfer>
TransferResult TransferAll(std::size_t size, Transfer transfer) {
  TransferResult result;
  while (result.count < size) {
    ssize_t n = transfer(result.count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.fault = FaultOfErrno(errno);
      // Only a transfer at an offset fails so: the file has no offsets.
      result.offset_refused = errno == ESPIPE;
      break;
    }
    if (n == 0) break;
    result.count += static_cast<std::size_t>(n);
  }
  return result;
}

}  // namespace

OpenResult PosixFileSystem::Open(const std::string& path, FileAccess access) {
  int mode = access == FileAccess::kReadWrite ? O_RDWR : access == FileAccess::kWriteOnly ? O_WRONLY : O_RDONLY;
  // O_NONBLOCK keeps the open of a FIFO or a serial line from waiting for
  // a peer; it is cleared again at once. It is the one file status flag
  // the open sets, and F_SETFL ignores the access mode, so one call clears
  // it with nothing to read first.
  int fd = open(path.c_str(), mode | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {OpenFile(), FaultOfErrno(errno)};
  fcntl(fd, F_SETFL, mode);
  return {OpenFile(*this, fd), FileFault::kNone};
}

FileFault PosixFileSystem::Create(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return FaultOfErrno(errno);
  return close(fd) == 0 ? FileFault::kNone : FaultOfErrno(errno);
}

FileInfo PosixFileSystem::PathInfo(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? FromStat(st) : FaultInfo(errno);
}

std::optional<std::vector<DirectoryEntry>> PosixFileSystem::ListDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  while (dirent* entry = readdir(dir)) {
    DirectoryEntry listed{entry->d_name, entry->d_type == DT_DIR};
    if (listed.name == "." || listed.name == "..") continue;
    // A link, or a file system that does not tell the type: ask the entry
    // itself, following a link as opening the path would.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      listed.is_directory = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(listed));
  }
  closedir(dir);
  return entries;
}

std::string PosixFileSystem::CurrentDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) return buffer;
  return "/";
}

FileInfo PosixFileSystem::Info(const OpenFile& file) {
#if defined(STATX_TYPE)
  // statx asks for the fields needed alone; fstat asks for the time stamps
  // too. Linux keeps a file's times fine-grained once they were asked for,
  // so the patch's next write took a new time stamp and its fsync committed
  // the inode as well: 30 to 40 us more a patch where measured. A system
  // that refuses statx (a sandbox's filter) gets the fstat.
  struct statx sx {};
  if (statx(DescriptorOf(file), "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_INO | STATX_NLINK, &sx) == 0)
    return FromStatx(sx);
  if (errno != ENOSYS && errno != EPERM) return FaultInfo(errno);
#endif
  struct stat st {};
  return fstat(DescriptorOf(file), &st) == 0 ? FromStat(st) : FaultInfo(errno);
}

FileFault PosixFileSystem::Seek(const OpenFile& file, std::int64_t offset) {
  return lseek(DescriptorOf(file), static_cast<off_t>(offset), SEEK_SET) < 0 ? FaultOfErrno(errno) : FileFault::kNone;
}

TransferResult PosixFileSystem::Read(const OpenFile& file, void* buffer, std::size_t size) {
  const int fd = DescriptorOf(file);
  auto* at = static_cast<char*>(buffer);
  return TransferAll(size, [&](std::size_t done) { return read(fd, at + done, size - done); });
}

TransferResult PosixFileSystem::Write(const OpenFile& file, const void* bytes, std::size_t size) {
  const int fd = DescriptorOf(file);
  const auto* at = static_cast<const char*>(bytes);
  return TransferAll(size, [&](std::size_t done) { return write(fd, at + done, size - done); });
}

TransferResult PosixFileSystem::ReadAt(const OpenFile& file, std::int64_t offset, void* buffer, std::size_t size) {
  const int fd = DescriptorOf(file);
  auto* at = static_cast<char*>(buffer);
  return TransferAll(size, [&](std::size_t done) {
    return pread(fd, at + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
  });
}

TransferResult PosixFileSystem::WriteAt(const OpenFile& file, std::int64_t offset, const void* bytes,
                                        std::size_t size) {
  const int fd = DescriptorOf(file);
  const auto* at = static_cast<const char*>(bytes);
  return TransferAll(size, [&](std::size_t done) {
    return pwrite(fd, at + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
  });
}

FileFault PosixFileSystem::Flush(const OpenFile& file) {
  if (fsync(DescriptorOf(file)) == 0) return FileFault::kNone;
  // Devices and pipes have nothing to hand to storage.
  return errno == EINVAL || errno == EROFS ? FileFault::kNone : FaultOfErrno(errno);
}

FileFault PosixFileSystem::Close(const OpenFile& file) {
  return close(DescriptorOf(file)) == 0 ? FileFault::kNone : FaultOfErrno(errno);
}

}  // namespace telvaro
