// SPDX-License-Identifier: MIT
// FindPattern's throughput on blocks of the scan's size that hold no match,
// beside memchr for a byte that does not occur, the fastest search for a
// single byte that the C library offers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "patch/find_pattern.h"
#include "patch/pattern_scan.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Random bytes without the byte 0x01, which memchr looks for; without the
// patterns (their chance in random bytes is nil at this size).
const Bytes& Block() {
  static const Bytes block = [] {
    Bytes bytes(telvaro::kScanBlockWindows + 6);
    std::mt19937 random(1);
    for (auto& c : bytes) {
      do c = static_cast<std::uint8_t>(random());
      while (c == 0x01);
    }
    return bytes;
  }();
  return block;
}

// state.range(0): the FindMethod; methods the processor lacks are skipped.
void Run(benchmark::State& state, const Bytes& pattern, bool fold) {
  const auto method = static_cast<telvaro::FindMethod>(state.range(0));
  const auto methods = telvaro::AvailableFindMethods();
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
    state.SkipWithError("not available on this processor");
    return;
  }
  static const char* const kNames[] = {"bytes", "vector", "avx2"};
  state.SetLabel(kNames[state.range(0)]);
  const Bytes& block = Block();
  for (auto _ : state) {
    std::size_t hit = telvaro::FindPatternBy(method, block, pattern, fold);
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block.size()));
}

void BM_FindPattern_BootCatalogName(benchmark::State& state) {
  Run(state, Bytes{'B', 'O', 'O', 'T', 'C', 'A', 'T'}, true);
}
void BM_FindPattern_BootImageName(benchmark::State& state) { Run(state, Bytes{'O', 'S', 'B', 'O', 'O', 'T'}, true); }
void BM_FindPattern_ValidationEntryEnd(benchmark::State& state) { Run(state, Bytes{0xAA, 0x55, 0x55, 0xAA}, false); }

void BM_Memchr(benchmark::State& state) {
  const Bytes& block = Block();
  for (auto _ : state) {
    const void* hit = std::memchr(block.data(), 0x01, block.size());
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block.size()));
}

BENCHMARK(BM_FindPattern_BootCatalogName)->DenseRange(0, 2);
BENCHMARK(BM_FindPattern_BootImageName)->DenseRange(0, 2);
BENCHMARK(BM_FindPattern_ValidationEntryEnd)->DenseRange(0, 2);
BENCHMARK(BM_Memchr);

}  // namespace
