// SPDX-License-Identifier: MIT
// The names of prepare-iso's work files: beside the output, and never
// longer than a name may be, whatever the output's name.
#include "prepare/work_area.h"

#include <gtest/gtest.h>

#include <string>

namespace telvaro::prepare {
namespace {

TEST(TemporaryNameBeside, ADotTheNameADotSixLettersAndTheSuffix) {
  const std::string name = TemporaryNameBeside("images/cd.iso", ".part");
  ASSERT_EQ(name.size(), std::string("images/.cd.iso.XXXXXX.part").size()) << name;
  EXPECT_TRUE(name.starts_with("images/.cd.iso.")) << name;
  EXPECT_TRUE(name.ends_with(".part")) << name;
  EXPECT_EQ(TemporaryNameBeside("cd.iso", ".part").find('/'), std::string::npos);
}

// An output's name of up to 255 bytes gives a work file's name of at most
// 255: the output's name is cut, never inside a character of UTF-8.
TEST(TemporaryNameBeside, FitsTheLimitOfAName) {
  struct Case {
    std::string last_part;
    std::size_t kept;  // bytes of it in the work file's name
  };
  const std::string e_acute = "\xc3\xa9";
  std::string wide;
  for (int i = 0; i < 120; ++i) wide += e_acute;  // 240 bytes
  std::string long_iso(250, 'a');
  long_iso.append(".iso");
  const std::string x_wide = "x" + wide;
  const Case cases[] = {
      {std::string(242, 'a'), 242},  // 1 + 242 + 1 + 6 + 5 = 255: whole
      {std::string(243, 'a'), 242},  // one byte more: cut by one
      {long_iso, 242},               // the case that failed with "cannot write into '.'"
      {x_wide, 241},                 // 242 would cut an é in two
  };
  for (const Case& c : cases) {
    const std::string name = TemporaryNameBeside("/tmp/" + c.last_part, ".part");
    const std::string last = LastPartOf(name);
    EXPECT_LE(last.size(), 255u) << c.last_part.size();
    EXPECT_EQ(last.substr(1, c.kept), c.last_part.substr(0, c.kept)) << c.last_part.size();
    EXPECT_EQ(last.size(), 1 + c.kept + 1 + 6 + 5) << c.last_part.size();
    EXPECT_TRUE(name.starts_with("/tmp/.")) << name;
  }
}

// The image's name, which the builder is given alone, keeps under 20
// bytes: the output's name is cut to what room is left.
TEST(TemporaryNameBeside, KeepsToTheLongestAsked) {
  const std::string name = TemporaryNameBeside("/tmp/prepared.iso", ".part", kBuilderOutputName);
  EXPECT_EQ(LastPartOf(name).size(), kBuilderOutputName) << name;
  EXPECT_TRUE(name.starts_with("/tmp/.prepar.")) << name;
  EXPECT_TRUE(TemporaryNameBeside("/tmp/a", ".part", kBuilderOutputName).starts_with("/tmp/.a."));
}

}  // namespace
}  // namespace telvaro::prepare
