// The errno table: every errno the table names, and what falls through.
#include "platform/posix/errno_faults.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/fake_file_system.h"

namespace telvaro::testing {
namespace {

TEST(ErrnoFaults, EachErrnoSortsIntoItsFault) {
  using enum FileFault;
  struct Case {
    int error;
    FileFault fault;
  };
  for (Case c : {Case{0, kNone}, Case{ENOENT, kNotFound}, Case{ENOTDIR, kPathNotFound}, Case{EEXIST, kExists},
                 Case{EACCES, kAccessDenied}, Case{EPERM, kAccessDenied}, Case{EBUSY, kSharingViolation},
                 Case{ETXTBSY, kSharingViolation}, Case{EROFS, kWriteProtected}, Case{ENXIO, kNoDevice},
                 Case{ENODEV, kNoDevice}, Case{ENOMEDIUM, kNotReady}, Case{EMEDIUMTYPE, kUnknownMedium},
                 Case{EIO, kDeviceError}, Case{ENOSPC, kDiskFull}, Case{EDQUOT, kDiskFull}, Case{EFBIG, kDiskFull},
                 Case{ENAMETOOLONG, kBadName}, Case{EISDIR, kOther}, Case{EMFILE, kOther}, Case{ENFILE, kOther},
                 Case{EBADF, kOther}, Case{EINVAL, kOther}, Case{EINTR, kOther}, Case{ESPIPE, kOther}})
    EXPECT_EQ(FaultOfErrno(c.error), c.fault) << "errno " << c.error;
}

}  // namespace
}  // namespace telvaro::testing
