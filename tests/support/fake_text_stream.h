// SPDX-License-Identifier: MIT
// A stand-in for prepare-iso's standard output or standard error: what is
// written, kept as one text, and whether it is a terminal, as the test
// sets it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "prepare/text_stream.h"

namespace telvaro::testing {

class FakeTextStream final : public prepare::TextStream {
 public:
  explicit FakeTextStream(bool terminal = false) : terminal_(terminal) {}

  void Write(std::string_view bytes) override {
    text_ += bytes;
    writes_.emplace_back(bytes);
  }
  bool IsTerminal() const override { return terminal_; }

  // All that was written, and each write.
  const std::string& str() const { return text_; }
  const std::vector<std::string>& writes() const { return writes_; }
  // Forgets what was written.
  void Clear() {
    text_.clear();
    writes_.clear();
  }
  void SetTerminal(bool terminal) { terminal_ = terminal; }

 private:
  bool terminal_;
  std::string text_;
  std::vector<std::string> writes_;
};

}  // namespace telvaro::testing
