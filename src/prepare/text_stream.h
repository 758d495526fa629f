// SPDX-License-Identifier: MIT
// prepare-iso's standard output and standard error, as the operating system
// writes them: the seam the tests stand in for. telvaro's console writes
// through Terminal; prepare-iso needs standard error beside standard
// output, and must leave the keyboard's mode alone (Ctrl-C stays a
// signal), so it has this smaller writer of its own.
#pragma once

#include <string_view>

namespace telvaro::prepare {

class TextStream {
 public:
  virtual ~TextStream() = default;

  // Writes at once, whole; a failed write is ignored, as the console's are.
  virtual void Write(std::string_view bytes) = 0;
  // Whether the stream is a terminal, decided once when the run starts.
  virtual bool IsTerminal() const = 0;
};

}  // namespace telvaro::prepare
