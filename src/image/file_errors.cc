// SPDX-License-Identifier: MIT
#include "image/file_errors.h"

#include <initializer_list>

#include "core/error_numbers.h"

namespace telvaro {

namespace {

struct Mapping {
  FileFault fault;
  std::initializer_list<FileCall> calls;  // empty: every call
  ErrorNumber number;
};

using enum FileCall;
using enum FileFault;

// The first row whose fault and call match decides; anything else is 75
// (access refused, a creation refused for another reason than a full
// directory, too many open files, a read through write-only access, ...).
const Mapping kMappings[] = {
    {kDeviceError, {}, error::kDeviceIoError},
    {kWriteFault, {}, error::kDeviceFault},
    {kNotReady, {}, error::kDiskNotReady},
    {kUnknownMedium, {}, error::kDiskMediaError},
    {kDiskFull, {kWrite, kFlush}, error::kDiskFull},
    {kDiskFull, {kCreate}, error::kTooManyFiles},
    {kNotFound, {kCreate}, error::kFileNotFound},
    {kNotFound, {kOpen}, error::kPathNotFound},
    {kPathNotFound, {kOpen, kCreate}, error::kPathNotFound},
    {kWriteProtected, {kOpen, kRead, kWrite, kFlush, kClose}, error::kPermissionDenied},
    {kSharingViolation, {kOpen, kRead, kWrite, kFlush, kClose}, error::kPermissionDenied},
    {kNoDevice, {kOpen, kRead, kWrite, kFlush, kClose}, error::kDeviceUnavailable},
    {kBadName, {kOpen, kCreate}, error::kBadFileName},
};

}  // namespace

ErrorNumber ErrorForFault(FileFault fault, FileCall call) {
  // A refused move to a position is a bad record number, whatever the reason.
  if (call == kSeek) return error::kBadRecordNumber;
  for (const Mapping& m : kMappings) {
    if (m.fault != fault) continue;
    if (m.calls.size() == 0) return m.number;
    for (FileCall c : m.calls)
      if (c == call) return m.number;
  }
  return error::kPathFileAccessError;
}

}  // namespace telvaro
