// SPDX-License-Identifier: MIT
// The POSIX file system behind the WorkFileSystem interface: the calls
// prepare-iso adds to the image's. Apart from the image's, so that telvaro
// links none of them.
#include "platform/posix/work_file_system_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/posix/errno_faults.h"
#include "platform/posix/stat_info.h"
#include "platform/prepare_platform.h"

namespace telvaro {

FileInfo PosixWorkFileSystem::LinkInfo(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? FromStat(st) : FaultInfo(errno);
}

FileFault PosixWorkFileSystem::SetTimes(const std::string& path, std::int64_t seconds) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? FileFault::kNone : FaultOfErrno(errno);
}

std::optional<std::string> PosixWorkFileSystem::RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string full(resolved);
  free(resolved);
  return full;
}

std::optional<std::string> PosixWorkFileSystem::ReadLink(const std::string& path) {
  // readlink cuts a target that does not fit without saying so: a target
  // that fills the buffer is read again into one twice the size.
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

FileFault PosixWorkFileSystem::MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0700) == 0 ? FileFault::kNone : FaultOfErrno(errno);
}

FileFault PosixWorkFileSystem::Remove(const std::string& path) {
  if (unlink(path.c_str()) == 0) return FileFault::kNone;
  const int error = errno;
  // unlink refuses a folder (EISDIR on Linux, EPERM where POSIX leaves the
  // choice open); rmdir takes it when it is empty.
  struct stat st {};
  if ((error == EISDIR || error == EPERM) && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (rmdir(path.c_str()) == 0) return FileFault::kNone;
    // A folder that is not empty is ENOTEMPTY, or EEXIST on some systems:
    // the same refusal either way, no name taken.
    return FaultOfErrno(errno == EEXIST ? ENOTEMPTY : errno);
  }
  return FaultOfErrno(error);
}

FileFault PosixWorkFileSystem::Rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? FileFault::kNone : FaultOfErrno(errno);
}

std::unique_ptr<WorkFileSystem> OpenWorkFileSystem() { return std::make_unique<PosixWorkFileSystem>(); }

}  // namespace telvaro
