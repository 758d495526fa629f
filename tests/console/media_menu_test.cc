// SPDX-License-Identifier: MIT
// The media-type menu: five lines, then keys until 1, 2, 3 or 4; every
// other key is ignored without a word; an empty line at the end.
#include "console/media_menu.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/run_end.h"
#include "support/console_text.h"
#include "support/fake_terminal.h"
#include "support/printing.h"

namespace telvaro::testing {
namespace {

// A menu that keeps waiting after the scripted keys ran out fails the test
// instead of spinning.
void StopWhenWaitingTooLong(FakeTerminal& terminal) {
  terminal.on_wait = [&terminal] {
    if (terminal.waits > 1000) throw std::runtime_error("the menu kept waiting for a key");
  };
}

struct TerminalMenuCase {
  const char* label;
  std::vector<std::string> chunks;  // keys as the terminal delivers them
  float media_type;
};

void PrintTo(const TerminalMenuCase& c, std::ostream* os) { *os << c.label; }

class MenuAtTheTerminal : public ::testing::TestWithParam<TerminalMenuCase> {};

// The menu at a terminal that delivers the case's chunks of key bytes.
void ExpectMenuAtTheTerminal(const TerminalMenuCase& c, Terminal::KeyBytes encoding) {
  FakeTerminal terminal;
  terminal.input_is_terminal = true;
  terminal.output_is_terminal = true;
  terminal.key_encoding = encoding;
  terminal.key_chunks.assign(c.chunks.begin(), c.chunks.end());
  StopWhenWaitingTooLong(terminal);
  Console console(terminal);
  RunState state;
  ChooseMediaType(state, console);
  EXPECT_EQ(state.MediaType, c.media_type);
  EXPECT_EQ(terminal.output, kMenu + "\r\n");
}

TEST_P(MenuAtTheTerminal, IgnoresOtherKeysWithoutAWord) {
  ExpectMenuAtTheTerminal(GetParam(), Terminal::KeyBytes::kTerminalSequences);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuAtTheTerminal,
    ::testing::Values(
        TerminalMenuCase{"One", {"1"}, 1}, TerminalMenuCase{"Two", {"2"}, 2}, TerminalMenuCase{"Three", {"3"}, 3},
        TerminalMenuCase{"Four", {"4"}, 4},
        // 0, 5, 9, a letter, Enter, Esc alone, Ctrl-C, F1 (xterm and VT220),
        // the cursor keys: nothing changes, nothing shows.
        TerminalMenuCase{
            "IgnoredKeysThenTwo",
            {"0",
             "5",
             "9",
             "a",
             "\r",
             "\x1b",
             "",
             "\x03",
             "\x1bOP",
             "\x1b[11~",
             "\x1b[A",
             "\x1b[B",
             "\x1b[C",
             "\x1b[D",
             "\x1bOA",
             "\x1b[H",
             "\x1b[5~",
             "\x1b[3~",
             "\x1b"
             "1",
             "\b",
             "\t",
             "2"},
            2},
        TerminalMenuCase{"NoKeyForAWhileThenThree", {"", "", "", "3"}, 3},
        // The digit inside ESC [ 1 1 ~ is no key, also when the sequence
        // arrives in pieces.
        TerminalMenuCase{"F1InOneChunkThenFour", {"\x1b[11~", "4"}, 4},
        TerminalMenuCase{"F1InPiecesThenFour", {"\x1b[", "1", "1~", "4"}, 4},
        TerminalMenuCase{"F1AndKeyTypedAtOnce", {"\x1b[11~\x1b[12~3"}, 3},
        // Keys typed before the menu: the first valid one decides.
        TerminalMenuCase{"TypedAheadFirstValidDecides", {"x042"}, 4}),
    LabelOf<TerminalMenuCase>);

// A console that hands over PC key texts (Windows): NUL and a scan code
// are one key, so a scan code that equals a digit's code selects nothing.
class MenuWithPcKeyTexts : public ::testing::TestWithParam<TerminalMenuCase> {};

TEST_P(MenuWithPcKeyTexts, TakesNulAndScanCodeAsOneKey) {
  ExpectMenuAtTheTerminal(GetParam(), Terminal::KeyBytes::kPcKeyTexts);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuWithPcKeyTexts,
    ::testing::Values(
        TerminalMenuCase{"Two", {"2"}, 2},
        // Alt-N, Alt-M, Alt-comma and Alt-period have the scan codes 49 to
        // 52, the codes of the digits 1 to 4; F1 is 59, cursor up 72.
        TerminalMenuCase{"AltKeysAndFKeysThenThree", {"\0\x31"s, "\0\x32"s, "\0;"s, "\0H"s, "\x1b", "\x03", "3"}, 3},
        // Esc alone is the key 27 at once, also with the bytes of a
        // terminal's cursor key behind it.
        TerminalMenuCase{"EscThenBracketThenFour", {"\x1b[A4"}, 4},
        TerminalMenuCase{"TypedAtOnce", {"\0\x33\0\x34"s + "x1"}, 1}),
    LabelOf<TerminalMenuCase>);

struct RedirectedMenuCase {
  const char* label;
  std::string input;
  float media_type;
  int bytes_read;
};

void PrintTo(const RedirectedMenuCase& c, std::ostream* os) { *os << c.label; }

class MenuFromRedirectedInput : public ::testing::TestWithParam<RedirectedMenuCase> {};

TEST_P(MenuFromRedirectedInput, ReadsBytesUntilAValidOne) {
  FakeTerminal terminal;
  terminal.redirected_input = GetParam().input;
  int reads = 0;
  terminal.on_wait = [&reads] { ++reads; };
  Console console(terminal);
  RunState state;
  ChooseMediaType(state, console);
  EXPECT_EQ(state.MediaType, GetParam().media_type);
  EXPECT_EQ(reads, GetParam().bytes_read) << "the bytes after the valid digit are never read";
  EXPECT_EQ(terminal.output, kMenu + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MenuFromRedirectedInput,
    ::testing::Values(RedirectedMenuCase{"DigitCarriageReturnLineFeed", "3\r\n", 3, 1},
                      RedirectedMenuCase{"OtherBytesFirst",
                                         std::string("x\r\n0\0\xff"
                                                     "9 2",
                                                     9),
                                         2, 9},
                      // Redirected bytes are keys of their own: no sequences.
                      RedirectedMenuCase{"EscapeBytesAreKeysOfTheirOwn", "\x1b[11~", 1, 3},
                      RedirectedMenuCase{"DigitsTypedTogether", "41", 4, 1}),
    LabelOf<RedirectedMenuCase>);

class MenuInputEnds : public ::testing::TestWithParam<std::string> {};

TEST_P(MenuInputEnds, EndsTheRunRightAfterTheMenuLines) {
  FakeTerminal terminal;
  terminal.redirected_input = GetParam();
  Console console(terminal);
  RunState state;
  EXPECT_THROW(ChooseMediaType(state, console), EndOfInput);
  EXPECT_EQ(terminal.output, kMenu);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MenuInputEnds,
                         ::testing::Values(std::string(), std::string("\r\n"), std::string("0 5 9 x\r\n")));

}  // namespace
}  // namespace telvaro::testing
