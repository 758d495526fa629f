// SPDX-License-Identifier: MIT
// The window scan: FindPattern against a byte-by-byte reference on many
// random buffers, and ScanForPattern over an image whose windows are served
// from blocks, against the positions a one-byte-at-a-time scan gives.
#include "patch/pattern_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/break_flag.h"
#include "core/raised_error.h"
#include "core/run_end.h"
#include "support/fake_file_system.h"
#include "support/reference_model.h"

namespace telvaro::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The first window equal to the pattern, compared one byte at a time.
std::size_t ReferenceFind(const Bytes& data, const Bytes& pattern, bool fold) {
  return FindByByteLoop(data, pattern, fold);
}

// The scan one window read at a time over a 1-based image (the reference
// model's): the position of the hit, or of the first window that reaches
// past the end or lies behind last_window; with an unreadable byte (0:
// none), the first window read that reaches it fails.
struct ReferenceScan {
  bool found;
  std::int64_t position;
  bool failed = false;
};

ReferenceScan ReferenceScanFrom(const Bytes& image, const Bytes& pattern, std::int64_t position, bool fold,
                                std::int64_t last_window, std::int64_t unreadable = 0) {
  const WindowScan scan = ScanWindowByWindow(image, pattern, position, fold, last_window, unreadable);
  return {scan == WindowScan::kFound, position, scan == WindowScan::kUnreadable};
}

// Bytes close to the pattern's: its own bytes in both cases, the same with
// the top bit set, neighbours of the letters' range, and a few others.
Bytes NearAlphabet(const Bytes& pattern) {
  Bytes alphabet{0x00, 0x20, 0x40, 0x5B, 0x60, 0x7B, 0x7F, 0x80, 0xFF};
  for (std::uint8_t c : pattern) {
    for (std::uint8_t v : {c, static_cast<std::uint8_t>(c ^ 0x20), static_cast<std::uint8_t>(c | 0x80),
                           static_cast<std::uint8_t>((c ^ 0x20) | 0x80), static_cast<std::uint8_t>(c + 1)})
      alphabet.push_back(v);
  }
  return alphabet;
}

// Puts the pattern at an offset, each letter in a random case when fold is on.
void Plant(Bytes& data, std::size_t at, const Bytes& pattern, bool fold, std::mt19937& random) {
  for (std::size_t i = 0; i < pattern.size() && at + i < data.size(); ++i) {
    std::uint8_t c = pattern[i];
    bool letter = c >= 'A' && c <= 'Z';
    data[at + i] = fold && letter && (random() & 1) ? static_cast<std::uint8_t>(c | 0x20) : c;
  }
}

const std::vector<Bytes> kPatterns{
    ToBytes("BOOTCAT"), ToBytes("OSBOOT"), Bytes{0xAA, 0x55, 0x55, 0xAA}, ToBytes("@[`{"),    ToBytes("B"),
    ToBytes("ZA"),      ToBytes("A@Z"),    Bytes{0xC2, 'O', 0xE2},        ToBytes("AAAAAAA"),
};

TEST(FindPattern, AgreesWithByteByByteComparisonOnRandomBuffers) {
  std::mt19937 random(20240531);
  int found = 0;
  for (const Bytes& pattern : kPatterns) {
    const Bytes alphabet = NearAlphabet(pattern);
    for (bool fold : {false, true}) {
      for (int round = 0; round < 600; ++round) {
        std::size_t size = round < 300 ? static_cast<std::size_t>(round % 70) : 16 + random() % 1200;
        Bytes data(size);
        for (auto& c : data) c = alphabet[random() % alphabet.size()];
        // Plant copies: anywhere, across a 16-byte lane, right at the end,
        // and cut off by the end.
        if (size > 0) {
          switch (round % 5) {
            case 0: Plant(data, random() % size, pattern, fold, random); break;
            case 1:
              Plant(
                  data, (random() % (size / 16 + 1)) * 16 + 16 - 1 - random() % pattern.size(), pattern, fold, random);
              break;
            case 2:
              if (size >= pattern.size()) Plant(data, size - pattern.size(), pattern, fold, random);
              break;
            case 3:
              if (size >= pattern.size()) Plant(data, size - pattern.size() + 1, pattern, fold, random);
              break;
            default: break;
          }
        }
        std::size_t expected = ReferenceFind(data, pattern, fold);
        found += expected != kNoMatch;
        ASSERT_EQ(FindPattern(data, pattern, fold), expected)
            << "pattern size " << pattern.size() << " fold " << fold << " round " << round;
        for (FindMethod method : AvailableFindMethods()) {
          ASSERT_EQ(FindPatternBy(method, data, pattern, fold), expected)
              << "method " << static_cast<int>(method) << " pattern size " << pattern.size() << " fold " << fold
              << " round " << round;
        }
      }
    }
  }
  EXPECT_GT(found, 3000);  // the planted copies make most buffers hold a match
}

