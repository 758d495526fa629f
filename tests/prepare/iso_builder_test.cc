// SPDX-License-Identifier: MIT
// The ISO builders: which one prepare-iso runs, over the fake programs,
// and the refusals when none fits; the whole argument vector of xorriso
// (as mkisofs), genisoimage and mkisofs for a floppy or a hard disk image,
// with and without an EFI image; the builder's messages that are passed on.
#include "prepare/iso_builder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "prepare/refusal.h"
#include "support/fake_file_system.h"
#include "support/fake_programs.h"
#include "support/printing.h"

namespace telvaro::prepare {
namespace {

using testing::FakeFileSystem;
using testing::FakePrograms;

// A row fills one half. With an empty refusal, builder must come back and exit_status is not read;
// with a text there, builder stays {} and is not compared, while the text and the status must both
// match.
struct ChoiceCase {
  const char* label;
  std::vector<std::string> installed;  // the programs' paths, in the order added
  std::string requested;               // --tool's name; empty: none given
  IsoBuilder builder;                  // when chosen
  std::string refusal;                 // empty: a builder is chosen
  int exit_status;                     // the refusal's
};

// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// ChoiceCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.label; }
// One test body serves two instantiations, FirstInstalled and Requested; their prefixes keep the
// generated test names apart.
class ChoiceCases : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceCases, ChoosesOrRefuses) {
  const ChoiceCase& c = GetParam();
  FakeFileSystem files;
  FakePrograms programs(files);
  for (const std::string& path : c.installed) programs.Add(path);
  try {
    const IsoBuilder builder = ChooseIsoBuilder(programs, c.requested);
    // Reached only when a builder came back. A row that expects a refusal fails here, and the
    // message names the builder chosen in its place.
    EXPECT_EQ(c.refusal, "") << "chose " << builder.name;
    EXPECT_EQ(builder.name, c.builder.name);
    EXPECT_EQ(builder.path, c.builder.path);
  } catch (const Refusal& refusal) {
    // A row that expects a builder has an empty refusal, so an unwanted Refusal fails here and its
    // text is shown.
    EXPECT_EQ(refusal.message, c.refusal);
    EXPECT_EQ(refusal.exit_status, c.exit_status);
  }
  // Choosing may look for programs but must not start one. The check stands behind the try block
  // so that it holds after a choice and after a refusal alike.
  EXPECT_TRUE(programs.runs().empty());
}

// Listed in the reverse of the order of preference: a choice that took the first program added
// would give mkisofs and fail the AllThree case.
const std::vector<std::string> kAllThree{"/usr/bin/mkisofs", "/usr/bin/genisoimage", "/usr/bin/xorriso"};
// Expected only when no name was requested; with a known name from --tool the refusal is
// NotFound's.
const std::string kNoneFound =
    "no ISO builder found: install xorriso, genisoimage or mkisofs (Debian: apt-get install xorriso)";

// For a known name whose program is absent. Another builder does not step in: MkisofsMissing has
// xorriso installed and is still refused.
std::string NotFound(const std::string& name) {
  return name +
         " not found; install it or pick another builder with --tool (Debian: apt-get install xorriso or genisoimage)";
}

// The name is quoted back just as it was given. These rows expect kWrongUsage, where a missing
// program gives kRefused.
std::string UnknownTool(const std::string& name) {
  return "--tool takes xorriso, genisoimage or mkisofs, not '" + name + "'";
}

// With no name requested, xorriso goes before genisoimage and genisoimage before mkisofs, whatever
// folder each is in. The whole file name has to match: xorrisofs begins with xorriso, yet
// OnlyOtherPrograms ends as if nothing were installed.
INSTANTIATE_TEST_SUITE_P(
    FirstInstalled, ChoiceCases,
    ::testing::Values(
        ChoiceCase{"AllThree", kAllThree, "", {"xorriso", "/usr/bin/xorriso"}, "", 0},
        ChoiceCase{"GenisoimageBeforeMkisofs",
                   {"/usr/bin/mkisofs", "/usr/bin/genisoimage"},
                   "",
                   {"genisoimage", "/usr/bin/genisoimage"},
                   "",
                   0},
        ChoiceCase{"MkisofsAlone", {"/opt/schily/bin/mkisofs"}, "", {"mkisofs", "/opt/schily/bin/mkisofs"}, "", 0},
        ChoiceCase{"XorrisoWhereverItIs",
                   {"/usr/bin/genisoimage", "/usr/local/bin/xorriso"},
                   "",
                   {"xorriso", "/usr/local/bin/xorriso"},
                   "",
                   0},
        ChoiceCase{"None", {}, "", {}, kNoneFound, kRefused},
        ChoiceCase{"OnlyOtherPrograms", {"/usr/bin/mformat", "/usr/bin/xorrisofs"}, "", {}, kNoneFound, kRefused}),
    LabelOf<ChoiceCase>);

// The name is checked before the search, so UnknownNameWithNoneInstalled is a usage error and not
// a missing builder. A path is turned down even when that very program is installed, as in
// APathIsNoName.
INSTANTIATE_TEST_SUITE_P(
    Requested, ChoiceCases,
    ::testing::Values(
        ChoiceCase{"Xorriso", kAllThree, "xorriso", {"xorriso", "/usr/bin/xorriso"}, "", 0},
        ChoiceCase{"Genisoimage", kAllThree, "genisoimage", {"genisoimage", "/usr/bin/genisoimage"}, "", 0},
        ChoiceCase{"Mkisofs", kAllThree, "mkisofs", {"mkisofs", "/usr/bin/mkisofs"}, "", 0},
        ChoiceCase{"MkisofsMissing", {"/usr/bin/xorriso"}, "mkisofs", {}, NotFound("mkisofs"), kRefused},
        ChoiceCase{"XorrisoMissing", {"/usr/bin/genisoimage"}, "xorriso", {}, NotFound("xorriso"), kRefused},
        ChoiceCase{"GenisoimageWithNoneInstalled", {}, "genisoimage", {}, NotFound("genisoimage"), kRefused},
        ChoiceCase{"UnknownName", kAllThree, "cdrtools", {}, UnknownTool("cdrtools"), kWrongUsage},
        ChoiceCase{"NamesAreCaseSensitive", kAllThree, "Xorriso", {}, UnknownTool("Xorriso"), kWrongUsage},
        ChoiceCase{"APathIsNoName", kAllThree, "/usr/bin/xorriso", {}, UnknownTool("/usr/bin/xorriso"), kWrongUsage},
        ChoiceCase{"UnknownNameWithNoneInstalled", {}, "xorrisofs", {}, UnknownTool("xorrisofs"), kWrongUsage}),
    LabelOf<ChoiceCase>);

// An unknown name is not looked for: it is no program prepare-iso runs.
TEST(ChooseIsoBuilder, LooksForNoUnknownName) {
  FakeFileSystem files;
  FakePrograms programs(files);
  programs.Add("/usr/bin/xorriso");
  // A program of the unknown name is there, so a search for it could succeed; the refusal must
  // therefore come from the name alone.
  programs.Add("/usr/bin/something");
  EXPECT_THROW(ChooseIsoBuilder(programs, "something"), Refusal);
  // The throw alone would not show whether a search came first; the empty list of lookups does.
  EXPECT_EQ(programs.finds(), std::vector<std::string>{});
}

// The plan of every case: the paths are given as they are, one argument
// each, a space or a byte that is no UTF-8 among them.
BuildPlan Plan(bool hard_disk, bool efi) {
  BuildPlan plan;
  plan.root = "/fake/tmp/prepare-iso.Ab12Cd/root";
  // The space has to arrive as a plain byte inside one argument, with no quotes or backslash
  // added.
  plan.folder = "/fake/my cd";
  // The byte FFh never occurs in UTF-8. The dot behind it also ends the hex escape: a letter from
  // a to f or a digit there would be read as part of the escape.
  plan.output = "/fake/.out\xff.iso.Zy98Xw.part";
  // True adds -hard-disk-boot behind the boot image. False adds nothing, since mkisofs emulates a
  // floppy by default.
  plan.hard_disk = hard_disk;
  // True adds a second boot entry. -eltorito-alt-boot opens it, so the options for OSBOOT.IMG must
  // all stand before that argument and those for EFIBOOT.IMG after it.
  plan.efi = efi;
  return plan;
}

struct ArgumentsCase {
  const char* label;
  IsoBuilder builder;
  bool hard_disk;
  bool efi;
  // The first element is the program's own path, as is usual for an argument vector.
  std::vector<std::string> argv;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.label; }
class ArgumentsCases : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsCases, TheWholeVector) {
  const ArgumentsCase& c = GetParam();
  // Vectors are compared element by element, so a swapped, missing or additional argument fails
  // the case.
  EXPECT_EQ(IsoBuilderArguments(c.builder, Plan(c.hard_disk, c.efi)), c.argv);
}

