// SPDX-License-Identifier: MIT
// The failure report, the stage lines, the fatal error's message, the
// error texts and raised errors, called directly.
#include "report/failure_report.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

#include "console/console.h"
#include "core/raised_error.h"
#include "core/run_state.h"
#include "image/image_file.h"
#include "report/error_table.h"
#include "support/console_text.h"
#include "support/fake_file_system.h"
#include "support/fake_terminal.h"

namespace telvaro::testing {
namespace {

using Call = FakeFileSystem::Call;

// Runs a step and hands back a copy of the error it raised, so that a test can compare the
// locations of several errors after their handlers have ended.
RaisedError Raised(void (*raise)()) {
  try {
    raise();
  } catch (const RaisedError& error) {
    return error;
  }
  // Without this recorded failure a step that raises nothing could go unnoticed: two placeholders
  // both hold location 0 and would compare as equal.
  ADD_FAILURE() << "nothing was raised";
  return RaisedError(0, 0);
}

// ---------------------------------------------------------------------------
// The stage line for every stage code, and the whole report around it.

struct StageCase {
  // A float because the codes include 1.5, which a float holds exactly.
  float code;
  const char* stage_line;  // "" where the code has none
  // A number that is not negative has a blank in its sign position, so 1 gives two blanks after
  // the colon and -1 gives one.
  const char* error_code_line;
};

// GoogleTest finds this overload through the argument's namespace and names a failing case by its
// code instead of dumping the struct's bytes.
void PrintTo(const StageCase& c, std::ostream* os) { *os << "StageCode " << c.code; }

class StageLine : public ::testing::TestWithParam<StageCase> {};

TEST_P(StageLine, StageMessageAndWholeReport) {
  const StageCase& c = GetParam();
  EXPECT_STREQ(StageMessage(c.code), c.stage_line);

  FakeTerminal terminal;
  Console console(terminal);
  FakeFileSystem files;
  ImageFile image(files);
  RunState state;
  state.StageCode = c.code;
  PrintFailureReport(state, 0, image, console);
  // The run state is otherwise untouched, so each number prints as 0. The four blanks before the
  // last 0 are the trailing blank of the number before it, two separators around the empty
  // WriteByte, and the sign position.
  EXPECT_EQ(terminal.output, ExpectedReport(c.stage_line, c.error_code_line, "Data:  0   0   0   0   0    0 "));
  EXPECT_EQ(files.Calls(Call::kClose), 0);  // nothing was open
}

// Codes 2 and 11 have no text, yet their reports still carry the error code and the data. The
// codes -1, 0, 1 and 1.5 share one text.
INSTANTIATE_TEST_SUITE_P(
    EveryCode, StageLine,
    ::testing::Values(
        StageCase{-1, "**General Error", "Error Code: -1 "}, StageCase{0, "**General Error", "Error Code:  0 "},
        StageCase{1, "**General Error", "Error Code:  1 "}, StageCase{1.5f, "**General Error", "Error Code:  1.5 "},
        StageCase{2, "", "Error Code:  2 "}, StageCase{3, "**Error opening ISO File", "Error Code:  3 "},
        StageCase{4, "**Could not find BOOTCAT.BIN", "Error Code:  4 "},
        StageCase{5, "**Could not find OSBOOT.IMG", "Error Code:  5 "},
        StageCase{6, "**Could not find boot catalog", "Error Code:  6 "},
        StageCase{7, "**Error patching boot catalog", "Error Code:  7 "},
        StageCase{8, "**Error patching boot record", "Error Code:  8 "},
        StageCase{9, "**Error patching Sector 17", "Error Code:  9 "},
        StageCase{10, "**Error closing ISO File", "Error Code:  10 "}, StageCase{11, "", "Error Code:  11 "}));

// ---------------------------------------------------------------------------
// The Data line: seven items, a single blank between each two, each number
// with its sign position and trailing blank.

struct DataCase {
  const char* name;
  RunState state;
  // Passed to PrintFailureReport beside the state, and printed as the last item of the line.
  ErrorNumber error_number;
  // Matters for a zero byte in WriteByte: the terminal shows it as a blank, redirected output
  // drops it.
  bool display;  // standard output is the terminal
  const char* data_line;
};

// Takes the values in the order the Data line prints them. The stage code is fixed at 8, so each
// case shares the same two lines above its data.
RunState State(float media, ImagePosition scan, std::int32_t catalog, ImagePosition entry, float value,
               std::string write_byte) {
  RunState state;
  state.StageCode = 8;
  state.MediaType = media;
  state.ScanPosition = scan;
  state.CatalogPosition = catalog;
  state.EntryPosition = entry;
  state.TemplateValue = value;
  state.WriteByte = std::move(write_byte);
  return state;
}

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class DataLine : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataLine, ItemsInTheirFormats) {
  const DataCase& c = GetParam();
  FakeTerminal terminal;
  terminal.output_is_terminal = c.display;
  Console console(terminal);
  FakeFileSystem files;
  ImageFile image(files);
  PrintFailureReport(c.state, c.error_number, image, console);
  EXPECT_EQ(terminal.output, ExpectedReport("**Error patching boot record", "Error Code:  8 ", c.data_line));
}

// Scan and entry positions print with at most seven significant digits: 9999999 stays plain,
// 10000000 becomes 1E+07, and 16777217 rounds to 1.677722E+07. The catalog position keeps all its
// digits, as 2147483647 shows. The zero byte is built with a count because the literal "\0" would
// convert to an empty string. Dropped, it leaves four blanks between 0 and 61; shown as a blank,
// it makes five.
INSTANTIATE_TEST_SUITE_P(
    Values, DataLine,
    ::testing::Values(
        DataCase{"nothing_set_after_menu", State(2, 0, 0, 0, 0, ""), 0, false, "Data:  2   0   0   0   0    0 "},
        DataCase{"template_byte_E", State(2, 8, 49181, 49185, 69, "E"), 61, false,
                 "Data:  2   8   49181   49185   69  E  61 "},
        DataCase{"exponent_forms_and_negative_long", State(4, 16777217, -1, 20480033, 69, "E"), 6, false,
                 "Data:  4   1.677722E+07  -1   2.048003E+07   69  E  6 "},
        DataCase{"largest_positions", State(1, 2147483647, 2147483647, 10240004, 0, ""), 63, false,
                 "Data:  1   2.147484E+09   2147483647   1.024E+07   0    63 "},
        DataCase{"plain_up_to_seven_digits_and_blank_byte", State(3, 9999999, 0, 10000000, 1, " "), 25, false,
                 "Data:  3   9999999   0   1E+07   1     25 "},
        DataCase{"zero_byte_left_out_of_redirected_output", State(2, 34900, 49181, 49185, 0, std::string(1, '\0')), 61,
                 false, "Data:  2   34900   49181   49185   0    61 "},
        DataCase{"zero_byte_is_a_blank_on_the_display", State(2, 34900, 49181, 49185, 0, std::string(1, '\0')), 61,
                 true, "Data:  2   34900   49181   49185   0     61 "},
        DataCase{"byte_1_unchanged_in_redirected_output", State(2, 7, 49181, 49185, 1, "\x01"), 57, false,
                 "Data:  2   7   49181   49185   1  \x01  57 "}),
    [](const auto& test) { return std::string(test.param.name); });

// A plain TEST that borrows only the suite's name: it takes no parameter and runs once, apart from
// the table's cases.
TEST(DataLine, ItemThatDoesNotFitStartsANewLine) {
  FakeTerminal terminal;
  terminal.width = 40;
  Console console(terminal);
  FakeFileSystem files;
  ImageFile image(files);
  // "Data:  2   47252   49181   49185   0   " holds 39 characters (the
  // blank behind the 0, the separator, the empty WriteByte, the separator);
  // the error number's 4 characters do not fit in the one column left.
  PrintFailureReport(State(2, 47252, 49181, 49185, 0, ""), 61, image, console);
  // The item moves to the next line whole, sign position included, and the blanks already written
  // stay at the end of the first line.
  EXPECT_EQ(terminal.output, ExpectedReport("**Error patching boot record", "Error Code:  8 ",
                                            "Data:  2   47252   49181   49185   0   \r\n 61 "));
}

// ---------------------------------------------------------------------------
// The report's first step closes the image; a close that fails raises
// before any line is printed.

class ReportClose : public ::testing::Test {
 protected:
  // Each test starts with an open image, so the report has a handle to release. Stage 3 and media
  // type 2 are the values expected in the printed lines.
  ReportClose() {
    files.AddFile("t.iso", std::vector<std::uint8_t>(100, 7));
    image.Open("T.ISO", "t.iso");
    state.StageCode = 3;
    state.MediaType = 2;
  }

