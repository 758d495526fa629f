// SPDX-License-Identifier: MIT
#include "platform/posix/errno_faults.h"

#include <cerrno>
#include <utility>

namespace telvaro {

namespace {

using enum FileFault;

// Several numbers may share a fault, but each number has one row, so the order of rows does not
// affect the result.
const std::pair<int, FileFault> kFaults[] = {
    {ENOENT, kNotFound},          {ENOTDIR, kPathNotFound}, {EEXIST, kExists},
    {EACCES, kAccessDenied},      {EPERM, kAccessDenied},   {EBUSY, kSharingViolation},
    {ETXTBSY, kSharingViolation}, {EROFS, kWriteProtected}, {ENXIO, kNoDevice},
    {ENODEV, kNoDevice},          {ENOMEDIUM, kNotReady},   {EMEDIUMTYPE, kUnknownMedium},
    {EIO, kDeviceError},          {ENOSPC, kDiskFull},      {EDQUOT, kDiskFull},
    {EFBIG, kDiskFull},  // past the file-size limit (ulimit -f)
    {ENAMETOOLONG, kBadName},
    // EISDIR, EMFILE, ENFILE, EBADF, EINVAL, ...: kOther
};

}  // namespace

FileFault FaultOfErrno(int error) {
  // Zero has no row in the table; without this test success would come back as kOther.
  if (error == 0) return kNone;
  for (const auto& [number, fault] : kFaults)
    if (number == error) return fault;
  // ENOTEMPTY ends here, which is why Remove swaps EEXIST for it: EEXIST would give kExists.
  return kOther;
}

}  // namespace telvaro
