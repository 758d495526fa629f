// SPDX-License-Identifier: MIT
// The reference that the tests and the fuzzer hold the program to: the
// rules of a run carried out the plain way, reading the image one window at
// a time and writing it one byte at a time, with no blocks, no vector
// compares and no batched writes. A change to the rules is made here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace telvaro::testing {

using Bytes = std::vector<std::uint8_t>;

// The byte loop: the offset of the first window of data equal to the
// pattern (with fold, data's a to z compared as A to Z; the pattern is
// given in upper case), or static_cast<std::size_t>(-1). Only windows
// wholly inside data count.
std::size_t FindByByteLoop(std::span<const std::uint8_t> data, std::span<const std::uint8_t> pattern, bool fold);

// The window-by-window scan over a 1-based image: adds 1 to position and
// compares the window there, until a window equals the pattern (kFound),
// reaches past the end or lies behind last_window (kEnd), or reaches the
// byte at position unreadable (kUnreadable; 0: none). position holds the
// window it stopped at.
enum class WindowScan { kFound, kEnd, kUnreadable };
WindowScan ScanWindowByWindow(std::span<const std::uint8_t> image, std::span<const std::uint8_t> pattern,
                              std::int64_t& position, bool fold, std::int64_t last_window, std::int64_t unreadable = 0);

// Bytes of the medium that cannot be transferred, by 1-based position (0:
// none). A read that reaches the unreadable byte fails with a device error
// (57); a write of the unwritable byte stores nothing and fails, with 61
// when the medium is full there, otherwise with a device error (57).
struct BadMedium {
  std::int64_t unreadable = 0;
  std::int64_t unwritable = 0;
  bool full_medium = false;
};

// A run of stages 3 to 10 the plain way, with the key of the media type:
// the values the failure report shows, and what the image holds after.
struct ModelRun {
  int failed_stage = 0;  // 0: the run succeeds
  int error_number = 0;
  std::int64_t scan_position = 0;
  std::int64_t catalog_position = 0;
  std::int64_t entry_position = 0;  // 0 until stage 7 sets it
  int template_value = 0;
  std::string write_byte;
  // The bytes the run stores, in the order it writes them: the default
  // entry's 12, the 71 template bytes, the catalog pointer's 4, the zero
  // fill's 1973, as (position, value).
  std::vector<std::pair<std::int64_t, std::uint8_t>> writes;
  Bytes after;
};
ModelRun RunByteByByte(const Bytes& image, int media_type, const BadMedium& bad = {});

// The last lines of the console for the run: for a success, the last
// progress line and the success text; for a failure, the failure report.
// The numbers are printed as the console prints numbers below 10,000,000.
std::string ExpectedEnding(const ModelRun& run, int media_type);

}  // namespace telvaro::testing
