// SPDX-License-Identifier: MIT
// How this system's errno values sort into the faults the image operations
// tell apart.
#pragma once

#include "image/file_system.h"

namespace telvaro {

FileFault FaultOfErrno(int error);

}  // namespace telvaro