TEST(FindPattern, EveryOffsetAcrossTheLanes) {
  // A single copy at each offset of buffers around the vector and step
  // widths, the rest blanks.
  for (const Bytes& pattern : kPatterns) {
    for (std::size_t size : {15, 16, 17, 31, 32, 33, 63, 64, 65, 70, 127, 128, 129, 200}) {
      for (std::size_t at = 0; at + pattern.size() <= size; ++at) {
        Bytes data(size, ' ');
        std::copy(pattern.begin(), pattern.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        for (FindMethod method : AvailableFindMethods()) {
          ASSERT_EQ(FindPatternBy(method, data, pattern, false), at) << static_cast<int>(method);
          ASSERT_EQ(FindPatternBy(method, data, pattern, true), ReferenceFind(data, pattern, true))
              << static_cast<int>(method);
        }
      }
    }
  }
}

TEST(FindPattern, FoldTakesOnlyLettersInEitherCase) {
  struct Case {
    const char* data;
    const char* pattern;
    bool fold;
    std::size_t expected;
  };
  const Case cases[] = {
      {"xxbootcatxxxxxxxxxxxxxxxxxxxxxxx", "BOOTCAT", true, 2},
      {"xxbootcatxxxxxxxxxxxxxxxxxxxxxxx", "BOOTCAT", false, kNoMatch},
      {"xxBoOtCaTxxxxxxxxxxxxxxxxxxxxxxx", "BOOTCAT", true, 2},
      // '`' and '{' are '@' and '[' with bit 5 set, but no letters.
      {"xx`{xxxxxxxxxxxxxxxxxxxxxxxxxxxx", "@[", true, kNoMatch},
      {"xx@[xxxxxxxxxxxxxxxxxxxxxxxxxxxx", "@[", true, 2},
      {"xx\xC2OOTCATxxxxxxxxxxxxxxxxxxxxxx", "BOOTCAT", true, kNoMatch},
      {"xx\xE2OOTCATxxxxxxxxxxxxxxxxxxxxxx", "BOOTCAT", true, kNoMatch},
      {"xxBOOTCA\xD4xxxxxxxxxxxxxxxxxxxxxx", "BOOTCAT", true, kNoMatch},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxosboot", "OSBOOT", true, 26},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxosboo", "OSBOOT", true, kNoMatch},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindPattern(ToBytes(c.data), ToBytes(c.pattern), c.fold), c.expected) << c.data;
    for (FindMethod method : AvailableFindMethods()) {
      EXPECT_EQ(FindPatternBy(method, ToBytes(c.data), ToBytes(c.pattern), c.fold), c.expected)
          << static_cast<int>(method) << " " << c.data;
    }
  }
}

// An image over the fake file system, opened for the scans.
class ScanImage {
 public:
  explicit ScanImage(Bytes bytes) {
    files_.AddFile("scan.iso", std::move(bytes));
    image_.Open("SCAN.ISO", "scan.iso");
  }
  ImageFile& image() { return image_; }
  FakeFileSystem& files() { return files_; }

 private:
  FakeFileSystem files_;
  ImageFile image_{files_};
};

constexpr std::int64_t kBlock = static_cast<std::int64_t>(kScanBlockWindows);
// The windows the first n blocks of a scan serve together.
constexpr std::int64_t Served(int n) {
  std::int64_t windows = 0;
  for (int i = 0; i < n; ++i) windows += static_cast<std::int64_t>(ScanBlockWindows(i));
  return windows;
}
constexpr std::int64_t kFirst = 38912;  // the first window of the directory record scan
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int32_t>::max();

