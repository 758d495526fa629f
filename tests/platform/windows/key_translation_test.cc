// SPDX-License-Identifier: MIT
// Console input records into key texts: characters, NUL and the PC scan
// code for keys without one, and the records that are no key.
#include "platform/windows/key_translation.h"

#include <gtest/gtest.h>

#include <string>

namespace telvaro::testing {
namespace {

using namespace std::string_literals;

// Builds console input records by hand and checks the bytes that KeyTextOf makes of them, so no
// console or keyboard is needed. Key fills in a key event, by default a single press without
// modifiers; Repeated changes the count of a finished record, and Event makes a record of another
// type with the rest zero. One table pairs the records with their expected texts and one loop
// compares them.
INPUT_RECORD Key(WORD virtual_key, WORD scan_code, wchar_t character, DWORD state = 0, BOOL down = TRUE) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.wVirtualScanCode = scan_code;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

// A count of 0 still has to give the text once, while 3 gives it three times.
INPUT_RECORD Repeated(INPUT_RECORD record, WORD count) {
  record.Event.KeyEvent.wRepeatCount = count;
  return record;
}

INPUT_RECORD Event(WORD type) {
  INPUT_RECORD record{};
  record.EventType = type;
  return record;
}

struct RecordCase {
  const char* what;
  INPUT_RECORD record;
  // Can hold NUL bytes, so the table writes such texts with the s suffix. A plain literal would
  // end at its first NUL and compare as empty.
  std::string text;
};

TEST(KeyTextOf, TranslatesEachRecord) {
  // Keys without a character give NUL and a code, mostly the scan code itself: F1 has 59, which is
  // 3B in hex. F11 and F12 differ (87 and 88 give 85 and 86 hex), and so do Alt and a digit
  // (Alt-1, scan code 2, gives 78 hex). Alt discards a letter's character, but right Alt with left
  // Ctrl is AltGr and keeps it.
  const RecordCase cases[] = {
      {"a", Key('A', 30, L'a'), "a"},
      {"shift A", Key('A', 30, L'A', SHIFT_PRESSED), "A"},
      {"2", Key('2', 3, L'2'), "2"},
      {"keypad 2, Num Lock on", Key(VK_NUMPAD2, 80, L'2', NUMLOCK_ON), "2"},
      {"Enter", Key(VK_RETURN, 28, L'\r'), "\r"},
      {"Esc", Key(VK_ESCAPE, 1, L'\x1b'), "\x1b"},
      {"Backspace", Key(VK_BACK, 14, L'\b'), "\b"},
      {"Tab", Key(VK_TAB, 15, L'\t'), "\t"},
      {"Ctrl-C", Key('C', 46, L'\x03', LEFT_CTRL_PRESSED), "\x03"},
      {"F1", Key(VK_F1, 59, 0), "\0\x3b"s},
      {"F10", Key(VK_F10, 68, 0), "\0\x44"s},
      {"F11", Key(VK_F11, 87, 0), "\0\x85"s},
      {"F12", Key(VK_F12, 88, 0), "\0\x86"s},
      {"cursor up", Key(VK_UP, 72, 0, ENHANCED_KEY), "\0\x48"s},
      {"cursor left", Key(VK_LEFT, 75, 0, ENHANCED_KEY), "\0\x4b"s},
      {"Delete", Key(VK_DELETE, 83, 0, ENHANCED_KEY), "\0\x53"s},
      {"keypad 8, Num Lock off", Key(VK_UP, 72, 0), "\0\x48"s},
      {"Alt-N", Key('N', 49, L'n', LEFT_ALT_PRESSED), "\0\x31"s},
      {"Alt-X", Key('X', 45, L'x', RIGHT_ALT_PRESSED), "\0\x2d"s},
      {"Alt-1", Key('1', 2, L'1', LEFT_ALT_PRESSED), "\0\x78"s},
      {"Alt-0", Key('0', 11, L'0', LEFT_ALT_PRESSED), "\0\x81"s},
      {"AltGr-Q (@)", Key('Q', 16, L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), "@"},
      {"e acute", Key(0xDE, 40, L'\u00e9'), "\xC3\xA9"},
      {"half of a surrogate pair", Key(0, 0, static_cast<wchar_t>(0xD83D)), ""},
      {"a held down, three repeats", Repeated(Key('A', 30, L'a'), 3), "aaa"},
      {"F1 held down, two repeats", Repeated(Key(VK_F1, 59, 0), 2), "\0\x3b\0\x3b"s},
      {"no repeat count", Repeated(Key('A', 30, L'a'), 0), "a"},
      {"key release", Key('2', 3, L'2', 0, FALSE), ""},
      {"F1 release", Key(VK_F1, 59, 0, 0, FALSE), ""},
      {"shift alone", Key(VK_SHIFT, 42, 0, SHIFT_PRESSED), ""},
      {"ctrl alone", Key(VK_CONTROL, 29, 0, LEFT_CTRL_PRESSED), ""},
      {"alt alone", Key(VK_MENU, 56, 0, LEFT_ALT_PRESSED), ""},
      {"Caps Lock", Key(VK_CAPITAL, 58, 0), ""},
      {"Num Lock", Key(VK_NUMLOCK, 69, 0, ENHANCED_KEY), ""},
      {"Windows key", Key(VK_LWIN, 91, 0, ENHANCED_KEY), ""},
      {"Ctrl-Break", Key(VK_CANCEL, 70, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY), ""},
      {"no scan code", Key(0xFF, 0, 0), ""},
      {"mouse", Event(MOUSE_EVENT), ""},
      {"focus", Event(FOCUS_EVENT), ""},
      {"menu", Event(MENU_EVENT), ""},
      {"window size", Event(WINDOW_BUFFER_SIZE_EVENT), ""},
  };
  // The label is printed because many of the texts hold control bytes that tell little in a
  // failure message.
  for (const RecordCase& c : cases) EXPECT_EQ(KeyTextOf(c.record), c.text) << c.what;
}

}  // namespace
}  // namespace telvaro::testing