// The three builders lie in different folders, so the first argument can only match when it is
// taken from builder.path.
const IsoBuilder kXorriso{"xorriso", "/usr/bin/xorriso"};
const IsoBuilder kGenisoimage{"genisoimage", "/usr/local/bin/genisoimage"};
const IsoBuilder kMkisofs{"mkisofs", "/opt/schily/bin/mkisofs"};

// Only xorriso has arguments ahead of -quiet: -pacifier is its own command and must precede -as
// mkisofs, behind which words are read as mkisofs options. -joliet-long raises Joliet's limit from
// 64 to 103 characters, the length at which the folder scan compares names. The root comes before
// the folder, and the contents of both meet in the top level of the CD, where the scan keeps the
// image's own names free.
INSTANTIATE_TEST_SUITE_P(
    Builders, ArgumentsCases,
    ::testing::Values(
        ArgumentsCase{"XorrisoFloppy",
                      kXorriso,
                      false,
                      false,
                      {"/usr/bin/xorriso", "-pacifier", "interval=0.1", "-as", "mkisofs", "-quiet", "-input-charset",
                       "utf-8", "-J", "-joliet-long", "-r", "-c", "BOOTCAT.BIN", "-b", "OSBOOT.IMG", "-o",
                       "/fake/.out\xff.iso.Zy98Xw.part", "/fake/tmp/prepare-iso.Ab12Cd/root", "/fake/my cd"}},
        ArgumentsCase{
            "XorrisoHardDisk",
            kXorriso,
            true,
            false,
            {"/usr/bin/xorriso",
             "-pacifier",
             "interval=0.1",
             "-as",
             "mkisofs",
             "-quiet",
             "-input-charset",
             "utf-8",
             "-J",
             "-joliet-long",
             "-r",
             "-c",
             "BOOTCAT.BIN",
             "-b",
             "OSBOOT.IMG",
             "-hard-disk-boot",
             "-o",
             "/fake/.out\xff.iso.Zy98Xw.part",
             "/fake/tmp/prepare-iso.Ab12Cd/root",
             "/fake/my cd"}},
        ArgumentsCase{
            "XorrisoHardDiskAndEfi",
            kXorriso,
            true,
            true,
            {"/usr/bin/xorriso",
             "-pacifier",
             "interval=0.1",
             "-as",
             "mkisofs",
             "-quiet",
             "-input-charset",
             "utf-8",
             "-J",
             "-joliet-long",
             "-r",
             "-c",
             "BOOTCAT.BIN",
             "-b",
             "OSBOOT.IMG",
             "-hard-disk-boot",
             "-eltorito-alt-boot",
             "-e",
             "EFIBOOT.IMG",
             "-no-emul-boot",
             "-o",
             "/fake/.out\xff.iso.Zy98Xw.part",
             "/fake/tmp/prepare-iso.Ab12Cd/root",
             "/fake/my cd"}},
        ArgumentsCase{"GenisoimageFloppy",
                      kGenisoimage,
                      false,
                      false,
                      {"/usr/local/bin/genisoimage", "-quiet", "-input-charset", "utf-8", "-J", "-joliet-long", "-r",
                       "-c", "BOOTCAT.BIN", "-b", "OSBOOT.IMG", "-o", "/fake/.out\xff.iso.Zy98Xw.part",
                       "/fake/tmp/prepare-iso.Ab12Cd/root", "/fake/my cd"}},
        ArgumentsCase{
            "GenisoimageFloppyAndEfi",
            kGenisoimage,
            false,
            true,
            {"/usr/local/bin/genisoimage", "-quiet", "-input-charset", "utf-8", "-J", "-joliet-long", "-r", "-c",
             "BOOTCAT.BIN", "-b", "OSBOOT.IMG", "-eltorito-alt-boot", "-e", "EFIBOOT.IMG", "-no-emul-boot", "-o",
             "/fake/.out\xff.iso.Zy98Xw.part", "/fake/tmp/prepare-iso.Ab12Cd/root", "/fake/my cd"}},
        ArgumentsCase{"GenisoimageHardDisk",
                      kGenisoimage,
                      true,
                      false,
                      {"/usr/local/bin/genisoimage", "-quiet", "-input-charset", "utf-8", "-J", "-joliet-long", "-r",
                       "-c", "BOOTCAT.BIN", "-b", "OSBOOT.IMG", "-hard-disk-boot", "-o",
                       "/fake/.out\xff.iso.Zy98Xw.part", "/fake/tmp/prepare-iso.Ab12Cd/root", "/fake/my cd"}},
        ArgumentsCase{
            "MkisofsHardDiskAndEfi",
            kMkisofs,
            true,
            true,
            {"/opt/schily/bin/mkisofs",
             "-quiet",
             "-input-charset",
             "utf-8",
             "-J",
             "-joliet-long",
             "-r",
             "-c",
             "BOOTCAT.BIN",
             "-b",
             "OSBOOT.IMG",
             "-hard-disk-boot",
             "-eltorito-alt-boot",
             "-e",
             "EFIBOOT.IMG",
             "-no-emul-boot",
             "-o",
             "/fake/.out\xff.iso.Zy98Xw.part",
             "/fake/tmp/prepare-iso.Ab12Cd/root",
             "/fake/my cd"}}),
    LabelOf<ArgumentsCase>);