  // Members are built in the order declared and destroyed in reverse. The file system and the
  // terminal must stay above the image and the console that are built on them.
  FakeFileSystem files;
  FakeTerminal terminal;
  Console console{terminal};
  ImageFile image{files};
  RunState state;
};

TEST_F(ReportClose, ClosesTheImageThenPrints) {
  PrintFailureReport(state, 0, image, console);
  EXPECT_FALSE(image.IsOpen());
  EXPECT_EQ(files.open_handles(), 0);
  // A count of exactly 1 also rules out a second close of a file already released.
  EXPECT_EQ(files.Calls(Call::kClose), 1);
  EXPECT_EQ(
      terminal.output, ExpectedReport("**Error opening ISO File", "Error Code:  3 ", "Data:  2   0   0   0   0    0 "));
}

TEST_F(ReportClose, FailingCloseRaisesBeforeAnyLine) {
  files.Fail(Call::kClose, FileFault::kDeviceError);
  try {
    // The error number passed in is 0, so the 57 checked below can come only from the failed
    // close.
    PrintFailureReport(state, 0, image, console);
    ADD_FAILURE() << "the failed close raised nothing";
  } catch (const RaisedError& error) {
    EXPECT_EQ(error.number(), 57);
  }
  // A report that printed first and closed later would leave text here.
  EXPECT_EQ(terminal.output, "");
  EXPECT_FALSE(image.IsOpen());  // the failed close released the file
  EXPECT_EQ(files.open_handles(), 0);
}

// ---------------------------------------------------------------------------
// The fatal error's message for every number of the table: the text, the
// line 100 of module "TELVARO " and the location in hexadecimal.

struct FatalCase {
  // The same sixteen numbers are listed again in the CarriesTheNumber test; a number added to one
  // list belongs in the other.
  ErrorNumber number;
  const char* text;
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.number; }

class FatalMessage : public ::testing::TestWithParam<FatalCase> {};

// The error is built directly with a chosen location, which makes the address predictable. The
// upper 16 bits print before the colon and the lower 16 after it, four digits each with leading
// zeros kept: 0x1A2B0042 gives 1A2B:0042. The module name's own trailing blank accounts for the
// two blanks before "at".
TEST_P(FatalMessage, TextLineModuleAndAddress) {
  const FatalCase& c = GetParam();
  EXPECT_EQ(ErrorText(c.number), c.text);

  FakeTerminal terminal;
  Console console(terminal);
  PrintFatalError(RaisedError(c.number, 0x1A2B0042), console);
  // The output stood at the start of a line: an empty line comes first.
  EXPECT_EQ(terminal.output, "\r\n" + std::string(c.text) + " in line 100 of module TELVARO  at address 1A2B:0042\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    ErrorTable, FatalMessage,
    ::testing::Values(FatalCase{6, "Overflow"}, FatalCase{25, "Device fault"}, FatalCase{52, "Bad file name or number"},
                      FatalCase{53, "File not found"}, FatalCase{54, "Bad file mode"},
                      FatalCase{57, "Device I/O error"}, FatalCase{61, "Disk full"}, FatalCase{63, "Bad record number"},
                      FatalCase{64, "Bad file name"}, FatalCase{67, "Too many files"},
                      FatalCase{68, "Device unavailable"}, FatalCase{70, "Permission denied"},
                      FatalCase{71, "Disk not ready"}, FatalCase{72, "Disk-media error"},
                      FatalCase{75, "Path/File access error"}, FatalCase{76, "Path not found"}));

// Here the leading line break only ends the started line, so no empty line appears between the two
// texts.
TEST(FatalMessage, EndsALineThatHoldsCharactersAndPrintsUpperCaseHex) {
  FakeTerminal terminal;
  Console console(terminal);
  console.WriteText("*Patched");
  PrintFatalError(RaisedError(75, 0xABCDEF01), console);
  EXPECT_EQ(
      terminal.output, "*Patched\r\nPath/File access error in line 100 of module TELVARO  at address ABCD:EF01\r\n");
}

// ---------------------------------------------------------------------------
// RaiseError: an exception carrying the number, and a location that names
// the raising step the same way every time.

void RaiseHere() { RaiseError(57); }
// Same body and same number as RaiseHere on purpose: only the place of the raise differs. Merging
// the two would leave the location test nothing to tell apart.
void RaiseThere() { RaiseError(57); }

TEST(RaiseError, CarriesTheNumber) {
  for (ErrorNumber number :
       std::initializer_list<ErrorNumber>{6, 25, 52, 53, 54, 57, 61, 63, 64, 67, 68, 70, 71, 72, 75, 76}) {
    try {
      RaiseError(number);
    } catch (const RaisedError& error) {
      EXPECT_EQ(error.number(), number);
      // Skips the failure below, which is reached only when RaiseError returns normally.
      continue;
    }
    ADD_FAILURE() << number << " was not raised";
  }
}

TEST(RaiseError, LocationIsStableForOneStepAndTellsStepsApart) {
  // The first two errors come from separate calls of Raised but from one RaiseError step, so the
  // location must depend on that step and not on the outer caller.
  RaisedError first = Raised(RaiseHere), again = Raised(RaiseHere), other = Raised(RaiseThere);
  EXPECT_EQ(first.location(), again.location());
  EXPECT_NE(first.location(), other.location());
}

}  // namespace
}  // namespace telvaro::testing
