// SPDX-License-Identifier: MIT
#include "platform/windows/win32_faults.h"

#include <windows.h>

#include <utility>

namespace telvaro {

namespace {

using enum FileFault;

// Sorts Win32 error codes into the program's faults by a linear search of this table, which the
// function below runs from the top and leaves at the first match. Several codes may share one
// fault, as both disk-full codes do, so a fault does not lead back to one code.
const std::pair<DWORD, FileFault> kFaults[] = {
    {ERROR_FILE_NOT_FOUND, kNotFound},
    {ERROR_PATH_NOT_FOUND, kPathNotFound},
    {ERROR_FILE_EXISTS, kExists},
    {ERROR_ALREADY_EXISTS, kExists},
    {ERROR_ACCESS_DENIED, kAccessDenied},
    {ERROR_SHARING_VIOLATION, kSharingViolation},
    {ERROR_LOCK_VIOLATION, kSharingViolation},
    {ERROR_WRITE_PROTECT, kWriteProtected},
    {ERROR_INVALID_DRIVE, kNoDevice},
    {ERROR_DEV_NOT_EXIST, kNoDevice},
    {ERROR_BAD_NETPATH, kNoDevice},
    {ERROR_NOT_READY, kNotReady},
    {ERROR_UNRECOGNIZED_MEDIA, kUnknownMedium},
    {ERROR_WRITE_FAULT, kWriteFault},
    {ERROR_CRC, kDeviceError},
    {ERROR_SEEK, kDeviceError},
    {ERROR_SECTOR_NOT_FOUND, kDeviceError},
    {ERROR_READ_FAULT, kDeviceError},
    {ERROR_GEN_FAILURE, kDeviceError},
    {ERROR_DISK_FULL, kDiskFull},
    {ERROR_HANDLE_DISK_FULL, kDiskFull},
    {ERROR_FILENAME_EXCED_RANGE, kBadName},
    {ERROR_INVALID_NAME, kBadName},
    // ERROR_TOO_MANY_OPEN_FILES, ERROR_INVALID_HANDLE, ...: kOther
};

}  // namespace

FileFault FaultOfWin32Error(std::uint32_t error) {
  // ERROR_SUCCESS has no row in the table, so without this test it would run through the search
  // and come back as kOther.
  if (error == ERROR_SUCCESS) return kNone;
  for (const auto& [code, fault] : kFaults)
    if (code == error) return fault;
  return kOther;
}

}  // namespace telvaro
