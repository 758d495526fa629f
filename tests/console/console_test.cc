// SPDX-License-Identifier: MIT
// The console: items written at once with CR LF line ends and the fitting
// rule of a text display of width W, the two control bytes of the report's
// texts, the screen clear, the key read and the key prompt that ends a break.
#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/run_end.h"
#include "support/fake_terminal.h"
#include "support/printing.h"

namespace telvaro::testing {
namespace {

// count must not be negative: the cast would turn -1 into the largest size there is, and the
// string could not be built.
std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// One row of the table tests below: the state of the fake terminal, the calls to make on a console
// over it, and the exact bytes that must come out.
struct OutputCase {
  const char* label;
  int width;
  bool display;  // standard output is the terminal
  // The terminal is handed over beside the console so that a case can change it between two items,
  // as the one that narrows the width halfway does.
  std::function<void(Console&, FakeTerminal&)> write;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutputCase. Without it a failing case would be printed as raw bytes instead of its label.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.label; }

class ConsoleOutput : public ::testing::TestWithParam<OutputCase> {};

// The terminal gets its width and kind before the console is built on it, so a case sees them from
// its first item on. The whole output is compared, so one line end too many fails as surely as a
// missing one.
TEST_P(ConsoleOutput, WritesExactBytes) {
  const OutputCase& c = GetParam();
  FakeTerminal terminal;
  terminal.width = c.width;
  terminal.output_is_terminal = c.display;
  Console console(terminal);
  c.write(console, terminal);
  EXPECT_EQ(terminal.output, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, ConsoleOutput,
    ::testing::Values(
        OutputCase{"LineEndIsCarriageReturnLineFeed", 80, false, [](Console& c, FakeTerminal&) { c.WriteLine("abc"); },
                   "abc\r\n"},
        OutputCase{"EmptyLineIsTheLineEndAlone", 80, false, [](Console& c, FakeTerminal&) { c.WriteLine(""); }, "\r\n"},
        OutputCase{"TextWithoutLineEnd", 80, false,
                   [](Console& c, FakeTerminal&) {
                     c.WriteText("ab");
                     c.WriteText("cd");
                   },
                   "abcd"},
        OutputCase{
            "LineEndOnTheDisplayToo", 80, true, [](Console& c, FakeTerminal&) { c.WriteLine("abc"); }, "abc\r\n"}),
    LabelOf<OutputCase>);

// W = 40: an item that does not fit in the rest of a started line begins a
// new one; nothing else breaks a line in redirected output.
INSTANTIATE_TEST_SUITE_P(
    FittingRule, ConsoleOutput,
    ::testing::Values(
        OutputCase{"ItemFillingTheRestStays", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // 3 + 37 = 40 fills the line exactly. No line end follows, since a full line
                     // is ended only when a further item needs room.
                     c.WriteText("abc");
                     c.WriteText(Repeat('x', 37));
                   },
                   "abc" + Repeat('x', 37)},
        OutputCase{"ItemOneTooLongStartsANewLine", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // 3 + 38 = 41, one past the width: the line end goes before the item, and the
                     // item itself is not split.
                     c.WriteText("abc");
                     c.WriteText(Repeat('x', 38));
                   },
                   "abc\r\n" + Repeat('x', 38)},
        OutputCase{"FullLineThenOneCharacter", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // The full line stays open after the 40th character; the line end appears
                     // only with the "b" that no longer fits.
                     c.WriteText(Repeat('a', 40));
                     c.WriteText("b");
                   },
                   Repeat('a', 40) + "\r\nb"},
        OutputCase{"LongTextAtLineStartStaysOneLine", 40, false,
                   [](Console& c, FakeTerminal&) { c.WriteLine(Repeat('a', 45)); }, Repeat('a', 45) + "\r\n"},
        OutputCase{"AfterALongTextTheNextItemStartsANewLine", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // In redirected output nothing wraps, so the line counts as 45 long and
                     // already past the width. The 35 characters go to a new line, though they
                     // would fit after a wrap.
                     c.WriteText(Repeat('a', 45));
                     c.WriteText(Repeat('b', 35));
                   },
                   Repeat('a', 45) + "\r\n" + Repeat('b', 35)},
        // On the display the 45 characters wrap after column 40 and the line
        // holds 5: 35 more fit, the 36th does not.
        OutputCase{"DisplayWrapLeavesTheRestOfTheRow", 40, true,
                   [](Console& c, FakeTerminal&) {
                     // 45 - 40 leaves 5 characters on the second row, and 5 + 35 = 40 fills it.
                     // The "c" would be the 41st, so it gets the line end.
                     c.WriteText(Repeat('a', 45));
                     c.WriteText(Repeat('b', 35));
                     c.WriteText("c");
                   },
                   Repeat('a', 45) + Repeat('b', 35) + "\r\nc"},
        OutputCase{"EmptyItemAtTheEndOfAFullLine", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // An empty item needs no room, so it fits even at column 40. Only the line
                     // end of WriteLine comes out; a second one here would show as an empty line.
                     c.WriteText(Repeat('a', 40));
                     c.WriteLine("");
                   },
                   Repeat('a', 40) + "\r\n"},
        OutputCase{"LineEndResetsTheColumn", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // Were the column still 3 after the line end, 3 + 40 would pass the width and
                     // a second line end would come before the item.
                     c.WriteText("abc");
                     c.WriteLineEnd();
                     c.WriteText(Repeat('x', 40));
                   },
                   "abc\r\n" + Repeat('x', 40)},
        OutputCase{"WidthIsAskedForEachItem", 80, false,
                   [](Console& c, FakeTerminal& term) {
                     // 50 characters fit while the width is 80. Once it drops to 40, the same line
                     // counts as too long, and even one character starts a new one.
                     c.WriteText(Repeat('a', 50));
                     term.width = 40;
                     c.WriteText("b");
                   },
                   Repeat('a', 50) + "\r\nb"},
        OutputCase{"TextAtCursorIsNotFitted", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // 38 + 7 = 45 passes the width, yet no line end is put before the text:
                     // WriteAtCursor leaves out the fitting rule that WriteText follows.
                     c.WriteText(Repeat('a', 38));
                     c.WriteAtCursor("*Break*");
                   },
                   Repeat('a', 38) + "*Break*"},
        OutputCase{"ClearScreenWritesNothingAndStartsAtColumnZero", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // The 40 characters fit only because the clear sets the column back to 0;
                     // counted on from 3 they would start a new line.
                     c.WriteText("abc");
                     c.ClearScreen();
                     c.WriteText(Repeat('x', 40));
                   },
                   "abc" + Repeat('x', 40)}),
    LabelOf<OutputCase>);

