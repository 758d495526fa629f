// SPDX-License-Identifier: MIT
// The bytes a terminal sends for a key, turned into the key text of a PC
// keyboard: one character, or NUL and the scan code.
#include "console/key_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "support/printing.h"

namespace telvaro {
namespace {

// Feeds ParseKey one byte string per row and checks the bytes it took, the key text it gave and
// whether it asks for more input. The rows are KeyCase values grouped into suites by kind of key,
// and one parameterised test body runs them all. Scan builds the expected text of a key that has
// no character: two bytes, NUL and the scan code. Its braces matter, because with parentheses '\0'
// would be taken as a count of zero and give an empty string. kEsc is the prefix from which the
// sequences are put together.
std::string Scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

// Rows are filled by position, so the order of the fields is part of every table below: first the
// input (bytes, more_may_follow), then the expected result (consumed, text, incomplete).
struct KeyCase {
  // Unique within a suite and made of letters and digits only, as GoogleTest demands of the names
  // of parameterised tests.
  const char* label;
  // A std::string and not a C string, so that a row can hold a NUL byte as input.
  std::string bytes;
  // Matters for input that is cut short: ESC alone is held back when this is true, but is the Esc
  // key when it is false.
  bool more_may_follow;
  // Zero goes together with incomplete in the tables; any other result takes at least one byte, so
  // a caller that loops over its buffer moves forward.
  std::size_t consumed;
  // Empty with a nonzero consumed means that the bytes were dropped without giving a key.
  std::string text;
  bool incomplete;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.label; }

class ParseKeyCases : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ParseKeyCases, TakesOneKeyFromTheFront) {
  const KeyCase& c = GetParam();
  // One call per row: bytes behind the first key are not parsed here, they only have to stay out
  // of consumed. "21" gives "2" with 1 consumed, and the "1" is left over.
  ParsedKey key = ParseKey(c.bytes, c.more_may_follow);
  EXPECT_EQ(key.consumed, c.consumed);
  EXPECT_EQ(key.text, c.text);
  EXPECT_EQ(key.incomplete, c.incomplete);
}

// Being a std::string it can be joined with + to what follows. It also ends the hex escape:
// written as one literal, "\x1ba" would be read as a single escape with the digits 1ba, not as ESC
// and the letter a.
const std::string kEsc = "\x1b";

// Bytes that start no sequence come back unchanged, control bytes included: 8 and 127 stay two
// different texts. A NUL byte gives a text of length one, which keeps it apart from the two-byte
// scan code texts. The byte E4 is a key at once and is not held back as the start of a longer
// character.
INSTANTIATE_TEST_SUITE_P(
    PlainKeys, ParseKeyCases,
    ::testing::Values(KeyCase{"Digit", "2", true, 1, "2", false}, KeyCase{"DigitOfSeveral", "21", true, 1, "2", false},
                      KeyCase{"Letter", "a", true, 1, "a", false}, KeyCase{"Enter", "\r", true, 1, "\r", false},
                      KeyCase{"Backspace", "\b", true, 1, "\b", false},
                      KeyCase{"Delete127", "\x7f", true, 1, "\x7f", false}, KeyCase{"Tab", "\t", true, 1, "\t", false},
                      KeyCase{"CtrlC", "\x03", true, 1, "\x03", false},
                      KeyCase{"NulByte", std::string(1, '\0'), true, 1, std::string(1, '\0'), false},
                      KeyCase{"HighByte", "\xe4", true, 1, "\xe4", false}),
    LabelOf<KeyCase>);

// A second ESC settles the first one as the Esc key. Of ESC ESC [ A one byte is taken, and the
// three left are what the CsiUp row reads as cursor up.
INSTANTIATE_TEST_SUITE_P(Escape, ParseKeyCases,
                         ::testing::Values(KeyCase{"LoneEscMayBeASequenceStart", kEsc, true, 0, "", true},
                                           KeyCase{"LoneEscWhenNothingFollows", kEsc, false, 1, kEsc, false},
                                           KeyCase{"EscEsc", kEsc + kEsc, true, 1, kEsc, false},
                                           KeyCase{"EscThenSequence", kEsc + kEsc + "[A", true, 1, kEsc, false}),
                         LabelOf<KeyCase>);

// The different encodings of a key must end in the same scan code: ESC [ H, ESC O H, ESC [ 1 ~ and
// ESC [ 7 ~ are all Home, 71. A modifier is read over but changes nothing: ESC [ 1 ; 5 A takes 6
// bytes and gives 72, as plain cursor up does.
INSTANTIATE_TEST_SUITE_P(
    CursorAndEditingKeys, ParseKeyCases,
    ::testing::Values(
        KeyCase{"CsiUp", kEsc + "[A", true, 3, Scan(72), false},
        KeyCase{"CsiDown", kEsc + "[B", true, 3, Scan(80), false},
        KeyCase{"CsiRight", kEsc + "[C", true, 3, Scan(77), false},
        KeyCase{"CsiLeft", kEsc + "[D", true, 3, Scan(75), false},
        KeyCase{"CsiHome", kEsc + "[H", true, 3, Scan(71), false},
        KeyCase{"CsiEnd", kEsc + "[F", true, 3, Scan(79), false},
        KeyCase{"CsiKeypad5", kEsc + "[E", true, 3, Scan(76), false},
        KeyCase{"Ss3Up", kEsc + "OA", true, 3, Scan(72), false},
        KeyCase{"Ss3Down", kEsc + "OB", true, 3, Scan(80), false},
        KeyCase{"Ss3Right", kEsc + "OC", true, 3, Scan(77), false},
        KeyCase{"Ss3Left", kEsc + "OD", true, 3, Scan(75), false},
        KeyCase{"Ss3Home", kEsc + "OH", true, 3, Scan(71), false},
        KeyCase{"Ss3End", kEsc + "OF", true, 3, Scan(79), false},
        KeyCase{"Vt220Home", kEsc + "[1~", true, 4, Scan(71), false},
        KeyCase{"Vt220Insert", kEsc + "[2~", true, 4, Scan(82), false},
        KeyCase{"Vt220Delete", kEsc + "[3~", true, 4, Scan(83), false},
        KeyCase{"Vt220End", kEsc + "[4~", true, 4, Scan(79), false},
        KeyCase{"PageUp", kEsc + "[5~", true, 4, Scan(73), false},
        KeyCase{"PageDown", kEsc + "[6~", true, 4, Scan(81), false},
        KeyCase{"RxvtHome", kEsc + "[7~", true, 4, Scan(71), false},
        KeyCase{"RxvtEnd", kEsc + "[8~", true, 4, Scan(79), false},
        KeyCase{"CtrlUpWithModifier", kEsc + "[1;5A", true, 6, Scan(72), false},
        KeyCase{"ShiftDeleteWithModifier", kEsc + "[3;2~", true, 6, Scan(83), false},
        KeyCase{"ShiftTab", kEsc + "[Z", true, 3, Scan(15), false},
        KeyCase{"SequenceThenDigit", kEsc + "[A2", true, 3, Scan(72), false}),
    LabelOf<KeyCase>);

// F1-F12 as xterm, VT220 and the Linux console send them.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, ParseKeyCases,
    ::testing::Values(
        KeyCase{"XtermF1", kEsc + "OP", true, 3, Scan(59), false},
        KeyCase{"XtermF2", kEsc + "OQ", true, 3, Scan(60), false},
        KeyCase{"XtermF3", kEsc + "OR", true, 3, Scan(61), false},
        KeyCase{"XtermF4", kEsc + "OS", true, 3, Scan(62), false},
        KeyCase{"XtermShiftF1", kEsc + "[1;2P", true, 6, Scan(59), false},
        KeyCase{"Vt220F1", kEsc + "[11~", true, 5, Scan(59), false},
        KeyCase{"Vt220F2", kEsc + "[12~", true, 5, Scan(60), false},
        KeyCase{"Vt220F3", kEsc + "[13~", true, 5, Scan(61), false},
        KeyCase{"Vt220F4", kEsc + "[14~", true, 5, Scan(62), false},
        KeyCase{"F5", kEsc + "[15~", true, 5, Scan(63), false}, KeyCase{"F6", kEsc + "[17~", true, 5, Scan(64), false},
        KeyCase{"F7", kEsc + "[18~", true, 5, Scan(65), false}, KeyCase{"F8", kEsc + "[19~", true, 5, Scan(66), false},
        KeyCase{"F9", kEsc + "[20~", true, 5, Scan(67), false}, KeyCase{"F10", kEsc + "[21~", true, 5, Scan(68), false},
        KeyCase{"F11", kEsc + "[23~", true, 5, Scan(133), false},
        KeyCase{"F12", kEsc + "[24~", true, 5, Scan(134), false},
        KeyCase{"LinuxF1", kEsc + "[[A", true, 4, Scan(59), false},
        KeyCase{"LinuxF2", kEsc + "[[B", true, 4, Scan(60), false},
        KeyCase{"LinuxF3", kEsc + "[[C", true, 4, Scan(61), false},
        KeyCase{"LinuxF4", kEsc + "[[D", true, 4, Scan(62), false},
        KeyCase{"LinuxF5", kEsc + "[[E", true, 4, Scan(63), false},
        // The "1" inside F1 is never a key of its own.
        KeyCase{"F1ThenDigit", kEsc + "[11~1", true, 5, Scan(59), false}),
    LabelOf<KeyCase>);

