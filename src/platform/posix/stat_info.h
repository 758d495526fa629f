// SPDX-License-Identifier: MIT
// What stat() tells of a file, as the file system seams describe it, for
// the image's file system and prepare-iso's alike.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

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

#if defined(STATX_TYPE)
inline FileInfo FromStatx(const struct statx& sx) {
  FileInfo info;
  info.size = static_cast<std::int64_t>(sx.stx_size);
  info.is_directory = S_ISDIR(sx.stx_mode);
  info.is_regular = S_ISREG(sx.stx_mode);
  info.is_link = S_ISLNK(sx.stx_mode);
  info.device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  info.inode = static_cast<std::uint64_t>(sx.stx_ino);
  info.links = static_cast<std::uint64_t>(sx.stx_nlink);
  return info;
}
#endif

inline FileInfo FaultInfo(int error) {
  FileInfo info;
  info.fault = FaultOfErrno(error);
  return info;
}

}  // namespace telvaro