// A number is written with a sign position in front, blank or minus, and one blank behind. Both
// blanks belong to the item and count in the fitting rule.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ConsoleOutput,
    ::testing::Values(
        // The label's blank and the number's sign position: two blanks.
        OutputCase{"ErrorCodeLine", 80, false,
                   [](Console& c, FakeTerminal&) {
                     c.WriteText("Error Code: ");
                     c.WriteShortReal(3, true);
                   },
                   "Error Code:  3 \r\n"},
        OutputCase{"ShortRealWithoutLineEnd", 80, false,
                   [](Console& c, FakeTerminal&) {
                     // The first value has eight digits, more than the seven a short real shows,
                     // so it takes the exponent form, rounded. The second has no zero before its
                     // point, and its minus stands in the sign position.
                     c.WriteShortReal(16777216.0f, false);
                     c.WriteShortReal(-0.5f, false);
                   },
                   " 1.677722E+07 -.5 "},
        OutputCase{"LongIntegerHasNoLineEnd", 80, false,
                   [](Console& c, FakeTerminal&) {
                     // The two blanks between the numbers are the one behind -1 and the empty sign
                     // position of 2147483647.
                     c.WriteLongInteger(-1);
                     c.WriteLongInteger(2147483647);
                   },
                   "-1  2147483647 "},
        OutputCase{
            "IntegerWithLineEnd", 80, false, [](Console& c, FakeTerminal&) { c.WriteInteger(63, true); }, " 63 \r\n"},
        OutputCase{"NumberIsOneItemForTheFittingRule", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // 27 + 14 = 41. Without its two blanks the number would have 12 characters
                     // and fit, so this case shows that they are counted.
                     c.WriteText(Repeat('a', 27));
                     c.WriteShortReal(16777216.0f, false);  // 14 characters, 13 left
                   },
                   Repeat('a', 27) + "\r\n 1.677722E+07 "},
        OutputCase{"NumberFillingTheRestStays", 40, false,
                   [](Console& c, FakeTerminal&) {
                     // 26 + 14 = 40 fits exactly, and the line end asked for by the second
                     // argument follows directly, with no extra one before it.
                     c.WriteText(Repeat('a', 26));
                     c.WriteShortReal(16777216.0f, true);
                   },
                   Repeat('a', 26) + " 1.677722E+07 \r\n"}),
    LabelOf<OutputCase>);