// Alt with a key: ESC and the key, the scan code of the key's position.
INSTANTIATE_TEST_SUITE_P(
    AltKeys, ParseKeyCases,
    ::testing::Values(
        KeyCase{"AltA", kEsc + "a", true, 2, Scan(30), false},
        KeyCase{"AltShiftA", kEsc + "A", true, 2, Scan(30), false},
        KeyCase{"AltQ", kEsc + "q", true, 2, Scan(16), false}, KeyCase{"AltM", kEsc + "m", true, 2, Scan(50), false},
        KeyCase{"AltZ", kEsc + "z", true, 2, Scan(44), false}, KeyCase{"Alt1", kEsc + "1", true, 2, Scan(120), false},
        KeyCase{"Alt2", kEsc + "2", true, 2, Scan(121), false}, KeyCase{"Alt9", kEsc + "9", true, 2, Scan(128), false},
        KeyCase{"Alt0", kEsc + "0", true, 2, Scan(129), false},
        KeyCase{"AltPunctuationDropped", kEsc + ",", true, 2, "", false}),
    LabelOf<KeyCase>);

// A sequence that names no known key is still consumed up to its final byte, so that none of its
// digits is mistaken for a typed one: of ESC [ 9 9 ~ 3 five bytes go and the 3 stays. The overlong
// row counts 2 + 40 + 1 = 43 bytes. The twenty nines exceed 64 bits and must be dropped too, not
// wrap round to the number of some key.
INSTANTIATE_TEST_SUITE_P(
    UnknownSequencesDropped, ParseKeyCases,
    ::testing::Values(KeyCase{"UnknownTilde", kEsc + "[99~", true, 5, "", false},
                      KeyCase{"BracketedPasteStart", kEsc + "[200~", true, 6, "", false},
                      KeyCase{"UnknownFinalLetter", kEsc + "[1;2x", true, 6, "", false},
                      KeyCase{"UnknownSs3", kEsc + "Oz", true, 3, "", false},
                      KeyCase{"UnknownLinuxKey", kEsc + "[[Z", true, 4, "", false},
                      KeyCase{"UnknownThenDigitLeftForNextRead", kEsc + "[99~3", true, 5, "", false},
                      // A control byte inside a sequence breaks it: what came
                      // before is dropped and the byte is the next key.
                      KeyCase{"BrokenByEsc", kEsc + "[1" + kEsc + "[A", true, 3, "", false},
                      KeyCase{"BrokenByCarriageReturn", kEsc + "[1\r", true, 3, "", false},
                      // A sequence longer than any key's is dropped whole, its
                      // final byte included; unfinished, it is not waited for.
                      KeyCase{"OverlongParameters", kEsc + "[" + std::string(40, '1') + "~", true, 43, "", false},
                      KeyCase{"OverlongUnfinished", kEsc + "[" + std::string(40, '1'), true, 42, "", false},
                      KeyCase{"NumberOutOfRange", kEsc + "[99999999999999999999~", true, 23, "", false}),
    LabelOf<KeyCase>);

