// SPDX-License-Identifier: MIT
// prepare-iso's command line: the build with its options anywhere among
// the three paths, --help, --version and --check IMAGE; "--" ending the
// options; the paths byte for byte; the usage errors in prepare-iso's
// words; the usage texts.
#include "prepare/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "prepare/refusal.h"
#include "support/printing.h"

namespace telvaro::prepare {
namespace {

using Request = CommandLine::Request;

// The fields not set here keep CommandLine's defaults, so a case that expects this line also
// demands that the parser left the tool, the --efi list, both flags, the check image and the usage
// error alone.
CommandLine Build(std::string boot_image, std::string folder, std::string output) {
  CommandLine line;
  line.boot_image = std::move(boot_image);
  line.folder = std::move(folder);
  line.output = std::move(output);
  return line;
}

// The build of boot.img, cd and out.iso with these options.
CommandLine BuildWith(std::string tool, std::vector<std::string> efi, bool pad_floppy) {
  CommandLine line = Build("boot.img", "cd", "out.iso");
  line.tool = std::move(tool);
  line.efi = std::move(efi);
  line.pad_floppy = pad_floppy;
  return line;
}

// The paths stay at their defaults here, so "boot.img cd --help out.iso" passes only if the parser
// drops the paths it met around --help.
CommandLine Only(Request request) {
  CommandLine line;
  line.request = request;
  return line;
}

// The one path belongs in check_image; boot_image keeps its default, so a parser that also left
// the path there would fail.
CommandLine Check(std::string image) {
  CommandLine line;
  line.request = Request::kCheck;
  line.check_image = std::move(image);
  return line;
}

// Nothing but the message is set, so an error must not carry half a build with it: "--pad-floppy
// --efi x.efi cd" has to come back with pad_floppy and efi at their defaults.
CommandLine Usage(std::string what) {
  CommandLine line;
  line.request = Request::kUsageError;
  line.usage_error = std::move(what);
  return line;
}

// The option appears twice in the message: "-boot.img" gives "unknown option '-boot.img'" and, as
// the way out, "./-boot.img".
std::string UnknownOption(const std::string& option) {
  return "unknown option '" + option + "' (a path that begins with '-' goes after '--', or write it as ./" + option +
         ")";
}

struct LineCase {
  // GoogleTest wants parameter names unique within an instantiation and made of letters, digits
  // and underscores, so a label with a space or a dash would not do.
  const char* label;
  // The arguments start after the program's name: an empty list is reported as "got 0".
  std::vector<std::string> arguments;
  CommandLine expected;
};

// GoogleTest finds this overload by the argument's type and prints the label for a failing case,
// where it would otherwise dump the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }
class LineCases : public ::testing::TestWithParam<LineCase> {};

// Compares field by field with EXPECT, so one run shows every field that differs. A field added to
// CommandLine needs its own line here, or no case in the three suites below notices it.
TEST_P(LineCases, ReadAsPrepareIsoReadsThem) {
  const LineCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.arguments);
  // Cast to int so that a mismatch prints as two numbers, however the enum itself would be
  // printed.
  EXPECT_EQ(static_cast<int>(line.request), static_cast<int>(c.expected.request));
  EXPECT_EQ(line.tool, c.expected.tool);
  EXPECT_EQ(line.efi, c.expected.efi);
  EXPECT_EQ(line.pad_floppy, c.expected.pad_floppy);
  EXPECT_EQ(line.writable, c.expected.writable);
  EXPECT_EQ(line.boot_image, c.expected.boot_image);
  EXPECT_EQ(line.folder, c.expected.folder);
  EXPECT_EQ(line.output, c.expected.output);
  EXPECT_EQ(line.check_image, c.expected.check_image);
  EXPECT_EQ(line.usage_error, c.expected.usage_error);
}

// Lines that parse as a build. The first path is the boot image, the second the folder and the
// third the output, wherever options stand between them; an option's value is not counted as a
// path.
INSTANTIATE_TEST_SUITE_P(
    Builds, LineCases,
    ::testing::Values(
        LineCase{"ThreePaths", {"boot.img", "cd", "out.iso"}, Build("boot.img", "cd", "out.iso")},
        LineCase{"Tool", {"--tool", "genisoimage", "boot.img", "cd", "out.iso"}, BuildWith("genisoimage", {}, false)},
        LineCase{"ToolWithEquals", {"boot.img", "--tool=mkisofs", "cd", "out.iso"}, BuildWith("mkisofs", {}, false)},
        // The name is judged when the builder is chosen, not here.
        LineCase{"ToolOfAnyName",
                 {"--tool", "cdrtools", "boot.img", "cd", "out.iso"},
                 BuildWith("cdrtools", {}, false)},
        LineCase{
            "EfiRepeatedInOrder",
            {"--efi", "BOOTX64.EFI", "boot.img", "--efi=BOOTAA64.EFI", "cd", "--efi", "ia32/BOOTIA32.EFI", "out.iso"},
            BuildWith("", {"BOOTX64.EFI", "BOOTAA64.EFI", "ia32/BOOTIA32.EFI"}, false)},
        LineCase{"PadFloppy", {"boot.img", "cd", "--pad-floppy", "out.iso"}, BuildWith("", {}, true)},
        LineCase{"Writable",
                 {"boot.img", "--writable", "cd", "out.iso"},
                 [] {
                   // BuildWith has no parameter for --writable, so the flag is set afterwards in a
                   // lambda called on the spot.
                   CommandLine line = Build("boot.img", "cd", "out.iso");
                   line.writable = true;
                   return line;
                 }()},
        LineCase{"EveryOption",
                 {"--pad-floppy", "--efi", "x64.efi", "--writable", "--tool", "xorriso", "boot.img", "cd", "out.iso"},
                 [] {
                   CommandLine line = BuildWith("xorriso", {"x64.efi"}, true);
                   line.writable = true;
                   return line;
                 }()},
        // An option's value is taken whatever it looks like.
        LineCase{"ValueThatLooksLikeAnOption",
                 {"--efi", "--help", "--tool", "--", "boot.img", "cd", "out.iso"},
                 BuildWith("--", {"--help"}, false)},
        LineCase{"DashDashEndsTheOptions",
                 {"--", "-boot.img", "--help", "--efi"},
                 Build("-boot.img", "--help", "--efi")},
        LineCase{"DashDashAmongThePaths",
                 {"--pad-floppy", "boot.img", "--", "-cd", "--pad-floppy"},
                 [] {
                   // The same word plays two parts here: "--pad-floppy" before "--" sets the flag,
                   // and after it is the output path.
                   CommandLine line = Build("boot.img", "-cd", "--pad-floppy");
                   line.pad_floppy = true;
                   return line;
                 }()},
        LineCase{"SecondDashDashIsAPath", {"--", "boot.img", "--", "out.iso"}, Build("boot.img", "--", "out.iso")},
        LineCase{"PathsByteForByte",
                 {" my boot.img", "cd\xff\xfe\x80 folder", "out\tput\n.iso "},
                 Build(" my boot.img", "cd\xff\xfe\x80 folder", "out\tput\n.iso ")},
        LineCase{"PathsByteForByteAfterDashDash",
                 {"--", "-\xc3\xa9 boot.img", "./cd", "-\xff.iso"},
                 Build("-\xc3\xa9 boot.img", "./cd", "-\xff.iso")}),
    LabelOf<LineCase>);

// These requests are not held to the three paths of a build: "boot.img --version" is no error with
// its single path. For --check the option's place does not matter, since "image.iso --check" reads
// like "--check image.iso".
INSTANTIATE_TEST_SUITE_P(
    OtherRequests, LineCases,
    ::testing::Values(LineCase{"Help", {"--help"}, Only(Request::kHelp)},
                      LineCase{"HelpShort", {"-h"}, Only(Request::kHelp)},
                      LineCase{"HelpAmongPaths", {"boot.img", "cd", "--help", "out.iso"}, Only(Request::kHelp)},
                      LineCase{"Version", {"--version"}, Only(Request::kVersion)},
                      LineCase{"VersionWithTooFewPaths", {"boot.img", "--version"}, Only(Request::kVersion)},
                      LineCase{"Check", {"--check", "image.iso"}, Check("image.iso")},
                      LineCase{"CheckAfterItsImage", {"image.iso", "--check"}, Check("image.iso")},
                      LineCase{"CheckOfADashName", {"--check", "--", "-image.iso"}, Check("-image.iso")},
                      LineCase{"CheckByteForByte", {"--check", "my \xff image.iso"}, Check("my \xff image.iso")}),
    LabelOf<LineCase>);

// The counts are of paths alone, so "--pad-floppy --efi x.efi cd" is 1, and "-- --help" is 1 too
// because --help is a path there. In "-x --help" the unknown option comes first and wins over the
// help request.
INSTANTIATE_TEST_SUITE_P(
    UsageErrors, LineCases,
    ::testing::Values(
        LineCase{"NoArguments", {}, Usage("expected 3 arguments, got 0")},
        LineCase{"TwoPaths", {"boot.img", "cd"}, Usage("expected 3 arguments, got 2")},
        LineCase{"FourPaths", {"boot.img", "cd", "out.iso", "more.iso"}, Usage("expected 3 arguments, got 4")},
        LineCase{"OptionsAreNoPaths", {"--pad-floppy", "--efi", "x.efi", "cd"}, Usage("expected 3 arguments, got 1")},
        LineCase{"HelpAfterDashDashIsAPath", {"--", "--help"}, Usage("expected 3 arguments, got 1")},
        LineCase{"UnknownOption", {"--bogus", "boot.img", "cd", "out.iso"}, Usage(UnknownOption("--bogus"))},
        LineCase{"OptionsAreCaseSensitive", {"boot.img", "cd", "out.iso", "--Help"}, Usage(UnknownOption("--Help"))},
        LineCase{"PathWithADashBeforeDashDash", {"-boot.img", "cd", "out.iso"}, Usage(UnknownOption("-boot.img"))},
        LineCase{"UnknownOptionBeforeHelp", {"-x", "--help"}, Usage(UnknownOption("-x"))},
        LineCase{"ToolWithoutValue", {"boot.img", "cd", "out.iso", "--tool"}, Usage("--tool needs a value")},
        LineCase{"EfiWithoutValue", {"boot.img", "cd", "out.iso", "--efi"}, Usage("--efi needs a value")},
        LineCase{"CheckWithoutImage", {"--check"}, Usage("--check takes one image, got 0")},
        LineCase{"CheckOfTwoImages", {"--check", "a.iso", "b.iso"}, Usage("--check takes one image, got 2")},
        LineCase{"CheckWithThreePaths",
                 {"boot.img", "cd", "out.iso", "--check"},
                 Usage("--check takes one image, got 3")}),
    LabelOf<LineCase>);

// The lines of a text, each without its newline.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A newline at the very end adds no empty last line: "a\nb\n" gives "a" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a text, one space between each two.
std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string words;
  // Reading with >> skips blanks and newlines alike, so "  a\n    b" becomes "a b" and the tests
  // do not depend on how the help is indented or wrapped.
  for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
  return words;
}

