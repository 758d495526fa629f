// SPDX-License-Identifier: MIT
#include "platform/windows/key_translation.h"

#include <algorithm>

namespace telvaro {

namespace {

// Keys that change the others or the keyboard's state and give no key of
// their own; VK_CANCEL is Ctrl-Break, the break key, which the console
// reports through the control handler.
bool IsNoKey(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_CANCEL: return true;
    default: return false;
  }
}

// The scan code a PC BIOS gives: the console reports the keyboard's own
// code, which differs for F11 and F12 and for Alt with a digit.
int BiosScanCode(WORD scan_code, bool alt) {
  if (scan_code == 87) return 133;                                             // F11
  if (scan_code == 88) return 134;                                             // F12
  if (alt && scan_code >= 2 && scan_code <= 11) return 120 + (scan_code - 2);  // Alt-1 .. Alt-0
  return scan_code;
}

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One press of the key.
std::string TextOfPress(const KEY_EVENT_RECORD& key) {
  DWORD state = key.dwControlKeyState;
  bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  unsigned character = key.uChar.UnicodeChar;
  // Alt with a key is a key without a character; Ctrl and Alt together
  // (AltGr) give the character printed on the key.
  if (character != 0 && !(alt && !ctrl)) {
    if (character >= 0xD800 && character <= 0xDFFF) return {};  // half of a pair: dropped
    std::string text;
    AppendUtf8(text, character);
    return text;
  }
  int scan = BiosScanCode(key.wVirtualScanCode, alt);
  if (scan <= 0 || scan > 255) return {};  // no scan code: dropped
  return std::string{'\0', static_cast<char>(scan)};
}

}  // namespace

std::string KeyTextOf(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return {};
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown || IsNoKey(key.wVirtualKeyCode)) return {};
  // A key held down: the console may report its repeats in one record.
  std::string press = TextOfPress(key), text;
  for (WORD i = 0; i < std::max<WORD>(key.wRepeatCount, 1); ++i) text += press;
  return text;
}

}  // namespace telvaro
