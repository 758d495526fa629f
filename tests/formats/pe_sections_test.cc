// SPDX-License-Identifier: MIT
// The section table of a PE file and what shim says in it: files built in
// memory, cut or broken where a reader could go wrong, and the names shim
// gives its second stage and its helpers.
#include "formats/pe_sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pe_builder.h"
#include "support/printing.h"

namespace telvaro::pe {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PeSections, ReadsTheTableAndTheData) {
  const Bytes file = BuildPe({kMachineX64, {{".text", "abc"}, {".sbat", "sbat,1\n"}}, {}});
  const std::vector<PeSection> sections = ReadSectionTable(file);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, ".text");
  EXPECT_EQ(sections[1].name, ".sbat");
  ASSERT_TRUE(SectionData(file, ".sbat"));
  // The two iterators come from separate calls, so the comparison needs SectionData to hand out a
  // view of the file's own bytes.
  EXPECT_EQ(std::string(SectionData(file, ".sbat")->begin(), SectionData(file, ".sbat")->end()), "sbat,1\n");
  EXPECT_FALSE(SectionData(file, ".reloc"));
}

TEST(PeSections, CutsDataAtTheFilesEndAndRefusesACutTable) {
  Bytes file = BuildPe({kMachineX64, {{".sbat", "shim,4,x"}}, {}});
  // The section's eight bytes are the last of the file, so the cut takes "4,x" while the header
  // still promises all eight.
  file.resize(file.size() - 3);
  ASSERT_TRUE(SectionData(file, ".sbat"));
  EXPECT_EQ(SectionData(file, ".sbat")->size(), 5u);    // "shim,"
  // 64 bytes of DOS header, 24 of PE signature and COFF header, 240 of PE32+ optional header, then
  // the one section header, short by a byte.
  file.resize(64 + 24 + 240 + kSectionHeaderSize - 1);  // the table's last byte gone
  EXPECT_TRUE(ReadSectionTable(file).empty());
  // Two bytes carry the signature but end long before offset 60, where a DOS header keeps the
  // place of the PE header.
  EXPECT_TRUE(ReadSectionTable(Bytes{'M', 'Z'}).empty());
}

TEST(PeSections, SbatNamesItsComponents) {
  // The component is the text before a line's first comma; LF and CR LF both end a line.
  const std::string sbat = "sbat,1,SBAT Version\nshim,4,UEFI shim\r\nshim.debian,1,Debian\n";
  Bytes bytes(sbat.begin(), sbat.end());
  // The text ends at the first NUL: if it were read on, the bytes behind would add a component of
  // their own.
  bytes.insert(bytes.end(), {0, 0, 'x', ','});
  EXPECT_EQ(SbatComponents(bytes), (std::vector<std::string>{"sbat", "shim", "shim.debian"}));
}

struct ShimCase {
  const char* label;
  Bytes file;
  bool is_shim;
  // Empty when the file is no shim, and also when it is one but names no second stage in a form
  // that counts.
  std::string second_stage;
};

void PrintTo(const ShimCase& c, std::ostream* os) { *os << c.label; }

class ShimCases : public ::testing::TestWithParam<ShimCase> {};

TEST_P(ShimCases, TellsShimAndItsSecondStage) {
  const ShimCase& c = GetParam();
  const ShimFacts facts = ReadShimFacts(c.file);
  EXPECT_EQ(facts.is_shim, c.is_shim);
  EXPECT_EQ(facts.second_stage, c.second_stage);
}

// One or two backslashes before a bare file name are accepted and dropped; three, or a path with
// folders, give no name though the file is still shim. Without a shim component in .sbat, the
// grubx64.efi text in the file counts for nothing, and "shim" in a line's third field is no
// component.
INSTANTIATE_TEST_SUITE_P(
    Files, ShimCases,
    ::testing::Values(
        ShimCase{"DebiansShimX64", BuildShim(kMachineX64, u"\\\\grubx64.efi"), true, "grubx64.efi"},
        ShimCase{"OneBackslashArm64", BuildShim(kMachineArm64, u"\\grubaa64.efi"), true, "grubaa64.efi"},
        ShimCase{"NoSecondStageNamed", BuildShim(kMachineX64, u""), true, ""},
        ShimCase{"ThreeBackslashes", BuildShim(kMachineX64, u"\\\\\\grubx64.efi"), true, ""},
        ShimCase{"APathIsNoName", BuildShim(kMachineX64, u"\\EFI\\debian\\grubx64.efi"), true, ""},
        ShimCase{"GrubsOwnSbat",
                 BuildPe({kMachineX64, {{".sbat", "sbat,1\ngrub,5\ngrub.debian,5\n"}}, {u"\\grubx64.efi"}}), false, ""},
        ShimCase{"NoSbat", BuildPe({kMachineX64, {{".text", "x"}}, {u"\\grubx64.efi"}}), false, ""},
        ShimCase{"ShimNamedOnlyInAField", BuildPe({kMachineX64, {{".sbat", "sbat,1,shim\n"}}, {u"\\grubx64.efi"}}),
                 false, ""}),
    LabelOf<ShimCase>);

}  // namespace
}  // namespace telvaro::pe