TEST(ScanForPattern, WindowsAcrossBlockBoundariesAndTheEnd) {
  const Bytes name = ToBytes("BOOTCAT");
  const std::int64_t m = 7;
  struct Case {
    const char* what;
    std::int64_t length;
    std::int64_t hit_at;  // 0: no copy
    std::int64_t last_window;
    bool found;
    std::int64_t position;
  };
  const std::int64_t base = kFirst + Served(2) + 4096;
  const Case cases[] = {
      {"first window", base, kFirst, kNoLimit, true, kFirst},
      {"last window of block 1, its bytes in block 2", base, kFirst + Served(1) - 1, kNoLimit, true,
       kFirst + Served(1) - 1},
      {"straddles the first block's end", base, kFirst + Served(1) - 4, kNoLimit, true, kFirst + Served(1) - 4},
      {"first window of block 2", base, kFirst + Served(1), kNoLimit, true, kFirst + Served(1)},
      {"third block", base, kFirst + Served(2) + 5, kNoLimit, true, kFirst + Served(2) + 5},
      {"ends on the last byte", base, base - m + 1, kNoLimit, true, base - m + 1},
      {"cut off by the end", base, base - m + 2, kNoLimit, false, base - m + 2},
      {"no copy", base, 0, kNoLimit, false, base - m + 2},
      {"first block read exactly full", kFirst + Served(1) + m - 2, 0, kNoLimit, false, kFirst + Served(1)},
      {"first block one byte short", kFirst + Served(1) + m - 3, 0, kNoLimit, false, kFirst + Served(1) - 1},
      {"first block one byte over", kFirst + Served(1) + m - 1, 0, kNoLimit, false, kFirst + Served(1) + 1},
      {"one window only", kFirst + m - 1, 0, kNoLimit, false, kFirst + 1},
      {"first window past the end", kFirst + m - 2, 0, kNoLimit, false, kFirst},
      {"image ends before the first window", 36862, 0, kNoLimit, false, kFirst},
      {"at the last window allowed", base, kFirst + 2045, kFirst + 2045, true, kFirst + 2045},
      {"behind the last window allowed", base, kFirst + 2046, kFirst + 2045, false, kFirst + 2046},
      {"limit inside block 2, hit on it", base, kFirst + Served(1) + 10, kFirst + Served(1) + 10, true,
       kFirst + Served(1) + 10},
      {"limit inside block 2, hit behind", base, kFirst + Served(1) + 11, kFirst + Served(1) + 10, false,
       kFirst + Served(1) + 11},
      {"limit before the first window", base, kFirst, kFirst - 1, false, kFirst},
      {"limit behind the end", kFirst + 100, 0, kFirst + 2045, false, kFirst + 100 - m + 2},
  };
  for (const Case& c : cases) {
    Bytes bytes(static_cast<std::size_t>(c.length), 'x');
    if (c.hit_at > 0) {
      for (std::int64_t i = 0; i < m && c.hit_at - 1 + i < c.length; ++i)
        bytes[static_cast<std::size_t>(c.hit_at - 1 + i)] = name[static_cast<std::size_t>(i)];
    }
    ReferenceScan reference = ReferenceScanFrom(bytes, name, kFirst - 1, true, c.last_window);
    ScanImage scan(std::move(bytes));
    std::int32_t position = kFirst - 1;
    ScanOutcome outcome = ScanForPattern(scan.image(), name, position, true, static_cast<std::int32_t>(c.last_window));
    EXPECT_EQ(outcome == ScanOutcome::kFound, c.found) << c.what;
    EXPECT_EQ(position, c.position) << c.what;
    EXPECT_EQ(reference.found, c.found) << c.what;
    EXPECT_EQ(reference.position, c.position) << c.what;
    EXPECT_EQ(scan.files().writes().size(), 0u) << c.what;
  }
}

TEST(ScanForPattern, AgreesWithOneWindowAtATimeOnRandomImages) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    const Bytes& pattern = kPatterns[static_cast<std::size_t>(round) % 3];
    const bool fold = pattern[0] != 0xAA;
    const std::int64_t m = static_cast<std::int64_t>(pattern.size());
    const std::int64_t length = 36862 + static_cast<std::int64_t>(random() % (3 * kScanBlockWindows));
    const std::int64_t start = 1 + static_cast<std::int64_t>(random() % 40000);
    Bytes bytes(static_cast<std::size_t>(length));
    const Bytes alphabet = NearAlphabet(pattern);
    for (auto& c : bytes) c = alphabet[random() % alphabet.size()];
    // A copy near a block boundary of this scan (or none), in random case.
    if (round % 4 != 3) {
      std::int64_t block = static_cast<std::int64_t>(random() % 6);
      std::int64_t at = start + 1 + Served(static_cast<int>(block)) + static_cast<std::int64_t>(random() % 17) - 8;
      if (at >= 1 && at <= length) Plant(bytes, static_cast<std::size_t>(at - 1), pattern, fold, random);
    }
    std::int64_t last_window =
        round % 5 == 0 ? start + 1 + static_cast<std::int64_t>(random() % (2 * kBlock)) : kNoLimit;
    ReferenceScan reference = ReferenceScanFrom(bytes, pattern, start, fold, last_window);
    ScanImage scan(std::move(bytes));
    std::int32_t position = static_cast<std::int32_t>(start);
    ScanOutcome outcome = ScanForPattern(scan.image(), pattern, position, fold, static_cast<std::int32_t>(last_window));
    ASSERT_EQ(outcome == ScanOutcome::kFound, reference.found) << "round " << round << " m " << m;
    ASSERT_EQ(position, reference.position) << "round " << round;
  }
}

