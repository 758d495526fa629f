// SPDX-License-Identifier: MIT
// The console's text for the run's bytes: UTF-8 to UTF-16, the PC glyphs
// for the control bytes, CR and LF left as they are.
#include "platform/windows/console_text.h"

#include <gtest/gtest.h>

#include <string>

namespace telvaro::testing {
namespace {

struct TextCase {
  std::string bytes;
  std::wstring text;
};

TEST(ConsoleTextOf, ConvertsForWriteConsole) {
  using namespace std::string_literals;
  const TextCase cases[] = {
      {"ISO Patch Successful\r\n", L"ISO Patch Successful\r\n"},
      {"", L""},
      {"\xE2\x98\xBA", L"\u263A"},  // the byte 1 as the console room hands it over
      {"\x01", L"\u263A"},
      {"\x02\x07\x1b\x1f", L"\u263B\u2022\u2190\u25BC"},
      {"\0"s, L" "},
      {"a\tb", L"a\u25CBb"},
      {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},    // outside the BMP: a surrogate pair
      {"\xE9", L"\uFFFD"},                      // Latin-1, no UTF-8
      {"\xC3", L"\uFFFD"},                      // cut short
      {"\xC0\x80", L"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xE2\x98", L"\uFFFD\uFFFD"},
      {"\x7F", L"\x7F"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ConsoleTextOf(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace telvaro::testing
