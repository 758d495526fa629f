// SPDX-License-Identifier: MIT
// Finds the first window of a byte range equal to a pattern: candidates
// whose first and last bytes match are picked with vector compares, then
// judged whole, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace telvaro {

// The offset of the first window of data equal to the pattern (with fold,
// data's a to z compared as A to Z; the pattern is given in upper case),
// or kNoMatch. Only windows wholly inside data count.
inline constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);
std::size_t FindPattern(std::span<const std::uint8_t> data, std::span<const std::uint8_t> pattern, bool fold);

// The searches FindPattern can use: byte by byte; 16 bytes a vector with
// the compiler's portable vectors (SSE2 on x86-64, NEON on ARM64); 32 bytes
// a vector with AVX2 (x86-64, left out when built with
// TELVARO_PORTABLE_SCAN). FindPattern takes the fastest this processor
// runs, BestFindMethod, for a range of kFindAvx2From bytes or more, and
// the portable vectors for a shorter one. All give the same results.
enum class FindMethod { kBytes, kVector, kAvx2 };
inline constexpr std::size_t kFindAvx2From = 64 * 1024;
FindMethod BestFindMethod();
// Every method this build and this processor run, for tests and benchmarks.
std::vector<FindMethod> AvailableFindMethods();
std::size_t FindPatternBy(FindMethod method, std::span<const std::uint8_t> data, std::span<const std::uint8_t> pattern,
                          bool fold);

}  // namespace telvaro
