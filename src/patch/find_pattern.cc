// SPDX-License-Identifier: MIT
#include "patch/find_pattern.h"

#include <cstring>

#include "core/ascii.h"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The compiler's own vectors: SSE2 on x86-64, NEON on ARM64, whatever the
// target has elsewhere. The lanes are read back in memory order, which is
// the lane order on a little-endian processor.
#define TELVARO_SCAN_VECTOR 1
#endif
#if defined(TELVARO_SCAN_VECTOR) && !defined(TELVARO_PORTABLE_SCAN) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <immintrin.h>
#define TELVARO_SCAN_AVX2 1
#endif

namespace telvaro {

namespace {

bool WindowMatches(const std::uint8_t* window, std::span<const std::uint8_t> pattern, bool fold) {
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if ((fold ? AsciiUpper(window[i]) : window[i]) != pattern[i]) return false;
  return true;
}

std::size_t FindBytes(const std::uint8_t* bytes, std::size_t windows, std::span<const std::uint8_t> pattern, bool fold,
                      std::size_t at) {
  for (; at < windows; ++at)
    if (WindowMatches(bytes + at, pattern, fold)) return at;
  return kNoMatch;
}

#if defined(TELVARO_SCAN_VECTOR)
bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The candidate test of the vector searches: a window is a candidate when
// its first and its last byte match the pattern's. With fold a letter is
// compared with bit 5 set, which takes exactly its two cases; any other
// byte is compared as it is.
struct CandidateTest {
  std::uint8_t first_case, first_want, last_case, last_want;
};

CandidateTest MakeCandidateTest(std::span<const std::uint8_t> pattern, bool fold) {
  const std::uint8_t first = pattern.front(), last = pattern.back();
  const bool fold_first = fold && IsLetter(first), fold_last = fold && IsLetter(last);
  return {static_cast<std::uint8_t>(fold_first ? 0x20 : 0),
          static_cast<std::uint8_t>(fold_first ? first | 0x20 : first), static_cast<std::uint8_t>(fold_last ? 0x20 : 0),
          static_cast<std::uint8_t>(fold_last ? last | 0x20 : last)};
}

// Judges the candidates of a mask in order (bit i: the window at + i); the
// first whole match, or kNoMatch.
std::size_t FirstMatch(std::uint64_t mask, std::size_t at, const std::uint8_t* bytes,
                       std::span<const std::uint8_t> pattern, bool fold) {
  while (mask != 0) {
    std::size_t offset = at + static_cast<std::size_t>(__builtin_ctzll(mask));
    if (WindowMatches(bytes + offset, pattern, fold)) return offset;
    mask &= mask - 1;
  }
  return kNoMatch;
}

using Vector = std::uint8_t __attribute__((vector_size(16)));

Vector Load(const std::uint8_t* from) {
  Vector v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

Vector Splat(std::uint8_t c) {
  Vector v;
  std::memset(&v, c, sizeof v);
  return v;
}

// A compare's lanes (each 0x00 or 0xFF) as a 16-bit mask, bit i for lane i.
template <typename Lanes>
std::uint64_t MaskOf(const Lanes& lanes) {
  static_assert(sizeof lanes == 16);
  std::uint64_t low, high;
  std::memcpy(&low, &lanes, 8);
  std::memcpy(&high, reinterpret_cast<const unsigned char*>(&lanes) + 8, 8);
  // One bit of each lane, gathered into the top byte by the multiply.
  constexpr std::uint64_t kLaneBits = 0x8040201008040201ULL, kGather = 0x0101010101010101ULL;
  return ((low & kLaneBits) * kGather) >> 56 | (((high & kLaneBits) * kGather) >> 56) << 8;
}

template <typename Lanes>
bool AnyLane(const Lanes& lanes) {
  std::uint64_t low, high;
  std::memcpy(&low, &lanes, 8);
  std::memcpy(&high, reinterpret_cast<const unsigned char*>(&lanes) + 8, 8);
  return (low | high) != 0;
}

// 64 windows per step, 16 per vector; the windows from at on, up to the
// last whole vector. Leaves at at the first window not yet judged.
std::size_t FindVector(const std::uint8_t* bytes, std::size_t windows, std::span<const std::uint8_t> pattern, bool fold,
                       const CandidateTest& test, std::size_t& at) {
  const std::size_t tail = pattern.size() - 1;
  const Vector first_case = Splat(test.first_case), first_want = Splat(test.first_want);
  const Vector last_case = Splat(test.last_case), last_want = Splat(test.last_want);
  auto hits = [&](std::size_t from) {
    return ((Load(bytes + from) | first_case) == first_want) & ((Load(bytes + from + tail) | last_case) == last_want);
  };
  for (; at + 64 <= windows; at += 64) {
    auto h0 = hits(at), h1 = hits(at + 16), h2 = hits(at + 32), h3 = hits(at + 48);
    if (!AnyLane((h0 | h1) | (h2 | h3))) continue;
    std::uint64_t mask = MaskOf(h0) | MaskOf(h1) << 16 | MaskOf(h2) << 32 | MaskOf(h3) << 48;
    if (std::size_t hit = FirstMatch(mask, at, bytes, pattern, fold); hit != kNoMatch) return hit;
  }
  for (; at + 16 <= windows; at += 16) {
    auto h = hits(at);
    if (!AnyLane(h)) continue;
    if (std::size_t hit = FirstMatch(MaskOf(h), at, bytes, pattern, fold); hit != kNoMatch) return hit;
  }
  return kNoMatch;
}
#endif

#if defined(TELVARO_SCAN_AVX2)
// The same with 32 windows per vector, for processors that have AVX2.
__attribute__((target("avx2"))) std::size_t FindAvx2(const std::uint8_t* bytes, std::size_t windows,
                                                     std::span<const std::uint8_t> pattern, bool fold,
                                                     const CandidateTest& test, std::size_t& at) {
  const std::size_t tail = pattern.size() - 1;
  const __m256i first_case = _mm256_set1_epi8(static_cast<char>(test.first_case));
  const __m256i first_want = _mm256_set1_epi8(static_cast<char>(test.first_want));
  const __m256i last_case = _mm256_set1_epi8(static_cast<char>(test.last_case));
  const __m256i last_want = _mm256_set1_epi8(static_cast<char>(test.last_want));
  auto hits = [&](std::size_t from) __attribute__((target("avx2"))) {
    __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from));
    __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from + tail));
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(head, first_case), first_want),
                            _mm256_cmpeq_epi8(_mm256_or_si256(last, last_case), last_want));
  };
  for (; at + 64 <= windows; at += 64) {
    __m256i h0 = hits(at), h1 = hits(at + 32);
    __m256i any = _mm256_or_si256(h0, h1);
    if (_mm256_testz_si256(any, any)) continue;
    std::uint64_t mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(h0))) |
                         static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(h1))) << 32;
    if (std::size_t hit = FirstMatch(mask, at, bytes, pattern, fold); hit != kNoMatch) return hit;
  }
  return kNoMatch;
}

