// SPDX-License-Identifier: MIT
#include "console/console.h"

#include "console/key_parser.h"
#include "console/number_format.h"
#include "core/break_flag.h"
#include "core/run_end.h"

namespace telvaro {

namespace {

// How long the rest of an escape sequence may take to arrive.
constexpr int kEscapeWaitMs = 50;

// The display glyph of the byte 1, as a text-mode display shows it.
constexpr std::string_view kGlyphOfByte1 = "\xE2\x98\xBA";

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void Console::ClearScreen() {
  terminal_.ClearDisplay();
  column_ = 0;
}

void Console::WriteItem(std::string_view text, bool line_end) {
  if (break_checks_) CheckBreak();
  int width = terminal_.Width();
  int length = static_cast<int>(text.size());
  if (column_ > 0 && length > width - column_) WriteLineEnd();

  bool display = terminal_.OutputIsTerminal();
  std::string out;
  out.reserve(text.size() + kLineEnd.size());
  for (char c : text) {
    if (c == '\0') {
      if (display) out += ' ';  // a blank cell on the display, nothing in a file
    } else if (c == '\1' && display) {
      out += kGlyphOfByte1;
    } else {
      out += c;
    }
  }
  column_ += length;
  if (display && column_ > width) column_ = (column_ - 1) % width + 1;  // the display wraps
  // A line and its end go out in one write: one call to the system a line.
  if (line_end) {
    out += kLineEnd;
    column_ = 0;
  }
  terminal_.Write(out);
}

void Console::WriteLineEnd() {
  terminal_.Write(kLineEnd);
  column_ = 0;
}

void Console::WriteAtCursor(std::string_view text) {
  terminal_.Write(text);
  column_ += static_cast<int>(text.size());
}

void Console::WriteShortReal(float value, bool line_end) { WriteItem(FormatShortReal(value), line_end); }

void Console::WriteLongInteger(std::int32_t value) { WriteItem(FormatLongInteger(value), false); }

void Console::WriteInteger(std::int16_t value, bool line_end) { WriteItem(FormatInteger(value), line_end); }

std::string Console::ReadKey() {
  if (!terminal_.InputIsTerminal()) {
    int byte = terminal_.ReadByte();
    if (byte == Terminal::kEndOfInput) throw EndOfInput{};
    if (byte == Terminal::kInterrupted) return {};
    return std::string(1, static_cast<char>(byte));
  }
  pending_keys_ += terminal_.TakeWaitingBytes();
  if (pending_keys_.empty()) return {};
  if (terminal_.KeyEncoding() == Terminal::KeyBytes::kPcKeyTexts) {
    ParsedKey key = ParsePcKeyText(pending_keys_);
    pending_keys_.erase(0, key.consumed);
    return key.text;
  }
  // The rest of an escape sequence may come in several pieces: wait for
  // each, and take the sequence as it stands when none comes in time.
  ParsedKey key = ParseKey(pending_keys_, true);
  while (key.incomplete && terminal_.WaitForInput(kEscapeWaitMs)) {
    std::string more = terminal_.TakeWaitingBytes();
    if (more.empty()) break;
    pending_keys_ += more;
    key = ParseKey(pending_keys_, true);
  }
  if (key.incomplete) key = ParseKey(pending_keys_, false);
  pending_keys_.erase(0, key.consumed);
  return key.text;
}

void Console::WaitForKey() {
  if (terminal_.InputIsTerminal() && pending_keys_.empty()) terminal_.WaitForInput(-1);
}

void Console::PromptForKeyAtConsole() {
  if (!terminal_.InputIsTerminal() || !terminal_.OutputIsTerminal()) return;
  WriteLineEnd();
  WriteText("Hit any key to return to system");
  terminal_.PauseBriefly();
  terminal_.DiscardTypedKeys();
  terminal_.WaitForKeyPress();
  WriteLineEnd();
}

}  // namespace telvaro
