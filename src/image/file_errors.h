// SPDX-License-Identifier: MIT
// The error number that a failed file call raises, by the fault and the
// call: the same fault means different things to different calls (no room
// is a full disk to a write and a full directory to a creation).
#pragma once

#include "core/raised_error.h"
#include "image/file_system.h"

namespace telvaro {

enum class FileCall { kOpen, kCreate, kSeek, kRead, kWrite, kFlush, kClose };

ErrorNumber ErrorForFault(FileFault fault, FileCall call);

// An open refused for the access asked, which the open retries with less
// access; among those, another user holding the file.
inline bool IsAccessRefusal(FileFault fault) {
  return fault == FileFault::kAccessDenied || fault == FileFault::kSharingViolation;
}

}  // namespace telvaro
