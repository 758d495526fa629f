// SPDX-License-Identifier: MIT
// What a Win32 error code ends in: the error number that the failure
// report shows when a file call fails with it. Sharing and lock
// violations, write-protected and full media, drives that are not ready
// and failing devices cannot be made under wine: this is where their
// codes are tested.
#include "platform/windows/win32_faults.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "image/file_errors.h"

namespace telvaro::testing {
namespace {

TEST(Win32Faults, CodeAtACallEndsInItsErrorNumber) {
  using enum FileCall;
  struct Case {
    DWORD code;
    FileCall call;
    ErrorNumber number;
  };
  for (Case c :
       {Case{ERROR_SHARING_VIOLATION, kOpen, 70},
        Case{ERROR_LOCK_VIOLATION, kRead, 70},
        Case{ERROR_LOCK_VIOLATION, kClose, 70},
        Case{ERROR_WRITE_PROTECT, kWrite, 70},
        Case{ERROR_ACCESS_DENIED, kOpen, 75},
        Case{ERROR_ACCESS_DENIED, kCreate, 75},
        Case{ERROR_TOO_MANY_OPEN_FILES, kOpen, 75},
        Case{ERROR_INVALID_HANDLE, kRead, 75},
        Case{ERROR_FILE_NOT_FOUND, kOpen, 76},
        Case{ERROR_PATH_NOT_FOUND, kOpen, 76},
        Case{ERROR_FILE_NOT_FOUND, kCreate, 53},
        Case{ERROR_INVALID_DRIVE, kOpen, 68},
        Case{ERROR_DEV_NOT_EXIST, kRead, 68},
        Case{ERROR_BAD_NETPATH, kOpen, 68},
        Case{ERROR_NOT_READY, kOpen, 71},
        Case{ERROR_UNRECOGNIZED_MEDIA, kRead, 72},
        Case{ERROR_WRITE_FAULT, kWrite, 25},
        Case{ERROR_WRITE_FAULT, kClose, 25},
        Case{ERROR_CRC, kRead, 57},
        Case{ERROR_SECTOR_NOT_FOUND, kRead, 57},
        Case{ERROR_GEN_FAILURE, kWrite, 57},
        Case{ERROR_DISK_FULL, kWrite, 61},
        Case{ERROR_HANDLE_DISK_FULL, kFlush, 61},
        Case{ERROR_DISK_FULL, kCreate, 67},
        Case{ERROR_FILENAME_EXCED_RANGE, kOpen, 64},
        Case{ERROR_INVALID_NAME, kCreate, 64},
        Case{ERROR_SEEK, kSeek, 63}})
    EXPECT_EQ(ErrorForFault(FaultOfWin32Error(c.code), c.call), c.number)
        << "Win32 error " << c.code << " at call " << static_cast<int>(c.call);
}

TEST(Win32Faults, SuccessIsNoFaultAndATakenNameIsKnown) {
  EXPECT_EQ(FaultOfWin32Error(ERROR_SUCCESS), FileFault::kNone);
  // A creation that finds the name taken goes on to open it.
  EXPECT_EQ(FaultOfWin32Error(ERROR_FILE_EXISTS), FileFault::kExists);
  EXPECT_EQ(FaultOfWin32Error(ERROR_ALREADY_EXISTS), FileFault::kExists);
}

}  // namespace
}  // namespace telvaro::testing
