// SPDX-License-Identifier: MIT
#include "prepare/build_progress.h"

#include <algorithm>
#include <utility>

namespace telvaro::prepare {

// Look turns the image file's current size into a percentage and rewrites one terminal line when
// that changes; End blanks the line and resets the state, so that calling it again, as the
// destructor does, writes nothing.
std::string ProgressLine(const std::string& builder, int percent) {
  return "prepare-iso: " + builder + " is writing the image: " + std::to_string(percent) + "%";
}

int ProgressPercent(std::int64_t written, std::int64_t least) {
  if (least <= 0 || written <= 0) return 0;
  // Rounded down and capped: 50 of 200 bytes give 25, 300 of 200 give 99.
  return static_cast<int>(std::min<std::int64_t>(99, written * 100 / least));
}

BuildProgress::BuildProgress(FileSystem& files, TextStream& terminal, std::string image, std::int64_t least,
                             std::string builder)
    : files_(files), terminal_(terminal), image_(std::move(image)), least_(least), builder_(std::move(builder)) {}

void BuildProgress::Look(std::int64_t elapsed_ms) {
  if (elapsed_ms < kProgressAfterMs) return;
  const FileInfo info = files_.PathInfo(image_);
  // An image whose size cannot be read counts as 0%.
  const int percent = ProgressPercent(info.fault == FileFault::kNone ? info.size : 0, least_);
  if (percent == shown_) return;
  const std::string line = ProgressLine(builder_, percent);
  // Blanks behind a line shorter than the last cover what that left.
  terminal_.Write("\r" + line + std::string(shown_size_ > line.size() ? shown_size_ - line.size() : 0, ' '));
  shown_ = percent;
  // The widest line so far is kept, so End blanks everything written.
  shown_size_ = std::max(shown_size_, line.size());
}

void BuildProgress::End() {
  if (shown_ < 0) return;
  terminal_.Write("\r" + std::string(shown_size_, ' ') + "\r");
  shown_ = -1;
  shown_size_ = 0;
}

}  // namespace telvaro::prepare
