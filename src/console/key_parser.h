// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends for a key into the key text of a PC
// keyboard: one character for a key with a character code, NUL and the
// scan code for a key without one (F1 gives 0, 59; cursor up 0, 72).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace telvaro {

struct ParsedKey {
  std::size_t consumed = 0;  // bytes taken from the front of the input
  std::string text;          // 0, 1 or 2 characters; empty for a dropped key
  bool incomplete = false;   // the bytes may be the start of a longer sequence
};

// Parses the key at the front of bytes (which must not be empty). With
// more_may_follow, an escape sequence cut short reports incomplete instead
// of being taken as it stands: a lone ESC is then the Esc key (27) and an
// unfinished sequence is dropped.
ParsedKey ParseKey(std::string_view bytes, bool more_may_follow);

// The key at the front of PC key texts (which must not be empty): NUL and
// the scan code after it, or one character.
ParsedKey ParsePcKeyText(std::string_view bytes);

}  // namespace telvaro
