// The Win32 error table through the seam: each error code sorts into its
// fault, and that fault, reported by the file system at the call where
// Windows reports the code, makes the image operation raise its number.
// Sharing and lock violations, write-protected and full media, drives that
// are not ready and failing devices cannot be made under wine: this is
// where they are tested.
#include "platform/windows/win32_faults.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/raised_error.h"
#include "image/image_file.h"
#include "support/fake_file_system.h"

namespace telvaro::testing {
namespace {

using Call = FakeFileSystem::Call;

// Where the file system reports the code.
enum class At { kOpen, kCreate, kRead, kWrite, kClose };

struct Case {
  DWORD code;
  FileFault fault;
  At at;
  ErrorNumber number;
};

std::optional<ErrorNumber> NumberRaised(FileFault fault, At at) {
  FakeFileSystem files;
  if (at != At::kCreate) files.AddFile("IMAGE.ISO", std::vector<std::uint8_t>(40000, 0x5A));
  ImageFile image(files);
  try {
    switch (at) {
      case At::kOpen:  // every access mode meets it
        for (int i = 0; i < 3; ++i) files.Fail(Call::kOpen, fault);
        image.Open("IMAGE.ISO", "IMAGE.ISO");
        break;
      case At::kCreate:
        files.Fail(Call::kCreate, fault);
        image.Open("IMAGE.ISO", "IMAGE.ISO");
        break;
      case At::kRead: {
        image.Open("IMAGE.ISO", "IMAGE.ISO");
        files.Fail(Call::kRead, fault);
        std::uint8_t buffer[16];
        image.ReadAt(1, buffer);
        break;
      }
      case At::kWrite: {
        image.Open("IMAGE.ISO", "IMAGE.ISO");
        files.Fail(Call::kWrite, fault);
        const std::uint8_t bytes[4] = {1, 2, 3, 4};
        image.WriteAt(1, bytes);
        break;
      }
      case At::kClose: {
        image.Open("IMAGE.ISO", "IMAGE.ISO");
        files.Fail(Call::kClose, fault);
        image.Close();
        break;
      }
    }
  } catch (const RaisedError& error) {
    return error.number();
  }
  return std::nullopt;
}

TEST(Win32Faults, EachCodeGivesItsErrorNumber) {
  using enum FileFault;
  const Case cases[] = {
      {ERROR_SHARING_VIOLATION, kSharingViolation, At::kOpen, 70},
      {ERROR_SHARING_VIOLATION, kSharingViolation, At::kWrite, 70},
      {ERROR_LOCK_VIOLATION, kSharingViolation, At::kOpen, 70},
      {ERROR_LOCK_VIOLATION, kSharingViolation, At::kRead, 70},
      {ERROR_LOCK_VIOLATION, kSharingViolation, At::kClose, 70},
      {ERROR_WRITE_PROTECT, kWriteProtected, At::kOpen, 70},
      {ERROR_WRITE_PROTECT, kWriteProtected, At::kWrite, 70},
      {ERROR_ACCESS_DENIED, kAccessDenied, At::kOpen, 75},  // after all three access modes
      {ERROR_ACCESS_DENIED, kAccessDenied, At::kCreate, 75},
      {ERROR_PATH_NOT_FOUND, kPathNotFound, At::kOpen, 76},
      {ERROR_INVALID_DRIVE, kNoDevice, At::kOpen, 68},
      {ERROR_DEV_NOT_EXIST, kNoDevice, At::kOpen, 68},
      {ERROR_DEV_NOT_EXIST, kNoDevice, At::kRead, 68},
      {ERROR_BAD_NETPATH, kNoDevice, At::kOpen, 68},
      {ERROR_NOT_READY, kNotReady, At::kOpen, 71},
      {ERROR_NOT_READY, kNotReady, At::kWrite, 71},
      {ERROR_UNRECOGNIZED_MEDIA, kUnknownMedium, At::kOpen, 72},
      {ERROR_UNRECOGNIZED_MEDIA, kUnknownMedium, At::kRead, 72},
      {ERROR_WRITE_FAULT, kWriteFault, At::kWrite, 25},
      {ERROR_WRITE_FAULT, kWriteFault, At::kOpen, 25},
      {ERROR_WRITE_FAULT, kWriteFault, At::kClose, 25},
      {ERROR_CRC, kDeviceError, At::kRead, 57},
      {ERROR_SEEK, kDeviceError, At::kRead, 57},
      {ERROR_SECTOR_NOT_FOUND, kDeviceError, At::kRead, 57},
      {ERROR_READ_FAULT, kDeviceError, At::kRead, 57},
      {ERROR_GEN_FAILURE, kDeviceError, At::kOpen, 57},
      {ERROR_GEN_FAILURE, kDeviceError, At::kWrite, 57},
      {ERROR_DISK_FULL, kDiskFull, At::kWrite, 61},
      {ERROR_DISK_FULL, kDiskFull, At::kCreate, 67},
      {ERROR_HANDLE_DISK_FULL, kDiskFull, At::kWrite, 61},
      {ERROR_HANDLE_DISK_FULL, kDiskFull, At::kCreate, 67},
      {ERROR_TOO_MANY_OPEN_FILES, kOther, At::kOpen, 75},
      {ERROR_FILE_NOT_FOUND, kNotFound, At::kCreate, 53},
      {ERROR_FILENAME_EXCED_RANGE, kBadName, At::kOpen, 64},
      {ERROR_INVALID_NAME, kBadName, At::kCreate, 64},
      {ERROR_INVALID_HANDLE, kOther, At::kRead, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FaultOfWin32Error(c.code), c.fault) << "Win32 error " << c.code;
    EXPECT_EQ(NumberRaised(FaultOfWin32Error(c.code), c.at), std::optional<ErrorNumber>(c.number))
        << "Win32 error " << c.code << " at call " << static_cast<int>(c.at);
  }
}

TEST(Win32Faults, SuccessIsNoFaultAndAnExistingNameIsKnown) {
  EXPECT_EQ(FaultOfWin32Error(ERROR_SUCCESS), FileFault::kNone);
  EXPECT_EQ(FaultOfWin32Error(ERROR_FILE_EXISTS), FileFault::kExists);
  EXPECT_EQ(FaultOfWin32Error(ERROR_ALREADY_EXISTS), FileFault::kExists);
}

}  // namespace
}  // namespace telvaro::testing