// The byte 0 is a blank cell on the display and is left out of redirected
// output; the byte 1 goes unchanged into redirected output.
INSTANTIATE_TEST_SUITE_P(
    ControlBytes, ConsoleOutput,
    ::testing::Values(OutputCase{"ByteZeroLeftOutOfRedirectedOutput", 80, false,
                                 [](Console& c, FakeTerminal&) {
                                   c.WriteText(" ");
                                   // Built by count, because a string made from the literal "\0"
                                   // would end at the zero byte and be empty, and the case would
                                   // test nothing.
                                   c.WriteText(std::string(1, '\0'));
                                   c.WriteText(" ");
                                 },
                                 "  "},
                      OutputCase{"ByteZeroIsABlankOnTheDisplay", 80, true,
                                 [](Console& c, FakeTerminal&) {
                                   c.WriteText(" ");
                                   c.WriteText(std::string(1, '\0'));
                                   c.WriteText(" ");
                                 },
                                 "   "},
                      OutputCase{"ByteOneUnchangedInRedirectedOutput", 80, false,
                                 [](Console& c, FakeTerminal&) {
                                   c.WriteText(" ");
                                   c.WriteText("\x01");
                                   c.WriteText(" ");
                                 },
                                 " \x01 "}),
    LabelOf<OutputCase>);

// A line goes out with its line end in one write, also one that begins a
// new line first; a line end alone is a write of its own.
TEST(ConsoleWrites, ALineAndItsEndAreOneWrite) {
  FakeTerminal terminal;
  terminal.width = 40;
  Console console(terminal);
  console.WriteLine("abc");
  console.WriteInteger(63, true);
  console.WriteText(Repeat('x', 38));
  // 38 + 3 = 41 does not fit, so a line end goes out first as a write of its own; "def" and its
  // own line end still leave together.
  console.WriteLine("def");
  console.WriteLine("");
  console.WriteText("g");
  console.WriteLineEnd();
  // The list of writes is compared, not the joined output, which would look the same however the
  // bytes were divided.
  EXPECT_EQ(terminal.writes,
            (std::vector<std::string>{"abc\r\n", " 63 \r\n", Repeat('x', 38), "\r\n", "def\r\n", "\r\n", "g", "\r\n"}));
}

TEST(ConsoleDisplay, ByteOneShowsAsAGlyphInOneCell) {
  FakeTerminal terminal;
  terminal.output_is_terminal = true;
  terminal.width = 40;
  Console console(terminal);
  console.WriteText("\x01");
  console.WriteText(Repeat('x', 39));  // fits: the glyph took one column
  EXPECT_EQ(terminal.output.find('\x01'), std::string::npos) << "a terminal shows no glyph for the raw byte";
  EXPECT_EQ(terminal.output.find("\r\n"), std::string::npos);
  // Stops the test before the substr below, whose start would wrap round to a huge position if the
  // output were shorter than 39 bytes. Being greater than 39 also proves that the glyph wrote
  // something.
  ASSERT_GT(terminal.output.size(), 39u);
  EXPECT_EQ(terminal.output.substr(terminal.output.size() - 39), Repeat('x', 39));
  // The 41st column: the line end before "y" shows that the glyph counted as one column and not as
  // none.
  console.WriteText("y");
  EXPECT_EQ(terminal.output.substr(terminal.output.size() - 3), "\r\ny");
}