TEST(ScanForPattern, ReadsEachBlockOnce) {
  // Three blocks' worth of windows without a hit: the image is read in a
  // few large reads, not one read per window; a long scan goes on in
  // blocks of the largest size.
  for (auto [blocks, largest] : {std::pair{3, 0}, std::pair{7, 8}}) {
    const std::int64_t length = kFirst + Served(blocks) + largest * kBlock;
    ScanImage scan(Bytes(static_cast<std::size_t>(length), 0));
    std::int32_t position = kFirst - 1;
    EXPECT_EQ(ScanForPattern(scan.image(), ToBytes("BOOTCAT"), position, true), ScanOutcome::kEndOfFile);
    EXPECT_EQ(position, length - 5);
    EXPECT_EQ(scan.files().Calls(FakeFileSystem::Call::kRead), blocks + largest);
    // No read asks for bytes behind the end: the last one stops there, and
    // no read is left to find the end.
    for (const auto& read : scan.files().reads())
      EXPECT_LE(read.offset + static_cast<std::int64_t>(read.asked), length) << "read at " << read.offset;
  }
}

// A byte that cannot be read fails the scan only when a window reaches it,
// with the position of the first such window, after every window before it
// was examined; bytes behind the hit or the last window are never a
// failure. Whether the read that meets the byte delivers the bytes before
// it, none of them, or only those up to a page boundary, the bytes are
// read again until the first unreadable one.
TEST(ScanForPattern, UnreadableByteFailsOnlyTheWindowsThatReachIt) {
  const Bytes name = ToBytes("BOOTCAT");
  const std::int64_t length = kFirst + Served(3);
  const std::int64_t block2 = kFirst + Served(1);  // the first window of block 2
  struct Case {
    const char* what;
    std::int64_t unreadable;
    std::int64_t hit_at;  // 0: no copy
    std::int64_t last_window;
    bool failed;
    std::int64_t position;
  };
  const Case cases[] = {
      {"the first window's first byte", kFirst, 0, kNoLimit, true, kFirst},
      {"the first window's last byte", kFirst + 6, 0, kNoLimit, true, kFirst},
      {"inside block 1", kFirst + 2000, 0, kNoLimit, true, kFirst + 2000 - 6},
      {"in the window that straddles two blocks", block2 + 2, 0, kNoLimit, true, block2 + 2 - 6},
      {"the last byte block 1 reads", block2 + 5, 0, kNoLimit, true, block2 - 1},
      {"the first byte only block 2 reads", block2 + 6, 0, kNoLimit, true, block2},
      {"inside block 2", block2 + 5000, 0, kNoLimit, true, block2 + 5000 - 6},
      {"inside block 3", kFirst + Served(2) + 9, 0, kNoLimit, true, kFirst + Served(2) + 3},
      {"the hit's last byte", kFirst + 100 + 6, kFirst + 100, kNoLimit, true, kFirst + 100},
      {"right behind the hit", kFirst + 100 + 7, kFirst + 100, kNoLimit, false, kFirst + 100},
      {"behind the hit, in block 2", block2 + 40, kFirst + 100, kNoLimit, false, kFirst + 100},
      {"hit in block 2, bad byte behind it", block2 + 40, block2 + 10, kNoLimit, false, block2 + 10},
      {"hit in block 2, bad byte before it", block2 + 8, block2 + 10, kNoLimit, true, block2 + 2},
      {"the last window's last byte", kFirst + 2045 + 6, 0, kFirst + 2045, true, kFirst + 2045},
      {"behind the last window", kFirst + 2045 + 7, 0, kFirst + 2045, false, kFirst + 2046},
      {"the last byte of the image", length, 0, kNoLimit, true, length - 6},
  };
  struct Delivery {
    const char* what;
    std::int64_t granule;
  };
  const Delivery deliveries[] = {{"up to the byte", 1}, {"nothing", 0}, {"up to a page", 4096}};
  for (const Case& c : cases) {
    for (const Delivery& d : deliveries) {
      Bytes bytes(static_cast<std::size_t>(length), 'x');
      if (c.hit_at > 0) std::copy(name.begin(), name.end(), bytes.begin() + (c.hit_at - 1));
      ReferenceScan reference = ReferenceScanFrom(bytes, name, kFirst - 1, true, c.last_window, c.unreadable);
      ScanImage scan(std::move(bytes));
      scan.files().Find("scan.iso")->unreadable.push_back({c.unreadable - 1, 1, FileFault::kDeviceError, d.granule});
      std::int32_t position = kFirst - 1;
      std::optional<ErrorNumber> raised;
      ScanOutcome outcome = ScanOutcome::kLimit;
      try {
        outcome = ScanForPattern(scan.image(), name, position, true, static_cast<std::int32_t>(c.last_window));
      } catch (const RaisedError& error) {
        raised = error.number();
      }
      const std::string label = std::string(c.what) + ", delivering " + d.what;
      EXPECT_EQ(raised, c.failed ? std::optional<ErrorNumber>(57) : std::nullopt) << label;
      EXPECT_EQ(!raised && outcome == ScanOutcome::kFound, !c.failed && c.hit_at > 0) << label;
      EXPECT_EQ(position, c.position) << label;
      EXPECT_EQ(reference.failed, c.failed) << c.what;
      EXPECT_EQ(reference.position, c.position) << c.what;
    }
  }
}

