// SPDX-License-Identifier: MIT
// What the console shows for the bytes the run writes: the run's texts are
// UTF-8, and a byte below 32 other than carriage return and line feed
// shows as its glyph of the PC character set (code page 437), as on a
// text-mode display.
#pragma once

#include <string>
#include <string_view>

namespace telvaro {

// UTF-16 for WriteConsoleW. A byte that does not belong to a UTF-8
// sequence shows as U+FFFD.
std::wstring ConsoleTextOf(std::string_view bytes);

}  // namespace telvaro
