// SPDX-License-Identifier: MIT
// Names and arguments are UTF-8 in the program and UTF-16 at the Win32 API.
#pragma once

#include <string>
#include <string_view>

namespace telvaro {

std::wstring WideOf(std::string_view utf8);
std::string Utf8Of(std::wstring_view wide);

}  // namespace telvaro
