// SPDX-License-Identifier: MIT
// The builder's progress at a terminal: nothing in the first second, then
// one line rewritten in place as the image grows, below 100% while the
// builder runs, and blanked at its end.
#include "prepare/build_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fake_file_system.h"
#include "support/fake_text_stream.h"

namespace telvaro::testing {
namespace {

using prepare::BuildProgress;
using prepare::ProgressLine;
using prepare::ProgressPercent;

TEST(ProgressPercent, IsTheShareOfTheLeastSizeBelowAHundred) {
  struct Case {
    std::int64_t written, least;
    int percent;
  };
  for (const Case c : {Case{0, 1000, 0}, Case{9, 1000, 0}, Case{10, 1000, 1}, Case{500, 1000, 50}, Case{999, 1000, 99},
                       Case{1000, 1000, 99}, Case{5000, 1000, 99}, Case{2147483647, 2147483648, 99}, Case{100, 0, 0}})
    EXPECT_EQ(ProgressPercent(c.written, c.least), c.percent) << c.written << " of " << c.least;
}

TEST(BuildProgress, ShowsFromASecondOnOneLineRewrittenInPlaceAndBlanksItAtTheEnd) {
  FakeFileSystem files;
  files.AddFolder("/tmp");
  files.AddFile("/tmp/.out.is.Ab12Cd.part");
  FakeTextStream terminal(true);
  std::vector<std::string> expected;
  {
    BuildProgress progress(files, terminal, "/tmp/.out.is.Ab12Cd.part", 4000, "xorriso");
    const auto grow = [&](std::size_t size) { files.Find("/tmp/.out.is.Ab12Cd.part")->data.resize(size); };
    grow(2000);
    progress.Look(100);
    progress.Look(999);
    EXPECT_EQ(terminal.writes(), expected) << "a build shorter than a second shows nothing";
    progress.Look(1000);
    expected.push_back("\r" + ProgressLine("xorriso", 50));
    progress.Look(1100);  // the same percentage: not written again
    grow(3960);
    progress.Look(1200);
    expected.push_back("\r" + ProgressLine("xorriso", 99));
    grow(8000);  // past the least size: still below 100
    progress.Look(1300);
    EXPECT_EQ(terminal.writes(), expected);
  }
  expected.push_back("\r" + std::string(ProgressLine("xorriso", 99).size(), ' ') + "\r");
  EXPECT_EQ(terminal.writes(), expected);
  EXPECT_EQ(ProgressLine("xorriso", 7), "prepare-iso: xorriso is writing the image: 7%");
}

// A shorter line (the image written again from its start, 12% after 99%)
// is padded with blanks over what the longer one left.
TEST(BuildProgress, AShorterLineCoversTheLongerOne) {
  FakeFileSystem files;
  files.AddFolder("/tmp");
  files.AddFile("/tmp/image", std::vector<std::uint8_t>(990));
  FakeTextStream terminal(true);
  BuildProgress progress(files, terminal, "/tmp/image", 1000, "genisoimage");
  progress.Look(1500);
  files.Find("/tmp/image")->data.resize(50);
  progress.Look(1600);
  ASSERT_EQ(terminal.writes().size(), 2u);
  EXPECT_EQ(terminal.writes()[1], "\r" + ProgressLine("genisoimage", 5) + " ");
}

}  // namespace
}  // namespace telvaro::testing
