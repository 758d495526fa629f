// SPDX-License-Identifier: MIT
// What stat() tells of a file, as the file system seams describe it, for
// the image's file system and prepare-iso's alike.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "image/file_system.h"
#include "platform/posix/errno_faults.h"

namespace telvaro {

inline FileInfo FromStat(const struct stat& st) {
  FileInfo info;
  info.size = st.st_size;
  info.is_directory = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_link = S_ISLNK(st.st_mode);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  return info;
}

inline FileInfo FaultInfo(int error) {
  FileInfo info;
  info.fault = FaultOfErrno(error);
  return info;
}

}  // namespace telvaro
