// SPDX-License-Identifier: MIT
// The reserved device names of Windows, with and without an extension.
#include "platform/windows/device_names.h"

#include <gtest/gtest.h>

#include <string>

namespace telvaro::testing {
namespace {

TEST(IsWindowsDeviceName, ReservedNamesInEveryFolder) {
  for (const char* name : {"NUL", "nul", "CON", "con.iso", "PRN", "Aux", "AUX.TXT", "COM1", "com9.iso", "LPT1",
                           "lpt9.x", "DIR\\NUL", "dir/nul.iso", "C:NUL", "c:\\x\\aux.txt", "NUL .ISO", "NUL.A.B"})
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  for (const char* name :
       {"", "COM0", "COM10", "LPT", "LPT0", "CONX", "NULL", "XNUL", "NUL\\X.ISO", "NUL/", "CD.ISO", "C:", ".NUL"})
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
}

}  // namespace
}  // namespace telvaro::testing
