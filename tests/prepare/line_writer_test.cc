// SPDX-License-Identifier: MIT
// prepare-iso's messages: each line whole in one write, numbers as digits,
// and the text behind the last line end written only when flushed.
#include "prepare/line_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fake_text_stream.h"

namespace telvaro::testing {
namespace {

TEST(LineWriter, WritesEachLineWholeAndTheRestWhenFlushed) {
  FakeTextStream stream;
  {
    prepare::LineWriter out(stream);
    out << "Wrote " << std::string("cd.iso") << " (" << 1474560 << " bytes, " << std::int64_t{-5} << ' ' << 'x'
        << std::uint8_t{7} << ").\n";
    out << "two\nlines\nand a part";
    EXPECT_EQ(stream.writes(), (std::vector<std::string>{"Wrote cd.iso (1474560 bytes, -5 x7).\n", "two\nlines\n"}));
    out.Flush();
    out.Flush();  // nothing left: no write
    out << "the end";
  }
  EXPECT_EQ(
      stream.writes(),
      (std::vector<std::string>{"Wrote cd.iso (1474560 bytes, -5 x7).\n", "two\nlines\n", "and a part", "the end"}));
}

}  // namespace
}  // namespace telvaro::testing
