// SPDX-License-Identifier: MIT
#include "prepare/line_writer.h"

namespace telvaro::prepare {

// Collects text until a line end arrives, then writes everything through the last one in one call:
// "ab\ncd" writes "ab\n" and leaves "cd" pending.
LineWriter& LineWriter::operator<<(std::string_view text) {
  pending_ += text;
  const std::size_t end = pending_.find_last_of('\n');
  if (end == std::string::npos) return *this;
  stream_.Write(std::string_view(pending_).substr(0, end + 1));
  pending_.erase(0, end + 1);
  return *this;
}

void LineWriter::Flush() {
  if (pending_.empty()) return;
  stream_.Write(pending_);
  pending_.clear();
}

}  // namespace telvaro::prepare
