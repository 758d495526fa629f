// How the host's errno values map onto the error numbers of the image
// file operations.
#pragma once

#include "report/raised_error.h"

namespace telvaro {

enum class FileCall { kOpen, kCreate, kSeek, kRead, kWrite, kFlush, kClose };

ErrorNumber ErrorForErrno(int error, FileCall call);

// An open refused for the access asked (which the open retries with less
// access), and among those a sharing or lock violation.
bool IsAccessRefusal(int error);
bool IsSharingViolation(int error);

}  // namespace telvaro