// A break noted while a block is read stops the scan before the next
// block is read; the position is then the window examined last, as a
// scan one window at a time leaves it.
TEST(ScanForPattern, BreakActsBeforeTheNextBlock) {
  struct Case {
    const char* what;
    int read;  // the read during which the break is noted
    std::int64_t position;
  };
  const Case cases[] = {
      {"during block 1", 1, kFirst + Served(1) - 1},
      {"during block 2", 2, kFirst + Served(2) - 1},
  };
  for (const Case& c : cases) {
    ClearNotedBreak();
    ScanImage scan(Bytes(static_cast<std::size_t>(kFirst + 4 * kBlock), 0));
    scan.files().BreakDuring(FakeFileSystem::Call::kRead, c.read);
    std::int32_t position = kFirst - 1;
    bool broke = false;
    try {
      ScanForPattern(scan.image(), ToBytes("BOOTCAT"), position, true);
    } catch (const UserBreak&) {
      broke = true;
    }
    ClearNotedBreak();
    EXPECT_TRUE(broke) << c.what;
    EXPECT_EQ(scan.files().Calls(FakeFileSystem::Call::kRead), c.read) << c.what;
    EXPECT_EQ(position, c.position) << c.what;
  }
}

// A read error in block 2 or later names the window of that block, not
// the first window of the scan.
TEST(ScanForPattern, ErrorInALaterBlockNamesItsOwnWindow) {
  for (int block = 1; block <= 3; ++block) {
    const std::int64_t bad = kFirst + Served(block) + 300;
    ScanImage scan(Bytes(static_cast<std::size_t>(kFirst + 4 * kBlock), 0));
    scan.files().Find("scan.iso")->unreadable.push_back({bad - 1, 1, FileFault::kDeviceError, 0});
    std::int32_t position = kFirst - 1;
    EXPECT_THROW(ScanForPattern(scan.image(), ToBytes("BOOTCAT"), position, true), RaisedError);
    EXPECT_EQ(position, bad - 6) << "block " << block + 1;
  }
}

// A block read that fails once and delivers every byte when read again:
// the scan fails all the same, with the first failure's number and the
// block's first window, whether or not the block holds a hit.
TEST(ScanForPattern, ReadThatFailsOnceFailsAtTheBlocksFirstWindow) {
  for (int block = 0; block <= 2; ++block) {
    for (bool hit : {false, true}) {
      Bytes bytes(static_cast<std::size_t>(kFirst + 4 * kBlock), 0);
      const std::int64_t start = kFirst + Served(block);
      const Bytes name = ToBytes("BOOTCAT");
      if (hit) std::copy(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start + 99));
      ScanImage scan(std::move(bytes));
      scan.files().Fail(FakeFileSystem::Call::kRead, FileFault::kNotReady, block);
      std::int32_t position = kFirst - 1;
      try {
        ScanForPattern(scan.image(), ToBytes("BOOTCAT"), position, true);
        ADD_FAILURE() << "block " << block + 1 << " returned";
      } catch (const RaisedError& error) {
        EXPECT_EQ(error.number(), 71) << "block " << block + 1;
      }
      EXPECT_EQ(position, start) << "block " << block + 1;
    }
  }
}

}  // namespace
}  // namespace telvaro::testing
