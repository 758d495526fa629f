/*
 * Finds the first occurrence of a byte pattern in the image. ScanForPattern reads overlapping
 * blocks through ImageFile and hands the windows it may judge to FindPattern, which searches
 * memory alone. With SSE2, FindPattern picks candidates sixteen windows at a time by first and
 * last byte, and WindowMatches confirms them; a plain loop takes the rest. The caller's position
 * carries the progress: it goes in as the place before the first window and comes out as the place
 * where the scan stopped.
 */
#include "image/pattern_scan.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "run/break_flag.h"

namespace telvaro {

namespace {

// Windows served by one block read; the read takes pattern length - 1
// bytes more so that the block's last window is whole.
constexpr std::size_t kBlockWindows = 256 * 1024;

std::uint8_t Fold(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only the window is folded, so with fold the pattern must already be upper case: a lower-case
// letter in it would match nothing.
bool WindowMatches(const std::uint8_t* window, std::span<const std::uint8_t> pattern, bool fold) {
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if ((fold ? Fold(window[i]) : window[i]) != pattern[i]) return false;
  return true;
}

}  // namespace

std::size_t FindPattern(std::span<const std::uint8_t> data, std::span<const std::uint8_t> pattern, bool fold) {
  const std::size_t m = pattern.size();
  if (m == 0 || data.size() < m) return kNoMatch;
  // Ten bytes and a pattern of four give 10 - 4 + 1 = 7 windows.
  const std::size_t windows = data.size() - m + 1;
  const std::uint8_t* bytes = data.data();
  std::size_t at = 0;
#if defined(__SSE2__)
  // Candidates are windows whose first and last bytes match; with fold a
  // letter is compared with bit 5 set, which takes exactly its two cases.
  const std::uint8_t first = pattern[0], last = pattern[m - 1];
  // Setting bit 5 is right for letters only: it would also turn '@' (0x40) into '`' (0x60), so
  // other bytes are compared exactly.
  const bool fold_first = fold && IsLetter(first), fold_last = fold && IsLetter(last);
  const __m128i first_case = _mm_set1_epi8(static_cast<char>(fold_first ? 0x20 : 0));
  const __m128i last_case = _mm_set1_epi8(static_cast<char>(fold_last ? 0x20 : 0));
  const __m128i first_want = _mm_set1_epi8(static_cast<char>(fold_first ? (first | 0x20) : first));
  const __m128i last_want = _mm_set1_epi8(static_cast<char>(fold_last ? (last | 0x20) : last));
  for (; at + 16 <= windows; at += 16) {
    __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    // Stays inside data: at + 16 <= windows puts the last byte loaded at data.size() - 1 or
    // before.
    __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + m - 1));
    __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, first_case), first_want),
                                _mm_cmpeq_epi8(_mm_or_si128(tail, last_case), last_want));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    // The lowest set bit is the earliest window, so the first confirmed candidate is the first
    // match.
    while (mask != 0) {
      std::size_t offset = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (WindowMatches(bytes + offset, pattern, fold)) return offset;
      mask &= mask - 1;
    }
  }
#endif
  for (; at < windows; ++at)
    if (WindowMatches(bytes + at, pattern, fold)) return at;
  return kNoMatch;
}

ScanOutcome ScanForPattern(ImageFile& image, std::span<const std::uint8_t> pattern, std::int32_t& position,
                           bool fold, std::int32_t last_window) {
  const std::int64_t m = static_cast<std::int64_t>(pattern.size());
  std::vector<std::uint8_t> block(kBlockWindows + pattern.size() - 1);
  std::int64_t start = std::int64_t{position} + 1;
  for (;;) {
    CheckBreak();
    // Set before the read, so an error raised there leaves position at the block that failed.
    position = static_cast<std::int32_t>(start);
    const std::int64_t delivered = static_cast<std::int64_t>(image.ReadAt(position, block));
    // The first window that reaches past the end, when this read found it.
    const std::int64_t past_end = delivered < static_cast<std::int64_t>(block.size())
                                      ? start + std::max<std::int64_t>(0, delivered - m + 1)
                                      : std::numeric_limits<std::int64_t>::max();
    // With start 1, a pattern of 4 and 10 bytes delivered, past_end is 8 and last is 7. Fewer
    // bytes than the pattern give last = start - 1, and nothing is searched.
    const std::int64_t last = std::min({start + static_cast<std::int64_t>(kBlockWindows) - 1, past_end - 1,
                                        std::int64_t{last_window}});
    if (last >= start) {
      std::size_t judged = static_cast<std::size_t>(last - start) + pattern.size();
      std::size_t hit = FindPattern(std::span(block).first(judged), pattern, fold);
      if (hit != kNoMatch) {
        position = static_cast<std::int32_t>(start + static_cast<std::int64_t>(hit));
        return ScanOutcome::kFound;
      }
    }
    // last_window may lie before start; the maximum keeps the scan from going back.
    start = std::max(last + 1, start);
    // Tested before the limit, so the end of the file wins when both are reached.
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
