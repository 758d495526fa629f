// SPDX-License-Identifier: MIT
#include "console/key_parser.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace telvaro {

namespace {

constexpr char kEsc = 0x1b;
constexpr std::size_t kLongestSequence = 32;

std::string Scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

// Cursor and editing keys named by a final letter (CSI or SS3).
int LetterScanCode(char c) {
  switch (c) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // home
    case 'F': return 79;  // end
    case 'E': return 76;  // keypad 5
    case 'P': return 59;  // F1
    case 'Q': return 60;  // F2
    case 'R': return 61;  // F3
    case 'S': return 62;  // F4
    case 'Z': return 15;  // shift-tab
    default: return 0;
  }
}

// Keys of the form ESC [ n ~ (VT220 and xterm).
int TildeScanCode(int n) {
  switch (n) {
    case 1:
    case 7: return 71;  // home
    case 2: return 82;  // insert
    case 3: return 83;  // delete
    case 4:
    case 8: return 79;  // end
    case 5: return 73;  // page up
    case 6: return 81;  // page down
    case 11: return 59;
    case 12: return 60;
    case 13: return 61;
    case 14: return 62;
    case 15: return 63;
    case 17: return 64;
    case 18: return 65;
    case 19: return 66;
    case 20: return 67;
    case 21: return 68;
    case 23: return 133;  // F11
    case 24: return 134;  // F12
    default: return 0;
  }
}

// Alt with a letter or a digit: the scan code of that key's position.
int AltScanCode(unsigned char c) {
  static constexpr std::array<unsigned char, 26> kLetters{
      30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  if (c == '0') return 129;
  return 0;
}

ParsedKey Key(std::size_t consumed, int scan_code) {
  return ParsedKey{consumed, scan_code ? Scan(scan_code) : std::string(), false};
}

// ESC [ parameters intermediates final, starting after the "ESC [".
ParsedKey ControlSequence(std::string_view bytes, bool more_may_follow) {
  std::size_t i = 2;
  if (i < bytes.size() && bytes[i] == '[') {  // Linux console F1-F5: ESC [ [ A-E
    if (i + 1 >= bytes.size()) return more_may_follow ? ParsedKey{0, {}, true} : Key(bytes.size(), 0);
    char c = bytes[i + 1];
    return Key(i + 2, c >= 'A' && c <= 'E' ? 59 + (c - 'A') : 0);
  }
  std::size_t params_start = i;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  std::size_t params_end = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i >= bytes.size()) {
    if (more_may_follow && i < kLongestSequence) return ParsedKey{0, {}, true};
    return Key(i, 0);
  }
  char final_byte = bytes[i];
  std::size_t consumed = i + 1;
  if (final_byte < 0x40 || final_byte > 0x7E) return Key(i, 0);  // broken: drop what came before
  std::string_view params = bytes.substr(params_start, params_end - params_start);
  if (final_byte == '~') {
    std::string_view first = params.substr(0, params.find(';'));
    int n = 0;  // stays 0 (no key) when the number is missing or out of range
    std::from_chars(first.data(), first.data() + first.size(), n);
    return Key(consumed, TildeScanCode(n));
  }
  return Key(consumed, LetterScanCode(final_byte));
}

}  // namespace

ParsedKey ParseKey(std::string_view bytes, bool more_may_follow) {
  if (bytes.empty()) return {};
  if (bytes[0] != kEsc) return ParsedKey{1, std::string(1, bytes[0]), false};
  if (bytes.size() == 1) {
    if (more_may_follow) return ParsedKey{0, {}, true};
    return ParsedKey{1, std::string(1, kEsc), false};
  }
  unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (second == '[') return ControlSequence(bytes, more_may_follow);
  if (second == 'O') {  // SS3: application-mode cursor keys and F1-F4
    if (bytes.size() < 3) return more_may_follow ? ParsedKey{0, {}, true} : Key(2, 0);
    return Key(3, LetterScanCode(bytes[2]));
  }
  if (second == kEsc) return ParsedKey{1, std::string(1, kEsc), false};
  return Key(2, AltScanCode(second));
}

ParsedKey ParsePcKeyText(std::string_view bytes) {
  std::size_t length = !bytes.empty() && bytes[0] == '\0' ? 2 : 1;
  length = std::min(length, bytes.size());
  return ParsedKey{length, std::string(bytes.substr(0, length)), false};
}

}  // namespace telvaro
