// SPDX-License-Identifier: MIT
// The main sequence over the fakes: the usage path, the whole console text
// of a complete run, the end of redirected input at the menu, and the user
// break at the menu and while the image is being patched.
#include "run/patch_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/break_flag.h"
#include "support/console_text.h"
#include "support/fake_file_system.h"
#include "support/printing.h"
#include "support/fake_terminal.h"
#include "support/iso_fixture.h"

namespace telvaro::testing {
namespace {

using Call = FakeFileSystem::Call;

// Positions (1-based) of the traced typical run.
constexpr std::size_t kEntryAt = 49185;
constexpr std::size_t kBootRecordAt = 34817;

std::vector<std::uint8_t> Entry(std::uint8_t media_type) { return {0x88, media_type, 0, 0, 0, 0, 1, 0, 25, 0, 0, 0}; }

// The 71 bytes of the boot record descriptor's start, then the catalog
// pointer (sector 24).
std::vector<std::uint8_t> BootRecordBytes() {
  std::string text("\0CD001\1EL TORITO SPECIFICATION", 30);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.resize(71, 0);
  for (int b : {24, 0, 0, 0}) bytes.push_back(static_cast<std::uint8_t>(b));
  return bytes;
}

void Put(std::vector<std::uint8_t>& image, std::size_t position, const std::vector<std::uint8_t>& bytes,
         std::size_t count) {
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count),
            image.begin() + static_cast<std::ptrdiff_t>(position - 1));
}

// --- The usage path -------------------------------------------------------

class UsagePath : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UsagePath, BannerAndUsageOnlyNoMenuNoFile) {
  FakeFileSystem files;
  FakeTerminal terminal;
  terminal.redirected_input = "2";
  EXPECT_EQ(RunPatch(GetParam(), terminal, files), RunEnd::kSuccess);
  EXPECT_EQ(terminal.output, Banner() + kUsage);
  EXPECT_EQ(terminal.clears, 1);
  EXPECT_EQ(files.Calls(Call::kOpen), 0);
  EXPECT_EQ(files.Calls(Call::kCreate), 0);
}

INSTANTIATE_TEST_SUITE_P(EmptyTails, UsagePath,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{""},
                                           std::vector<std::string>{"   "}, std::vector<std::string>{" ", " "},
                                           std::vector<std::string>{"\r", "image.iso"}));

// --- Help and version ------------------------------------------------------

struct HelpCase {
  const char* label;
  std::vector<std::string> arguments;
  bool takes_slash_help;
  std::string output;  // everything written; empty: the tail is a name
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.label; }

