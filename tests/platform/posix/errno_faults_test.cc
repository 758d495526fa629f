// SPDX-License-Identifier: MIT
// What an errno ends in: the error number that the failure report shows
// when a file call fails with it. The same errno means different things
// to different calls, and a move to a position that fails is 63 whatever
// the errno.
#include "platform/posix/errno_faults.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "image/file_errors.h"

namespace telvaro::testing {
namespace {

TEST(ErrnoFaults, ErrnoAtACallEndsInItsErrorNumber) {
  using enum FileCall;
  struct Case {
    int error;
    FileCall call;
    ErrorNumber number;
  };
  for (Case c :
       {Case{ENOSPC, kWrite, 61},        Case{EFBIG, kWrite, 61},      Case{EDQUOT, kFlush, 61},  // a full disk
        Case{ENOSPC, kCreate, 67},                                                                // a full directory
        Case{ENOENT, kOpen, 76},         Case{ENOTDIR, kOpen, 76},     Case{ENOENT, kCreate, 53},
        Case{EACCES, kOpen, 75},         Case{EPERM, kCreate, 75},     Case{EISDIR, kOpen, 75},
        Case{EMFILE, kOpen, 75},         Case{EBUSY, kOpen, 70},       Case{ETXTBSY, kWrite, 70},
        Case{EROFS, kOpen, 70},          Case{EIO, kRead, 57},         Case{EIO, kWrite, 57},
        Case{EIO, kClose, 57},           Case{ENXIO, kOpen, 68},       Case{ENODEV, kRead, 68},
        Case{ENOMEDIUM, kOpen, 71},      Case{EMEDIUMTYPE, kRead, 72}, Case{ENAMETOOLONG, kOpen, 64},
        Case{ENAMETOOLONG, kCreate, 64}, Case{EINVAL, kSeek, 63},      Case{EIO, kSeek, 63}})
    EXPECT_EQ(ErrorForFault(FaultOfErrno(c.error), c.call), c.number)
        << "errno " << c.error << " at call " << static_cast<int>(c.call);
}

TEST(ErrnoFaults, NoErrorIsNoFaultAndATakenNameIsKnown) {
  EXPECT_EQ(FaultOfErrno(0), FileFault::kNone);
  // A creation that finds the name taken (by another process since the
  // look) goes on to open it.
  EXPECT_EQ(FaultOfErrno(EEXIST), FileFault::kExists);
}

}  // namespace
}  // namespace telvaro::testing