// The line xorriso greets with on standard error, quiet or not.
const std::string kGreeting = "xorriso 1.5.6 : RockRidge filesystem manipulator, libburnia project.\n";
// Dropped for its wording, not for being a NOTE: the note about -quiet in OtherNotesStay is kept.
const std::string kCharsetNote = "xorriso : NOTE : Local character set is now assumed as: 'UTF-8'\n";

// The text is filtered line by line and the order of the kept lines stays. The greeting goes
// whatever its version number, as 1.4.8 and 1.5.6 show, while other lines from xorriso pass.
TEST(IsoBuilderMessages, KeepsWhatIsWorthPassingOn) {
  struct Case {
    const char* label;
    std::string messages;
    // Each kept line ends in a newline, even when the input's last line had none. An empty string
    // means there is nothing to pass on.
    std::string kept;
  };
  // Only a line of no characters counts as empty. In EmptyLinesGo, two empty lines and then one of
  // two spaces follow the first warning: the two go, the spaces stay, and the empty line at the
  // end goes too, which leaves three lines.
  const Case cases[] = {
      {"Nothing", "", ""},
      {"OnlyTheGreeting", kGreeting + "\n" + kCharsetNote + "\n", ""},
      {"AnOlderVersionsGreeting", "xorriso 1.4.8 : RockRidge filesystem manipulator, libburnia project.\n\n", ""},
      {"AFailureAfterTheGreeting",
       kGreeting + "\n" + kCharsetNote +
           "xorriso : FAILURE : Cannot find path '/fake/cd/x' in loaded ISO image\n"
           "xorriso : aborting : -abort_on 'FAILURE' encountered 'FAILURE'\n",
       "xorriso : FAILURE : Cannot find path '/fake/cd/x' in loaded ISO image\n"
       "xorriso : aborting : -abort_on 'FAILURE' encountered 'FAILURE'\n"},
      {"OtherNotesStay", kGreeting + "xorriso : NOTE : -as mkisofs: Ignored option '-quiet'\n",
       "xorriso : NOTE : -as mkisofs: Ignored option '-quiet'\n"},
      {"EmptyLinesGo", "genisoimage: Warning: one\n\n\n  \ngenisoimage: Warning: two\n\n",
       "genisoimage: Warning: one\n  \ngenisoimage: Warning: two\n"},
      {"ALastLineGetsItsNewline", "mkisofs: Permission denied. File /fake/cd/x",
       "mkisofs: Permission denied. File "
       "/fake/cd/x\n"},
      {"AnotherProgramsWordsStay", "I: -input-charset not specified, using utf-8 (detected in locale settings)\n",
       "I: -input-charset not specified, using utf-8 (detected in locale settings)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsoBuilderMessages(c.messages), c.kept) << c.label;
}

}  // namespace
}  // namespace telvaro::prepare