// A sequence cut short: with more bytes possible the parser waits for
// them; when none come it drops what it has.
INSTANTIATE_TEST_SUITE_P(
    IncompleteSequences, ParseKeyCases,
    ::testing::Values(
        KeyCase{"CsiIntroducerOnly", kEsc + "[", true, 0, "", true},
        KeyCase{"CsiIntroducerOnlyFinal", kEsc + "[", false, 2, "", false},
        KeyCase{"Ss3IntroducerOnly", kEsc + "O", true, 0, "", true},
        KeyCase{"Ss3IntroducerOnlyFinal", kEsc + "O", false, 2, "", false},
        KeyCase{"HalfF1", kEsc + "[1", true, 0, "", true}, KeyCase{"HalfF1Final", kEsc + "[1", false, 3, "", false},
        KeyCase{"F1WithoutTilde", kEsc + "[11", true, 0, "", true},
        KeyCase{"F1WithoutTildeFinal", kEsc + "[11", false, 4, "", false},
        KeyCase{"LinuxFunctionKeyStart", kEsc + "[[", true, 0, "", true},
        KeyCase{"LinuxFunctionKeyStartFinal", kEsc + "[[", false, 3, "", false},
        KeyCase{"ModifierStart", kEsc + "[1;", true, 0, "", true}),
    LabelOf<KeyCase>);

}  // namespace
}  // namespace telvaro