class HelpAndVersion : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpAndVersion, ExactlyTheWholeTailAsksOtherwiseItIsAName) {
  const HelpCase& c = GetParam();
  FakeFileSystem files;
  FakeTerminal terminal;
  terminal.redirected_input = "2";
  EXPECT_EQ(RunPatch(c.arguments, terminal, files, {.takes_slash_help = c.takes_slash_help}),
            c.output.empty() ? RunEnd::kReport : RunEnd::kSuccess);
  EXPECT_EQ(terminal.clears, 1);
  if (c.output.empty()) {
    // A name: the menu, then the open at stage 3 (the name is refused or
    // created empty and refused by the length test).
    const std::string head = Banner() + kMenu + "\r\n" + "**Error opening ISO File\r\n";
    EXPECT_EQ(terminal.output.rfind(head, 0), 0u) << terminal.output;
    EXPECT_NE(terminal.output.find("\r\nError Code:  3 \r\n"), std::string::npos) << terminal.output;
  } else {
    EXPECT_EQ(terminal.output, c.output);
    EXPECT_EQ(files.Calls(Call::kOpen), 0);
    EXPECT_EQ(files.Calls(Call::kCreate), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tails, HelpAndVersion,
    ::testing::Values(
        HelpCase{"Help", {"--help"}, false, Banner() + kUsage},
        HelpCase{"HelpWhereSlashHelpIsTaken", {"--help"}, true, Banner() + kUsage},
        HelpCase{"HelpAfterLeadingBlanks", {"", "  --help"}, false, Banner() + kUsage},
        HelpCase{"Version", {"--version"}, false, Banner() + kVersionLine},
        HelpCase{"SlashHelpWhereTaken", {"/?"}, true, Banner() + kUsage},
        HelpCase{"SlashHelpElsewhereIsAName", {"/?"}, false, ""},
        HelpCase{"UpperCaseHelpIsAName", {"--HELP"}, false, ""},
        HelpCase{"HelpWithATrailingBlankIsAName", {"--help "}, false, ""},
        HelpCase{"HelpAndMoreIsAName", {"--help", "cd.iso"}, true, ""},
        HelpCase{"VersionAndHelpIsAName", {"--version", "--help"}, false, ""},
        HelpCase{"ShortHelpIsAName", {"-h"}, false, ""}, HelpCase{"SlashHelpAndMoreIsAName", {"/?", "x"}, true, ""}),
    LabelOf<HelpCase>);

// --- Complete runs ---------------------------------------------------------

struct CompleteCase {
  std::string input;
  std::uint8_t media_type;
};

void PrintTo(const CompleteCase& c, std::ostream* os) { *os << "media_type_" << int{c.media_type}; }

class CompleteRun : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteRun, PrintsTheWholeTextInOrderAndPatchesWithTheChosenType) {
  FakeFileSystem files;
  std::vector<std::uint8_t> before = TypicalImage().bytes();
  files.AddFile("image.iso", before);
  FakeTerminal terminal;
  terminal.redirected_input = GetParam().input;
  EXPECT_EQ(RunPatch({"image.iso"}, terminal, files), RunEnd::kSuccess);

