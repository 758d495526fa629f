// SPDX-License-Identifier: MIT
// prepare-iso's standard output or standard error on a POSIX system: each
// write(2) taken up again after a signal or a short count until all is
// written; a failure ends the write and is ignored.
#pragma once

#include "prepare/text_stream.h"

namespace telvaro {

class PosixTextStream final : public prepare::TextStream {
 public:
  explicit PosixTextStream(int fd);

  void Write(std::string_view bytes) override;
  bool IsTerminal() const override { return is_terminal_; }

 private:
  int fd_;
  bool is_terminal_;
};

}  // namespace telvaro
