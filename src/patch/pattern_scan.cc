#include "patch/pattern_scan.h"

#include <algorithm>
#include <vector>

#include "core/break_flag.h"

namespace telvaro {

ScanOutcome ScanForPattern(ImageFile& image, std::span<const std::uint8_t> pattern, std::int32_t& position,
                           bool fold, std::int32_t last_window) {
  const std::int64_t m = static_cast<std::int64_t>(pattern.size());
  std::vector<std::uint8_t> block(kScanBlockWindows + pattern.size() - 1);
  std::int64_t start = std::int64_t{position} + 1;
  for (;;) {
    CheckBreak();
    position = static_cast<std::int32_t>(start);
    const std::int64_t delivered = static_cast<std::int64_t>(image.ReadAt(position, block));
    // The first window that reaches past the end, when this read found it.
    const std::int64_t past_end = delivered < static_cast<std::int64_t>(block.size())
                                      ? start + std::max<std::int64_t>(0, delivered - m + 1)
                                      : std::numeric_limits<std::int64_t>::max();
    const std::int64_t last = std::min({start + static_cast<std::int64_t>(kScanBlockWindows) - 1, past_end - 1,
                                        std::int64_t{last_window}});
    if (last >= start) {
      std::size_t judged = static_cast<std::size_t>(last - start) + pattern.size();
      std::size_t hit = FindPattern(std::span(block).first(judged), pattern, fold);
      if (hit != kNoMatch) {
        position = static_cast<std::int32_t>(start + static_cast<std::int64_t>(hit));
        return ScanOutcome::kFound;
      }
    }
    start = std::max(last + 1, start);
    if (start >= past_end) {
      position = static_cast<std::int32_t>(past_end);
      return ScanOutcome::kEndOfFile;
    }
    if (start > last_window) {
      position = static_cast<std::int32_t>(start);
      return ScanOutcome::kLimit;
    }
  }
}

}  // namespace telvaro
