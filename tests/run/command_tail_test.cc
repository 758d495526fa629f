// SPDX-License-Identifier: MIT
// The command tail: the arguments joined by single blanks, leading blanks
// dropped (a tab is no blank), ended at a carriage return, a to z
// upper-cased, nothing else changed.
#include "run/command_tail.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/printing.h"

namespace telvaro {
namespace {

// One row of the table: the argument list handed to BuildCommandTail and the two spellings
// expected back. Both spellings have the same length, since upper-casing replaces bytes one for
// one.
struct TailCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string typed;  // as typed, leading blanks dropped
  std::string name;   // upper-cased
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TailCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.label; }

class CommandTailRules : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailRules, BuildsTypedTextAndUpperCasedName) {
  const TailCase& c = GetParam();
  CommandTail tail = BuildCommandTail(c.arguments);
  EXPECT_EQ(tail.typed, c.typed);
  EXPECT_EQ(tail.name, c.name);
  // A lone tab counts as content, so that tail must not be empty, while blanks alone must give an
  // empty one.
  EXPECT_EQ(tail.empty(), c.name.empty());
}

// Joining comes before the cut: {"a", "b\rc", "d"} becomes "a b\rc d" and ends at "a b", so later
// arguments vanish too. In OnlyAToZChange the slash after \xa9 also ends the hex escape; a hex
// digit there would be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTailRules,
    ::testing::Values(
        TailCase{"NoArgument", {}, "", ""}, TailCase{"EmptyArgument", {""}, "", ""},
        TailCase{"BlanksOnly", {"   "}, "", ""},
        TailCase{"SeveralEmptyArguments", {"", "", ""}, "", ""},  // joined: two blanks only
        TailCase{"SingleTab", {"\t"}, "\t", "\t"}, TailCase{"BlanksThenTab", {"  \tx"}, "\tx", "\tX"},
        TailCase{"LeadingBlanksAndLowerCase", {"  image.iso"}, "image.iso", "IMAGE.ISO"},
        TailCase{"TrailingBlankKept", {"cd.iso "}, "cd.iso ", "CD.ISO "},
        TailCase{"InnerBlanksKept", {"my  cd.iso"}, "my  cd.iso", "MY  CD.ISO"},
        TailCase{"SeveralArgumentsJoinedBySingleBlanks", {"my", "cd", ".iso"}, "my cd .iso", "MY CD .ISO"},
        TailCase{"EmptyFirstArgumentIsALeadingBlank", {"", "cd.iso"}, "cd.iso", "CD.ISO"},
        TailCase{"EmptyLastArgumentLeavesATrailingBlank", {"cd.iso", ""}, "cd.iso ", "CD.ISO "},
        TailCase{"CarriageReturnEndsTheTail", {"cd.iso\rrest"}, "cd.iso", "CD.ISO"},
        TailCase{"CarriageReturnInALaterArgument", {"a", "b\rc", "d"}, "a b", "A B"},
        TailCase{"CarriageReturnFirst", {"\rcd.iso"}, "", ""}, TailCase{"LineFeedIsNoEnd", {"a\nb"}, "a\nb", "A\nB"},
        TailCase{"OnlyAToZChange",
                 {"a-z_0{9}~\xe4\xc3\xa9/b\\c"},
                 "a-z_0{9}~\xe4\xc3\xa9/b\\c",
                 "A-Z_0{9}~\xe4\xc3\xa9/B\\C"},
        TailCase{"UpperCaseStays", {"Sub/Cd.ISO"}, "Sub/Cd.ISO", "SUB/CD.ISO"}),
    LabelOf<TailCase>);

}  // namespace
}  // namespace telvaro
