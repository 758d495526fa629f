// SPDX-License-Identifier: MIT
#include "patch/pattern_scan.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/break_flag.h"
#include "core/raised_error.h"

namespace telvaro {

namespace {

// A read from the page cache is copied fastest when each byte lands at the
// place within a cache line where it stands in the file: the bytes of a
// block go to an address equal to their file offset modulo a cache line
// (a residue from 0 up, also for an offset before the file's start, which
// the read then refuses).
constexpr std::size_t kCacheLine = 64;

std::uint8_t* PlaceOfBlock(std::uint8_t* room, std::int64_t file_offset) {
  const auto address = reinterpret_cast<std::uintptr_t>(room);
  const std::uintptr_t line = (address + kCacheLine - 1) / kCacheLine * kCacheLine;
  const std::int64_t in_line =
      (file_offset % std::int64_t{kCacheLine} + std::int64_t{kCacheLine}) % std::int64_t{kCacheLine};
  return room + (line - address) + static_cast<std::size_t>(in_line);
}

}  // namespace

ScanOutcome ScanForPattern(ImageFile& image, std::span<const std::uint8_t> pattern, std::int32_t& position, bool fold,
                           std::int32_t last_window) {
  const std::int64_t m = static_cast<std::int64_t>(pattern.size());
  // The room for the blocks grows with the reads, left uninitialised: a
  // scan that ends in its first block takes a small piece of the heap,
  // where room for a block of the largest size would be memory mapped and
  // unmapped again.
  std::unique_ptr<std::uint8_t[]> room;
  std::size_t capacity = 0;
  std::int64_t start = std::int64_t{position} + 1;
  for (int n = 0; start <= last_window; ++n) {
    const std::int64_t windows = static_cast<std::int64_t>(ScanBlockWindows(n));
    // At the check the position holds the window examined last, as in a
    // scan one window at a time.
    position = static_cast<std::int32_t>(start - 1);
    CheckBreak();
    position = static_cast<std::int32_t>(start);
    // Only the bytes the windows up to last_window need.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min(windows + m - 1, std::int64_t{last_window} - start + m));
    if (wanted + 2 * kCacheLine > capacity) {
      capacity = wanted + 2 * kCacheLine;
      room = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    }
    const std::span<std::uint8_t> bytes(PlaceOfBlock(room.get(), start - 1), wanted);
    const PartialRead read = image.ReadReadable(position, bytes);
    // A block that could be read only on a second try: the read failed, at
    // the block's first window.
    if (read.failed_once != 0) RaiseError(read.failed_once);
    const std::int64_t delivered = static_cast<std::int64_t>(read.count);
    // The windows that lie wholly inside the bytes delivered.
    const std::int64_t last = std::min({start + windows - 1, start + delivered - m, std::int64_t{last_window}});
    if (last >= start) {
      std::size_t judged = static_cast<std::size_t>(last - start) + pattern.size();
      std::size_t hit = FindPattern(bytes.first(judged), pattern, fold);
      if (hit != kNoMatch) {
        position = static_cast<std::int32_t>(start + static_cast<std::int64_t>(hit));
        return ScanOutcome::kFound;
      }
    }
    if (read.count < wanted) {
      // The first window that reaches the first byte not delivered: past
      // the end, or over a byte that cannot be read.
      position = static_cast<std::int32_t>(start + std::max<std::int64_t>(0, delivered - m + 1));
      if (read.error != 0) RaiseError(read.error);
      return ScanOutcome::kEndOfFile;
    }
    start = last + 1;
  }
  position = static_cast<std::int32_t>(start);
  return ScanOutcome::kLimit;
}

}  // namespace telvaro
