// SPDX-License-Identifier: MIT
#include "platform/windows/console_text.h"

#include <array>

namespace telvaro {

namespace {

// Code page 437's glyphs for the bytes 0 to 31.
constexpr std::array<char16_t, 32> kControlGlyphs{
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char32_t kReplacement = 0xFFFD;

// The code point of the UTF-8 sequence at bytes[i], and its length; the
// replacement character and 1 for a byte that starts no valid sequence.
char32_t DecodeAt(std::string_view bytes, std::size_t i, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char lead = byte(i);
  length = 1;
  std::size_t count = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (count == 0 || i + count > bytes.size()) return kReplacement;
  char32_t code = lead & (0x7F >> count);
  for (std::size_t k = 1; k < count; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return kReplacement;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are no characters.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[count] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return kReplacement;
  length = count;
  return code;
}

}  // namespace

std::wstring ConsoleTextOf(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      text += c == '\r' || c == '\n' || c >= 0x20 ? static_cast<wchar_t>(c) : static_cast<wchar_t>(kControlGlyphs[c]);
      ++i;
      continue;
    }
    std::size_t length = 1;
    char32_t code = DecodeAt(bytes, i, length);
    if (code >= 0x10000) {
      code -= 0x10000;
      text += static_cast<wchar_t>(0xD800 + (code >> 10));
      text += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      text += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return text;
}

}  // namespace telvaro