  EXPECT_EQ(terminal.output, Banner() + kMenu + "\r\n" + kProgress + Success());
  // The progress and the success text: eleven lines, each with its line
  // end in one write.
  ASSERT_GE(terminal.writes.size(), 11u);
  std::string lines;
  for (std::size_t i = terminal.writes.size() - 11; i < terminal.writes.size(); ++i) {
    const std::string& written = terminal.writes[i];
    EXPECT_EQ(written.find("\r\n"), written.size() - 2) << "write " << i << ": " << written;
    lines += written;
  }
  EXPECT_EQ(lines, kProgress + Success());
  EXPECT_EQ(terminal.clears, 1);
  EXPECT_EQ(files.open_handles(), 0);
  std::vector<std::uint8_t> expected = before;
  Put(expected, kEntryAt, Entry(GetParam().media_type), 12);
  Put(expected, kBootRecordAt, BootRecordBytes(), 75);
  EXPECT_EQ(files.Find("image.iso")->data, expected);
}

INSTANTIATE_TEST_SUITE_P(MediaTypes, CompleteRun,
                         ::testing::Values(CompleteCase{"1", 1}, CompleteCase{"x2", 2}, CompleteCase{"3\r\n", 3},
                                           CompleteCase{"0954", 4}));

TEST(CommandTailAtTheOpen, LeadingBlanksDroppedAndTypedSpellingOpened) {
  FakeFileSystem files;
  files.AddFile("image.iso", TypicalImage().bytes());
  FakeTerminal terminal;
  terminal.redirected_input = "2";
  RunPatch({"", "  image.iso"}, terminal, files);
  EXPECT_EQ(terminal.output, Banner() + kMenu + "\r\n" + kProgress + Success());
}

TEST(CommandTailAtTheOpen, TrailingBlankReachesTheOpen) {
  FakeFileSystem files;
  std::vector<std::uint8_t> before = TypicalImage().bytes();
  files.AddFile("cd.iso", before);
  FakeTerminal terminal;
  terminal.redirected_input = "2";
  RunPatch({"cd.iso "}, terminal, files);
  // "cd.iso " is another name: it is created empty and refused.
  ASSERT_TRUE(files.Exists("cd.iso "));
  EXPECT_TRUE(files.Find("cd.iso ")->data.empty());
  EXPECT_EQ(files.Find("cd.iso")->data, before);
  EXPECT_EQ(terminal.output.rfind(Banner() + kMenu + "\r\n" + "**Error opening ISO File\r\n", 0), 0u)
      << terminal.output;
}

TEST(CommandTailAtTheOpen, SingleTabShowsTheMenuAndFailsAtTheOpen) {
  FakeFileSystem files;
  FakeTerminal terminal;
  terminal.redirected_input = "2";
  RunPatch({"\t"}, terminal, files);
  const std::string head = Banner() + kMenu + "\r\n" + "**Error opening ISO File\r\n";
  EXPECT_EQ(terminal.output.rfind(head, 0), 0u) << terminal.output;
  EXPECT_NE(terminal.output.find("\r\nError Code:  3 \r\n"), std::string::npos) << terminal.output;
  EXPECT_EQ(files.Calls(Call::kCreate), 0);
}

// --- Redirected input that ends before a valid key ------------------------

class InputEndsAtTheMenu : public ::testing::TestWithParam<std::string> {};

TEST_P(InputEndsAtTheMenu, EndsSilentlyWithoutOpeningTheImage) {
  FakeFileSystem files;
  FakeTerminal terminal;
  terminal.redirected_input = GetParam();
  EXPECT_EQ(RunPatch({"missing.iso"}, terminal, files), RunEnd::kEndOfInput);
  EXPECT_EQ(terminal.output, Banner() + kMenu);
  EXPECT_EQ(files.Calls(Call::kOpen), 0);
  EXPECT_EQ(files.Calls(Call::kCreate), 0);
  EXPECT_FALSE(files.Exists("missing.iso"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputEndsAtTheMenu,
                         ::testing::Values(std::string(), std::string("\r\n"), std::string("x90\r\n")));

// --- The user break --------------------------------------------------------

// Breaks are noted in the break flag, as the platform's handlers note them.
class BreakTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearNotedBreak(); }
  void TearDown() override { ClearNotedBreak(); }
};

struct MenuBreakCase {
  const char* label;
  BreakKind kind;
  bool input_is_terminal;
  bool output_is_terminal;
  std::string after_menu;  // the output after the menu's lines
  int key_presses_awaited;
};

void PrintTo(const MenuBreakCase& c, std::ostream* os) { *os << c.label; }

class BreakAtTheMenu : public BreakTest, public ::testing::WithParamInterface<MenuBreakCase> {};

TEST_P(BreakAtTheMenu, ShowsBreakAndNeverOpensTheImage) {
  const MenuBreakCase& c = GetParam();
  FakeFileSystem files;
  files.AddFile("image.iso", TypicalImage().bytes());
  FakeTerminal terminal;
  terminal.input_is_terminal = c.input_is_terminal;
  terminal.output_is_terminal = c.output_is_terminal;
  terminal.redirected_input = "2";  // read after the break is noted: the next check stops the run
  int signals = 0;
  terminal.on_wait = [&] {
    if (signals++ == 0) NoteBreak(c.kind);
  };
  EXPECT_EQ(RunPatch({"image.iso"}, terminal, files), RunEnd::kBreak);
  EXPECT_EQ(terminal.output, Banner() + kMenu + c.after_menu);
  EXPECT_EQ(terminal.key_presses_awaited, c.key_presses_awaited);
  EXPECT_GE(terminal.discards, 1) << "keys typed before the break are discarded";
  EXPECT_EQ(files.Calls(Call::kOpen), 0);
}

const std::string kPrompt = "*Break*\r\nHit any key to return to system\r\n";

INSTANTIATE_TEST_SUITE_P(
    Signals, BreakAtTheMenu,
    ::testing::Values(MenuBreakCase{"BreakKeyAtTheTerminal", BreakKind::kBreakKey, true, true, kPrompt, 1},
                      MenuBreakCase{"BreakKeyOutputRedirected", BreakKind::kBreakKey, true, false, "*Break*", 0},
                      MenuBreakCase{"BreakKeyInputRedirected", BreakKind::kBreakKey, false, true, "*Break*", 0},
                      MenuBreakCase{"BreakKeyBothRedirected", BreakKind::kBreakKey, false, false, "*Break*", 0},
                      MenuBreakCase{"EndAtTheTerminal", BreakKind::kEnd, true, true, "*Break*", 0},
                      MenuBreakCase{"EndBothRedirected", BreakKind::kEnd, false, false, "*Break*", 0}),
    LabelOf<MenuBreakCase>);

struct PatchBreakCase {
  const char* label;
  int short_write;             // the write (1-based) that stores only short_count bytes; 0: none
  std::size_t short_count;     //
  int writes;                  // write calls made before the break is noted
  std::size_t template_bytes;  // of the 75 boot record bytes, those written
  std::string last_line;       // the progress line before "*Break*"
};

void PrintTo(const PatchBreakCase& c, std::ostream* os) { *os << c.label; }

class BreakWhilePatching : public BreakTest, public ::testing::WithParamInterface<PatchBreakCase> {};

// The entry is one write, the boot record's template and catalog pointer
// one, the zero fill one. A write that comes up short is followed by one
// write per byte, each after a look for a break. A break noted during a
// write stops the run at the next check: before the next write, or before
// the progress line that ends the stage.
INSTANTIATE_TEST_SUITE_P(
    Stages, BreakWhilePatching,
    ::testing::Values(
        PatchBreakCase{"AfterTheEntry", 0, 0, 1, 0, "Found boot catalog\r\n"},
        PatchBreakCase{"InTheBootRecord", 0, 0, 2, 75, "Patched boot catalog\r\n"},
        PatchBreakCase{"InTheBootRecordAfterAShortWrite", 2, 10, 2, 10, "Patched boot catalog\r\n"},
        PatchBreakCase{"AfterTheLastTemplateByteByItself", 2, 0, 2 + 71, 71, "Patched boot catalog\r\n"},
        PatchBreakCase{"InTheZeroFill", 0, 0, 3, 75, "Patched EL TORITO SPECIFICATION\r\n"},
        PatchBreakCase{"InTheZeroFillAfterAShortWrite", 3, 100, 3 + 10, 75, "Patched EL TORITO SPECIFICATION\r\n"}),
    LabelOf<PatchBreakCase>);

TEST_P(BreakWhilePatching, LeavesTheImagePartlyPatchedWithoutAReport) {
  const PatchBreakCase& c = GetParam();
  FakeFileSystem files;
  std::vector<std::uint8_t> before = TypicalImage().bytes();
  files.AddFile("image.iso", before);
  if (c.short_write > 0) files.ShortWrite(c.short_count, c.short_write - 1);
  files.BreakDuring(Call::kWrite, c.writes);
  FakeTerminal terminal;
  terminal.redirected_input = "2";
  EXPECT_EQ(RunPatch({"image.iso"}, terminal, files), RunEnd::kBreak);

  const std::string& out = terminal.output;
  const std::string tail = c.last_line + "*Break*";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  EXPECT_EQ(out.find("An error has occurred"), std::string::npos);
  EXPECT_EQ(out.find("ISO Patch Successful"), std::string::npos);
  EXPECT_EQ(terminal.key_presses_awaited, 0);

  EXPECT_EQ(files.Calls(Call::kWrite), c.writes) << "no write after the break";
  EXPECT_EQ(files.open_handles(), 0);
  std::vector<std::uint8_t> expected = before;
  Put(expected, kEntryAt, Entry(2), 12);
  Put(expected, kBootRecordAt, BootRecordBytes(), c.template_bytes);
  EXPECT_EQ(files.Find("image.iso")->data, expected);
}

TEST_F(BreakTest, WhilePatchingAtTheTerminalPromptsForAKey) {
  FakeFileSystem files;
  files.AddFile("image.iso", TypicalImage().bytes());
  files.BreakDuring(Call::kWrite, 2);
  FakeTerminal terminal;
  terminal.input_is_terminal = true;
  terminal.output_is_terminal = true;
  terminal.key_chunks = {"2"};
  RunPatch({"image.iso"}, terminal, files);
  const std::string tail = "Patched boot catalog\r\n" + kPrompt;
  ASSERT_GE(terminal.output.size(), tail.size());
  EXPECT_EQ(terminal.output.substr(terminal.output.size() - tail.size()), tail);
  EXPECT_EQ(terminal.key_presses_awaited, 1);
  // Keys typed before "*Break*" and during the pause are discarded.
  EXPECT_EQ(terminal.prompt_calls,
            (std::vector<std::string>{"DiscardTypedKeys", "PauseBriefly", "DiscardTypedKeys", "WaitForKeyPress"}));
  EXPECT_EQ(files.open_handles(), 0);
}

TEST_F(BreakTest, TerminateWhilePatchingEndsWithoutPrompt) {
  FakeFileSystem files;
  files.AddFile("image.iso", TypicalImage().bytes());
  files.BreakDuring(Call::kWrite, 2, BreakKind::kEnd);
  FakeTerminal terminal;
  terminal.input_is_terminal = true;
  terminal.output_is_terminal = true;
  terminal.key_chunks = {"2"};
  RunPatch({"image.iso"}, terminal, files);
  const std::string tail = "Patched boot catalog\r\n*Break*";
  ASSERT_GE(terminal.output.size(), tail.size());
  EXPECT_EQ(terminal.output.substr(terminal.output.size() - tail.size()), tail);
  EXPECT_EQ(terminal.key_presses_awaited, 0);
}

// A break noted before the run starts stops it at the first check, before
// the screen is cleared.
TEST_F(BreakTest, NotedBeforeTheRunStopsAtTheFirstCheck) {
  FakeFileSystem files;
  FakeTerminal terminal;
  NoteBreak(BreakKind::kBreakKey);
  RunPatch({"image.iso"}, terminal, files);
  EXPECT_EQ(terminal.output, "*Break*");
  EXPECT_EQ(terminal.clears, 0);
  EXPECT_EQ(files.Calls(Call::kOpen), 0);
}

// --- A console that the program owns alone --------------------------------

// Explorer's window for an image dropped onto the program closes with it:
// there every end of the run asks for a key and waits for one. Each case
// runs twice, on a console shared with a shell and on one of its own.
struct OwnConsoleCase {
  const char* label;
  std::vector<std::string> arguments;
  bool input_is_terminal;
  bool output_is_terminal;
  BreakKind break_at_the_menu;  // noted at the menu's first wait; kNone: the key 2
  bool failing_disk;            // the entry's write fails and so does the close: a fatal error
  RunEnd end;
  bool waits;  // on a console of its own
};

void PrintTo(const OwnConsoleCase& c, std::ostream* os) { *os << c.label; }

class OwnConsole : public BreakTest, public ::testing::WithParamInterface<OwnConsoleCase> {
 protected:
  struct Result {
    RunEnd end;
    FakeTerminal terminal;
    std::vector<std::uint8_t> image;
  };

