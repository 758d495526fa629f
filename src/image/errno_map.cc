#include "image/errno_map.h"

#include <cerrno>
#include <initializer_list>

#include "report/error_table.h"

namespace telvaro {

namespace {

struct Mapping {
  int error;
  std::initializer_list<FileCall> calls;  // empty: every call
  ErrorNumber number;
};

using enum FileCall;

// The first row whose errno and call match decides; anything else is 75
// (a creation refused for another reason than a full directory among them).
const Mapping kMappings[] = {
    {EIO, {}, error::kDeviceIoError},
    {ENOSPC, {kWrite, kFlush}, error::kDiskFull},
    {EDQUOT, {kWrite, kFlush}, error::kDiskFull},
    {EFBIG, {kWrite}, error::kDiskFull},
    {ENOSPC, {kCreate}, error::kTooManyFiles},
    {EDQUOT, {kCreate}, error::kTooManyFiles},
    {ENOENT, {kCreate}, error::kFileNotFound},
    {ENOENT, {kOpen}, error::kPathNotFound},
    {ENOTDIR, {kOpen}, error::kPathNotFound},
    {EROFS, {kOpen, kRead, kWrite, kFlush, kClose}, error::kPermissionDenied},
    {EBUSY, {kOpen, kRead, kWrite, kFlush, kClose}, error::kPermissionDenied},
    {ETXTBSY, {kOpen, kRead, kWrite, kFlush, kClose}, error::kPermissionDenied},
    {ENXIO, {kOpen, kRead, kWrite, kFlush, kClose}, error::kDeviceUnavailable},
    {ENODEV, {kOpen, kRead, kWrite, kFlush, kClose}, error::kDeviceUnavailable},
    {ENOMEDIUM, {}, error::kDiskNotReady},
    {EMEDIUMTYPE, {}, error::kDiskMediaError},
    {ENAMETOOLONG, {kOpen, kCreate}, error::kBadFileName},
    // EISDIR, EACCES, EPERM, EMFILE, ENFILE, EBADF: 75
};

}  // namespace

ErrorNumber ErrorForErrno(int error, FileCall call) {
  // A refused move to a position is a bad record number, whatever the reason.
  if (call == kSeek) return error::kBadRecordNumber;
  for (const Mapping& m : kMappings) {
    if (m.error != error) continue;
    if (m.calls.size() == 0) return m.number;
    for (FileCall c : m.calls)
      if (c == call) return m.number;
  }
  return error::kPathFileAccessError;
}

bool IsAccessRefusal(int error) {
  return error == EACCES || error == EPERM || IsSharingViolation(error);
}

bool IsSharingViolation(int error) { return error == EBUSY || error == ETXTBSY; }

}  // namespace telvaro
