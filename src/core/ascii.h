// SPDX-License-Identifier: MIT
// ASCII upper case: a to z become A to Z, and every other byte, a letter
// outside ASCII's among them, stays as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telvaro {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr std::uint8_t AsciiUpper(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

}  // namespace telvaro