TEST(ConsoleDisplay, ClearScreenActsOnTheDisplayOnly) {
  for (bool display : {false, true}) {
    FakeTerminal terminal;
    terminal.output_is_terminal = display;
    Console console(terminal);
    // The console passes the clear on to the terminal in both modes and adds no bytes of its own
    // to the output.
    console.ClearScreen();
    EXPECT_EQ(terminal.clears, 1);
    EXPECT_EQ(terminal.output, "");
  }
}

// Key reads from redirected standard input: one byte each, then the end.
TEST(ConsoleReadKey, RedirectedInputGivesOneByteAtATimeThenEnds) {
  FakeTerminal terminal;
  // The length is given because the text holds a zero byte, at which a string made from the
  // literal alone would end after three bytes.
  terminal.redirected_input = std::string("3\r\n\0\xff", 5);
  Console console(terminal);
  for (std::string expected :
       {std::string("3"), std::string("\r"), std::string("\n"), std::string(1, '\0'), std::string("\xff")})
    EXPECT_EQ(console.ReadKey(), expected);
  // The sixth read finds no byte left. It must throw and not return an empty text, which at a
  // terminal means that no key is waiting.
  EXPECT_THROW(console.ReadKey(), EndOfInput);
}

struct TerminalKeysCase {
  const char* label;
  // An empty chunk stands for a wait in which nothing arrives.
  std::vector<std::string> chunks;  // as the terminal delivers them
  std::vector<std::string> keys;    // the key texts read, before only empty ones follow
};

void PrintTo(const TerminalKeysCase& c, std::ostream* os) { *os << c.label; }

class ConsoleTerminalKeys : public ::testing::TestWithParam<TerminalKeysCase> {};

TEST_P(ConsoleTerminalKeys, ReadsWholeKeys) {
  FakeTerminal terminal;
  terminal.input_is_terminal = true;
  terminal.output_is_terminal = true;
  terminal.key_chunks.assign(GetParam().chunks.begin(), GetParam().chunks.end());
  Console console(terminal);
  std::vector<std::string> keys;
  // Eight reads are more than the keys of any case, so the last ones come back empty and are
  // dropped below. Empty texts between keys stay, as in the result "", "1", "~"; a case cannot
  // expect an empty text at its end.
  for (int i = 0; i < 8; ++i) keys.push_back(console.ReadKey());
  while (!keys.empty() && keys.back().empty()) keys.pop_back();
  EXPECT_EQ(keys, GetParam().keys);
  EXPECT_EQ(terminal.output, "") << "nothing is echoed";
}

// A special key reads as two bytes, a zero and a code. The braces list single characters, so the
// zero is kept as part of the text.
const std::string kF1{'\0', ';'};
const std::string kUp{'\0', 'H'};

// A sequence is put together across chunks until it is complete: "\x1b[1" and "1~3" give F1, then
// "3". An unknown one is consumed whole and yields one empty text, so its digits never pass for
// typed keys. ESC alone, with nothing after it, is a key itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTerminalKeys,
    ::testing::Values(TerminalKeysCase{"TypedAtOnceReadInOrder", {"12a"}, {"1", "2", "a"}},
                      TerminalKeysCase{"SequenceAndDigitInOneChunk", {"\x1b[11~2"}, {kF1, "2"}},
                      TerminalKeysCase{"SequenceSplitAcrossReads", {"\x1b", "[A"}, {kUp}},
                      TerminalKeysCase{"SequenceSplitInsideTheNumber", {"\x1b[1", "1~3"}, {kF1, "3"}},
                      TerminalKeysCase{"SequenceInThreePieces", {"\x1b[", "1", "1~2"}, {kF1, "2"}},
                      // Nothing more within the wait: the unfinished sequence is dropped
                      // and what comes later is keys of its own.
                      TerminalKeysCase{"PauseInsideASequence", {"\x1b[1", "", "1~"}, {"", "1", "~"}},
                      TerminalKeysCase{"LoneEscWhenNothingMoreComes", {"\x1b", ""}, {"\x1b"}},
                      TerminalKeysCase{"UnknownSequenceGivesNothing", {"\x1b[99~4"}, {"", "4"}},
                      TerminalKeysCase{"NoKeyWaiting", {""}, {}}),
    LabelOf<TerminalKeysCase>);

