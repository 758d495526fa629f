// SPDX-License-Identifier: MIT
// The error trap, run directly with short sequences over an open image:
// its state, the number it keeps, and the output that ends the run.
#include "report/error_trap.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/run_end.h"
#include "report/failure_report.h"
#include "support/console_text.h"
#include "support/fake_file_system.h"
#include "support/printing.h"
#include "support/fake_terminal.h"

namespace telvaro::testing {
namespace {

using Call = FakeFileSystem::Call;
using TrapState = ErrorTrap::State;

enum class Ending { kNone, kFailedTest, kRaise25 };

struct TrapCase {
  const char* name;
  Ending ending;          // how the sequence ends after it opened the image
  FileFault close_error;  // the fault of the image's close, kNone: the close succeeds
  RunEnd end;
  TrapState state;
  ErrorNumber number;
  const char* data_line;   // the report's Data line; nullptr: no report
  const char* fatal_text;  // the fatal error's text; nullptr: not fatal
};

void PrintTo(const TrapCase& c, std::ostream* os) { *os << c.name; }

class ErrorTrapTest : public ::testing::Test {
 protected:
  ErrorTrapTest() {
    files.AddFile("t.iso", std::vector<std::uint8_t>(100, 7));
    state.MediaType = 1;
  }

  void Open() {
    state.StageCode = 3;
    image.Open("T.ISO", "t.iso");
    state.StageCode = 5;
  }

  FakeFileSystem files;
  FakeTerminal terminal;
  Console console{terminal};
  ImageFile image{files};
  RunState state;
  ErrorTrap trap;
};

class ErrorTrapEnding : public ErrorTrapTest, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(ErrorTrapEnding, StateNumberAndOutput) {
  const TrapCase& c = GetParam();
  EXPECT_EQ(trap.state(), TrapState::kArmed);
  EXPECT_EQ(trap.error_number(), 0);
  if (c.close_error != FileFault::kNone) files.Fail(Call::kClose, c.close_error);
  bool rest_ran = false;
  RunEnd end = trap.Run(
      [&] {
        Open();
        if (c.ending == Ending::kFailedTest) EnterFailureReport();
        if (c.ending == Ending::kRaise25) RaiseError(25);
        rest_ran = true;
      },
      state, image, console);

  EXPECT_EQ(end, c.end);
  EXPECT_EQ(trap.state(), c.state);
  EXPECT_EQ(trap.error_number(), c.number);
  EXPECT_EQ(rest_ran, c.ending == Ending::kNone);
  if (c.data_line) {
    EXPECT_EQ(terminal.output, ExpectedReport("**Could not find OSBOOT.IMG", "Error Code:  5 ", c.data_line));
  } else if (c.fatal_text) {
    EXPECT_NE(FatalAddress(terminal.output, "", c.fatal_text), "") << terminal.output;
  } else {
    EXPECT_EQ(terminal.output, "");
  }
  // A report or a fatal error released the image; a sequence that
  // succeeded leaves it to the run's own close.
  EXPECT_EQ(image.IsOpen(), c.ending == Ending::kNone);
  EXPECT_EQ(files.Calls(Call::kClose), c.ending == Ending::kNone ? 0 : 1);
  EXPECT_EQ(terminal.key_presses_awaited, 0);  // redirected: no key prompt
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ErrorTrapEnding,
    ::testing::Values(
        TrapCase{"sequence_succeeds", Ending::kNone, FileFault::kNone, RunEnd::kSuccess, TrapState::kArmed, 0, nullptr,
                 nullptr},
        TrapCase{"failed_test_reports_0_and_stays_armed", Ending::kFailedTest, FileFault::kNone, RunEnd::kReport,
                 TrapState::kArmed, 0, "Data:  1   0   0   0   0    0 ", nullptr},
        TrapCase{"failed_test_close_fails_reports_once_with_its_number", Ending::kFailedTest, FileFault::kDeviceError,
                 RunEnd::kReport, TrapState::kHandling, 57, "Data:  1   0   0   0   0    57 ", nullptr},
        TrapCase{"raised_error_reports_its_number", Ending::kRaise25, FileFault::kNone, RunEnd::kReport,
                 TrapState::kHandling, 25, "Data:  1   0   0   0   0    25 ", nullptr},
        TrapCase{"raised_error_close_fails_is_fatal", Ending::kRaise25, FileFault::kDeviceError, RunEnd::kFatal,
                 TrapState::kHandling, 57, nullptr, "Device I/O error"},
        TrapCase{"raised_error_close_refused_is_fatal", Ending::kRaise25, FileFault::kOther, RunEnd::kFatal,
                 TrapState::kHandling, 75, nullptr, "Path/File access error"}),
    [](const auto& test) { return std::string(test.param.name); });

// A break and the end of redirected input end the run without the report:
// the break shows "*Break*" and closes the image, the end of input ends it
// without a word. Any other exception passes through untouched, with
// nothing printed and nothing closed.
TEST_F(ErrorTrapTest, BreakEndOfInputAndOtherExceptions) {
  EXPECT_EQ(trap.Run([] { throw EndOfInput{}; }, state, image, console), RunEnd::kEndOfInput);
  EXPECT_EQ(terminal.output, "");
  EXPECT_THROW(trap.Run(
                   [&] {
                     Open();
                     throw std::runtime_error("x");
                   },
                   state, image, console),
               std::runtime_error);
  EXPECT_EQ(terminal.output, "");
  EXPECT_TRUE(image.IsOpen());
  EXPECT_EQ(trap.Run([] { throw UserBreak{false}; }, state, image, console), RunEnd::kBreak);
  EXPECT_EQ(terminal.output, "*Break*");
  EXPECT_FALSE(image.IsOpen());
  EXPECT_EQ(trap.state(), TrapState::kArmed);
  EXPECT_EQ(trap.error_number(), 0);
  EXPECT_EQ(terminal.key_presses_awaited, 0);
}

// At the console the fatal error waits for a key; the report never does.
TEST_F(ErrorTrapTest, FatalErrorAtTheConsoleWaitsForAKey) {
  terminal.input_is_terminal = terminal.output_is_terminal = true;
  files.Fail(Call::kClose, FileFault::kDeviceError);
  EXPECT_EQ(trap.Run(
                [&] {
                  Open();
                  RaiseError(25);
                },
                state, image, console),
            RunEnd::kFatal);
  EXPECT_EQ(terminal.key_presses_awaited, 1);
  EXPECT_EQ(terminal.prompt_calls, (std::vector<std::string>{"PauseBriefly", "DiscardTypedKeys", "WaitForKeyPress"}));
  EXPECT_NE(FatalAddress(terminal.output, "", "Device I/O error", "\r\nHit any key to return to system\r\n"), "")
      << terminal.output;
}

TEST_F(ErrorTrapTest, ReportAtTheConsoleDoesNotWait) {
  terminal.input_is_terminal = terminal.output_is_terminal = true;
  trap.Run(
      [&] {
        Open();
        RaiseError(25);
      },
      state, image, console);
  EXPECT_EQ(terminal.key_presses_awaited, 0);
  EXPECT_EQ(terminal.output,
            ExpectedReport("**Could not find OSBOOT.IMG", "Error Code:  5 ", "Data:  1   0   0   0   0    25 "));
}

}  // namespace
}  // namespace telvaro::testing