  Result Run(bool owns_console_alone) {
    const OwnConsoleCase& c = GetParam();
    ClearNotedBreak();
    FakeFileSystem files;
    files.AddFile("image.iso", TypicalImage().bytes());
    if (c.failing_disk) {
      files.Fail(Call::kWrite, FileFault::kDeviceError);
      files.Fail(Call::kClose, FileFault::kDeviceError);
    }
    Result result{RunEnd::kSuccess, {}, {}};
    FakeTerminal& terminal = result.terminal;
    terminal.owns_console_alone = owns_console_alone;
    terminal.input_is_terminal = c.input_is_terminal;
    terminal.output_is_terminal = c.output_is_terminal;
    if (c.break_at_the_menu == BreakKind::kNone) {
      terminal.key_chunks = {"2"};
      terminal.redirected_input = "2";
    } else {
      terminal.on_wait = [kind = c.break_at_the_menu] {
        if (NotedBreak() == BreakKind::kNone) NoteBreak(kind);
      };
    }
    result.end = RunPatch(c.arguments, terminal, files);
    result.image = files.Find("image.iso")->data;
    EXPECT_EQ(files.open_handles(), 0);
    return result;
  }
};

TEST_P(OwnConsole, WaitsForAKeyAfterEverythingElseOnlyOnItsOwnConsole) {
  const OwnConsoleCase& c = GetParam();
  Result shared = Run(false);
  Result own = Run(true);
  EXPECT_EQ(shared.end, c.end);
  EXPECT_EQ(own.end, c.end);
  EXPECT_EQ(own.image, shared.image);
  if (!c.waits) {
    EXPECT_EQ(own.terminal.output, shared.terminal.output);
    EXPECT_EQ(own.terminal.prompt_calls, shared.terminal.prompt_calls);
    EXPECT_EQ(own.terminal.key_presses_awaited, shared.terminal.key_presses_awaited);
    return;
  }
  // The prompt on a line of its own after the run's last text; the keys
  // typed before it are discarded; the line ends once the key is pressed.
  const std::string& before = shared.terminal.output;
  ASSERT_TRUE(before.ends_with("\r\n")) << before;
  EXPECT_EQ(own.terminal.output_at_key_press, before + kCloseWindowPrompt);
  EXPECT_EQ(own.terminal.output, before + kCloseWindowPrompt + "\r\n");
  std::vector<std::string> calls = shared.terminal.prompt_calls;
  calls.insert(calls.end(), {"DiscardTypedKeys", "WaitForKeyPress"});
  EXPECT_EQ(own.terminal.prompt_calls, calls);
  EXPECT_EQ(own.terminal.key_presses_awaited, shared.terminal.key_presses_awaited + 1);
}

// The fatal error and the break key wait for a key of their own, "Hit any
// key to return to system", and that key closes the window.
INSTANTIATE_TEST_SUITE_P(
    Ends, OwnConsole,
    ::testing::Values(
        OwnConsoleCase{"Usage", {}, true, true, BreakKind::kNone, false, RunEnd::kSuccess, true},
        OwnConsoleCase{"Version", {"--version"}, true, true, BreakKind::kNone, false, RunEnd::kSuccess, true},
        OwnConsoleCase{"Success", {"image.iso"}, true, true, BreakKind::kNone, false, RunEnd::kSuccess, true},
        OwnConsoleCase{"Report", {"missing.iso"}, true, true, BreakKind::kNone, false, RunEnd::kReport, true},
        OwnConsoleCase{"Fatal", {"image.iso"}, true, true, BreakKind::kNone, true, RunEnd::kFatal, false},
        OwnConsoleCase{"BreakKey", {"image.iso"}, true, true, BreakKind::kBreakKey, false, RunEnd::kBreak, false},
        OwnConsoleCase{"RequestToEnd", {"image.iso"}, true, true, BreakKind::kEnd, false, RunEnd::kBreak, false},
        OwnConsoleCase{"OutputToAFile", {"image.iso"}, true, false, BreakKind::kNone, false, RunEnd::kSuccess, false},
        OwnConsoleCase{"InputFromAFile", {"image.iso"}, false, true, BreakKind::kNone, false, RunEnd::kSuccess, false},
        OwnConsoleCase{"BothFiles", {"missing.iso"}, false, false, BreakKind::kNone, false, RunEnd::kReport, false}),
    LabelOf<OwnConsoleCase>);

}  // namespace
}  // namespace telvaro::testing
