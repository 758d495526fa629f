// SPDX-License-Identifier: MIT
#include "report/error_table.h"

#include <array>
#include <utility>

namespace telvaro {

namespace {

// Pairs error numbers with fixed texts, which the lookup below scans from the top until a number
// matches. The stated size must follow the rows: too small does not compile, too large adds rows
// with an empty text.
constexpr std::array<std::pair<ErrorNumber, std::string_view>, 16> kErrorTable{{
    {error::kOverflow, "Overflow"},
    {error::kDeviceFault, "Device fault"},
    {error::kBadFileNameOrNumber, "Bad file name or number"},
    {error::kFileNotFound, "File not found"},
    {error::kBadFileMode, "Bad file mode"},
    {error::kDeviceIoError, "Device I/O error"},
    {error::kDiskFull, "Disk full"},
    {error::kBadRecordNumber, "Bad record number"},
    {error::kBadFileName, "Bad file name"},
    {error::kTooManyFiles, "Too many files"},
    {error::kDeviceUnavailable, "Device unavailable"},
    {error::kPermissionDenied, "Permission denied"},
    {error::kDiskNotReady, "Disk not ready"},
    {error::kDiskMediaError, "Disk-media error"},
    {error::kPathFileAccessError, "Path/File access error"},
    {error::kPathNotFound, "Path not found"},
}};

}  // namespace

// The view returned refers to a string literal, so it stays valid for the whole run and needs no
// copy.
std::string_view ErrorText(ErrorNumber number) {
  for (const auto& [n, text] : kErrorTable)
    if (n == number) return text;
  return "Unprintable error";
}

}  // namespace telvaro
