// SPDX-License-Identifier: MIT
// How the Win32 error codes (GetLastError) sort into the faults the image
// operations tell apart.
#pragma once

#include <cstdint>

#include "image/file_system.h"

namespace telvaro {

FileFault FaultOfWin32Error(std::uint32_t error);

}  // namespace telvaro
