// SPDX-License-Identifier: MIT
// The three number formats of the console: a sign position ("-" or a
// blank), the digits, one trailing blank.
#pragma once

#include <cstdint>
#include <string>

namespace telvaro {

// Single precision, at most seven significant digits, plain up to 9999999
// and in exponent form ("1.677722E+07") beyond.
std::string FormatShortReal(float value);
std::string FormatLongInteger(std::int32_t value);
std::string FormatInteger(std::int16_t value);

}  // namespace telvaro
