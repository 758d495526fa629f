// SPDX-License-Identifier: MIT
// The names that Windows keeps for its devices in every folder: CON, NUL,
// PRN, AUX, COM1 to COM9 and LPT1 to LPT9, in any case, also with an
// extension ("NUL.ISO") and with a folder in front.
#pragma once

#include <string_view>

namespace telvaro {

bool IsWindowsDeviceName(std::string_view path);

}  // namespace telvaro