TEST(ConsoleReadKey, AtTheTerminalNeverWaitsForAKey) {
  FakeTerminal terminal;
  terminal.input_is_terminal = true;
  Console console(terminal);
  EXPECT_EQ(console.ReadKey(), "");
  EXPECT_EQ(terminal.waits, 0);
}

TEST(ConsoleWaitForKey, SleepsOnlyWhenNoKeyIsPending) {
  FakeTerminal terminal;
  terminal.input_is_terminal = true;
  terminal.key_chunks = {"ab"};
  Console console(terminal);
  EXPECT_EQ(console.ReadKey(), "a");
  // Both letters came in one chunk, so "b" is already held by the console. Asking the terminal
  // alone would sleep with a key at hand.
  console.WaitForKey();  // "b" is pending: no sleep
  EXPECT_EQ(terminal.waits, 0);
  EXPECT_EQ(console.ReadKey(), "b");
  console.WaitForKey();
  EXPECT_EQ(terminal.waits, 1);
}

TEST(ConsoleWaitForKey, RedirectedInputWaitsInTheReadInstead) {
  FakeTerminal terminal;
  Console console(terminal);
  // Returns at once even with no input left; the end of the input is reported by ReadKey, not
  // here.
  console.WaitForKey();
  EXPECT_EQ(terminal.waits, 0);
}

struct PromptCase {
  bool input_is_terminal;
  bool output_is_terminal;
  bool prompts;
};

// The suite below gives no name generator, so its tests are numbered, and this text tells which
// pair of streams a failing number means.
void PrintTo(const PromptCase& c, std::ostream* os) {
  *os << "input_" << (c.input_is_terminal ? "terminal" : "redirected") << "_output_"
      << (c.output_is_terminal ? "terminal" : "redirected");
}

class ConsolePrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(ConsolePrompt, PromptsOnlyWhenBothAreTheTerminal) {
  FakeTerminal terminal;
  terminal.input_is_terminal = GetParam().input_is_terminal;
  terminal.output_is_terminal = GetParam().output_is_terminal;
  Console console(terminal);
  // Leaves a started line, so that the prompt has to end it before writing its own text.
  console.WriteText("*Break*");
  console.PromptForKeyAtConsole();
  if (GetParam().prompts) {
    EXPECT_EQ(terminal.output, "*Break*\r\nHit any key to return to system\r\n");
    EXPECT_EQ(terminal.discards, 1);
    EXPECT_EQ(terminal.key_presses_awaited, 1);
    // Keys typed during the pause are discarded: none of them ends the wait.
    EXPECT_EQ(terminal.prompt_calls, (std::vector<std::string>{"PauseBriefly", "DiscardTypedKeys", "WaitForKeyPress"}));
  } else {
    // Not even a line end is added, and no key is awaited, so a run with either stream redirected
    // does not stop here.
    EXPECT_EQ(terminal.output, "*Break*");
    EXPECT_EQ(terminal.discards, 0);
    EXPECT_EQ(terminal.key_presses_awaited, 0);
  }
}

// The four pairs of the two flags, complete: the prompt needs somebody who can both read it and
// press a key.
INSTANTIATE_TEST_SUITE_P(Terminals, ConsolePrompt,
                         ::testing::Values(PromptCase{true, true, true}, PromptCase{true, false, false},
                                           PromptCase{false, true, false}, PromptCase{false, false, false}));

}  // namespace
}  // namespace telvaro::testing