TEST(UsageLine, OneLineWithTheBuildsSynopsis) {
  const std::string line = UsageLine();
  // Must be an ASSERT: on an empty line, size() - 1 in the next check would wrap around.
  ASSERT_TRUE(line.ends_with("\n")) << line;
  // The first newline being the last character proves that there is only one.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  EXPECT_TRUE(line.starts_with(
      "Usage: prepare-iso [--tool NAME] [--efi EFI]... [--pad-floppy] [--writable] [--] BOOT-IMAGE "
      "FOLDER OUTPUT.iso "))
      << line;
  EXPECT_TRUE(line.ends_with("(see prepare-iso --help)\n")) << line;
}

// --help's first lines give the same synopsis as a usage error's line, and
// then the other three requests.
TEST(UsageText, StartsWithTheSynopses) {
  const std::vector<std::string> lines = Lines(UsageText());
  // Stops the test before lines[3] is read out of range.
  ASSERT_GE(lines.size(), 4u);
  const std::string line = UsageLine();
  // The help wraps the synopsis over two lines, while the usage line has it on one with "(see ..."
  // behind it; joining the two, cutting at "(see" and comparing words leaves just the synopsis on
  // both sides.
  EXPECT_EQ(Words(lines[0] + " " + lines[1]), Words(line.substr(0, line.find("(see"))));
  EXPECT_EQ(Words(lines[2]), "prepare-iso --check IMAGE");
  EXPECT_EQ(Words(lines[3]), "prepare-iso --help | --version");
}

// Every option the command line takes is described, and the exit statuses
// are the ones a refusal ends with.
TEST(UsageText, DescribesEveryOptionAndTheExitStatuses) {
  const std::string text = UsageText();
  // The two blanks in front and the blank or newline behind tie each match to an entry of the
  // list; without the last blank, "  --" would also match "  --efi".
  for (const char* option :
       {"  --efi EFI ", "  --pad-floppy ", "  --writable ", "  --tool NAME ", "  --check IMAGE\n", "  -- "})
    EXPECT_NE(text.find(option), std::string::npos) << option;
  // Searched as words, so a line break inside a phrase does not hide it.
  const std::string words = Words(text);
  // The numbers come from the constants, so changing an exit status without the help text fails
  // here.
  EXPECT_NE(words.find(std::to_string(kRefused) + " when refused or failed"), std::string::npos);
  EXPECT_NE(words.find(std::to_string(kWrongUsage) + " on wrong usage"), std::string::npos);
}

}  // namespace
}  // namespace telvaro::prepare
