// The main sequence over the fakes: the traced typical run of a prepared image.
#include "run/patch_run.h"

#include <gtest/gtest.h>

#include "support/fake_file_system.h"
#include "support/fake_terminal.h"
#include "support/iso_fixture.h"

namespace telvaro::testing {
namespace {

TEST(PatchRun, TypicalRunWritesEntryAndBootRecordExactly) {
  FakeFileSystem files;
  std::vector<std::uint8_t> before = TypicalImage().bytes();
  files.AddFile("image.iso", before);
  FakeTerminal terminal;
  terminal.redirected_input = "2";
  EXPECT_EQ(RunPatch({"image.iso"}, terminal, files), 0);

  ASSERT_EQ(files.open_handles(), 0);
  const auto& after = files.Find("image.iso")->data;
  ASSERT_EQ(after.size(), before.size());
  // The 12 entry bytes at 49185 (1-based) and sector 17 are all that changed.
  const std::vector<std::uint8_t> entry{0x88, 2, 0, 0, 0, 0, 1, 0, 25, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 49184, after.begin() + 49196), entry);
  for (std::size_t i = 0; i < after.size(); ++i) {
    bool patched = (i >= 49184 && i < 49196) || (i >= 34816 && i < 36864);
    if (!patched) {
      ASSERT_EQ(after[i], before[i]) << "byte at position " << i + 1;
    }
  }
  EXPECT_EQ(after[34816 + 0x47], 24);  // the catalog pointer
  EXPECT_NE(terminal.output.find("Patched Sector 17\r\nISO Patch Successful\r\n"), std::string::npos);
}

}  // namespace
}  // namespace telvaro::testing
