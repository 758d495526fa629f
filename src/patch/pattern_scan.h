// SPDX-License-Identifier: MIT
// The window scan: moves a window of the pattern's length forward one byte
// at a time and stops at the first window equal to the pattern or at the
// first window that reaches past the end of the image. Windows are served
// from large blocks, so the image is read once, not once per position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "image/image_file.h"
#include "patch/find_pattern.h"

namespace telvaro {

// Windows served by one block read: the first block of a scan serves
// kScanFirstBlockWindows, each next one twice as many as the one before, up
// to kScanBlockWindows, so that a name near the scan's start costs a small
// read and a long scan large ones. A read takes pattern length - 1 bytes
// more so that the block's last window is whole.
inline constexpr std::size_t kScanFirstBlockWindows = 4 * 1024;
inline constexpr std::size_t kScanBlockWindows = 256 * 1024;
// The windows that block n (0 the first) of a scan serves.
constexpr std::size_t ScanBlockWindows(int n) {
  std::size_t windows = kScanFirstBlockWindows;
  for (int i = 0; i < n && windows < kScanBlockWindows; ++i) windows *= 2;
  return windows < kScanBlockWindows ? windows : kScanBlockWindows;
}

enum class ScanOutcome {
  kFound,      // position: the first byte of the matching window
  kEndOfFile,  // position: the first window that reaches past the end
  kLimit,      // position: the first window behind last_window
};

// Examines the windows that start at position + 1, position + 2, ... up to
// last_window, and leaves in position the value the outcome names. Looks
// for a break before each block, position then holding the window examined
// last; while a block is read, position holds the first window it serves.
// A byte that cannot be read raises its error only when a window reaches
// it, every window before examined, with position at the first such
// window, as a scan one window at a time would; bytes behind the hit or
// behind last_window are never a failure. A block read that fails and then
// delivers every byte when read again raises its first failure's number,
// with position at the block's first window: a fault that did not stay is
// a failure all the same.
ScanOutcome ScanForPattern(ImageFile& image, std::span<const std::uint8_t> pattern, std::int32_t& position, bool fold,
                           std::int32_t last_window = std::numeric_limits<std::int32_t>::max());

}  // namespace telvaro