// Whether the processor runs AVX2 and the system saves its registers: CPUID
// leaf 1's OSXSAVE and AVX bits, the XMM and YMM state in XCR0, leaf 7's
// AVX2 bit (a processor with XSAVE enumerates it in leaf 0Dh, so leaf 7 is
// there). Two CPUIDs, each a trap to the hypervisor in a virtual machine
// (8 us on the one measured), where libgcc's __builtin_cpu_supports has
// its start-up code ask about a dozen leaves in every run, searching or
// not.
bool AskAvx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  constexpr unsigned kXmmAndYmmState = 0x6;
  if ((xcr0 & kXmmAndYmmState) != kXmmAndYmmState) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0;
}

// Asked on the first search that needs it and kept: the processor does not
// change while the program runs.
bool HaveAvx2() {
  static const bool have = AskAvx2();
  return have;
}
#endif

}  // namespace

FindMethod BestFindMethod() {
#if defined(TELVARO_SCAN_AVX2)
  if (HaveAvx2()) return FindMethod::kAvx2;
#endif
#if defined(TELVARO_SCAN_VECTOR)
  return FindMethod::kVector;
#else
  return FindMethod::kBytes;
#endif
}

std::vector<FindMethod> AvailableFindMethods() {
  std::vector<FindMethod> methods{FindMethod::kBytes};
#if defined(TELVARO_SCAN_VECTOR)
  methods.push_back(FindMethod::kVector);
#endif
#if defined(TELVARO_SCAN_AVX2)
  if (HaveAvx2()) methods.push_back(FindMethod::kAvx2);
#endif
  return methods;
}

std::size_t FindPatternBy([[maybe_unused]] FindMethod method, std::span<const std::uint8_t> data,
                          std::span<const std::uint8_t> pattern, bool fold) {
  const std::size_t m = pattern.size();
  if (m == 0 || data.size() < m) return kNoMatch;
  const std::size_t windows = data.size() - m + 1;
  const std::uint8_t* bytes = data.data();
  std::size_t at = 0;
#if defined(TELVARO_SCAN_VECTOR)
  if (method != FindMethod::kBytes) {
    const CandidateTest test = MakeCandidateTest(pattern, fold);
#if defined(TELVARO_SCAN_AVX2)
    if (method == FindMethod::kAvx2 && HaveAvx2()) {
      if (std::size_t hit = FindAvx2(bytes, windows, pattern, fold, test, at); hit != kNoMatch) return hit;
    }
#endif
    if (std::size_t hit = FindVector(bytes, windows, pattern, fold, test, at); hit != kNoMatch) return hit;
  }
#endif
  return FindBytes(bytes, windows, pattern, fold, at);
}

std::size_t FindPattern(std::span<const std::uint8_t> data, std::span<const std::uint8_t> pattern, bool fold) {
#if defined(TELVARO_SCAN_VECTOR)
  // Asking the processor about AVX2 costs more than AVX2 saves on a short
  // range: under a hypervisor each of the two CPUIDs traps (4 to 8 us),
  // while the portable vectors search the first blocks of a scan
  // in about as long. A typical patch never asks.
  if (data.size() < kFindAvx2From) return FindPatternBy(FindMethod::kVector, data, pattern, fold);
#endif
  return FindPatternBy(BestFindMethod(), data, pattern, fold);
}

}  // namespace telvaro
