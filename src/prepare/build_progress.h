// SPDX-License-Identifier: MIT
// The builder's progress at a terminal: how much of the image it has
// written, as a share of the size the image has at least, on one line that
// is rewritten in place. It shows from about a second into the build, so
// that a short build shows nothing, and the line is blanked when the
// builder ends. The caller makes one only for a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "image/file_system.h"
#include "prepare/text_stream.h"

namespace telvaro::prepare {

// How long a build runs before its progress shows.
inline constexpr std::int64_t kProgressAfterMs = 1000;

class BuildProgress {
 public:
  // image: the file the builder writes; least: the bytes it will hold at
  // least; builder: the builder's name.
  BuildProgress(FileSystem& files, TextStream& terminal, std::string image, std::int64_t least, std::string builder);
  ~BuildProgress() { End(); }
  BuildProgress(const BuildProgress&) = delete;
  BuildProgress& operator=(const BuildProgress&) = delete;

  // One look at the image, elapsed_ms after the builder started: the line
  // written anew when its percentage changed.
  void Look(std::int64_t elapsed_ms);
  // Blanks the line, when one shows, and leaves the cursor at its start.
  void End();

 private:
  FileSystem& files_;
  TextStream& terminal_;
  std::string image_;
  std::int64_t least_;
  std::string builder_;
  int shown_ = -1;              // the percentage the line shows; -1: no line
  std::size_t shown_size_ = 0;  // the line's characters
};

// The line for `percent`, without the carriage return before it.
std::string ProgressLine(const std::string& builder, int percent);
// The percentage of `least` that `written` bytes are, below 100 until the
// builder has ended: the image may grow past `least`.
int ProgressPercent(std::int64_t written, std::int64_t least);

}  // namespace telvaro::prepare
