// SPDX-License-Identifier: MIT
// Every fault ends in the failure report: whole runs of the typical image
// over the fake file system, with faults injected at each stage, checked
// for the exact console text and the exact bytes the image holds after.
//
// The typical image (26 sectors, 53248 bytes), media type 2: the scan of
// stage 4 starts at 38912 and hits BOOTCAT at 47206 (extent read at 47175),
// stage 5 starts at 47207 and hits OSBOOT at 47252 (extent at 47221), stage
// 6 starts at 49152 and hits the validation entry's end at 49181, stage 7
// writes 12 bytes at 49185, stage 8 writes 71 template bytes at 34817 and
// the catalog pointer at 34888, stage 9 the zeros at 34892 to 36864.
//
// Faults are placed on bytes of the image (a byte that cannot be read or
// written, as a bad stretch of the medium; positions are 1-based) or on
// file calls by their count (skip counts):
//  reads:  1 the scan of stage 4 (one read takes the whole rest of this
//          small image), 2 its extent, 3 the scan of stage 5, 4 its
//          extent, 5 the scan of stage 6 (the catalog sector);
//  seeks:  one per read and per write that does not follow the last
//          transfer, and one for the SetPosition of stage 8: 1-5 the reads,
//          6 the entry, 7 the SetPosition of stage 8; the template bytes,
//          the catalog pointer and the zero fill follow without one;
//  writes: 1 the entry, 2 the template and the catalog pointer, 3 the zero
//          fill; after a write that stores fewer bytes than asked, one
//          write per byte from the first byte not stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/console_text.h"
#include "run/patch_run.h"
#include "support/fake_file_system.h"
#include "support/printing.h"
#include "support/reference_model.h"
#include "support/fake_terminal.h"
#include "support/iso_fixture.h"

namespace telvaro::testing {
namespace {

using Call = FakeFileSystem::Call;
using File = FakeFileSystem::File;

// The bytes a complete run writes, in the order it writes them: the
// default entry, the 71 template bytes, the catalog pointer, the zero fill.
std::vector<std::pair<std::int64_t, std::uint8_t>> PatchBytesInOrder() {
  return RunByteByByte(TypicalImage().bytes(), 2).writes;
}

struct FaultCase {
  const char* name;
  // Changes to the image and the faults to inject, before the run.
  void (*prepare)(FakeFileSystem& files, File& image);
  int stage;                    // the stage that fails: the progress lines before it are printed
  const char* stage_line;       // the report, or nullptr for a fatal error
  const char* error_code_line;  //
  const char* data_line;        //
  const char* fatal_text;       // the fatal error's text (no report)
  std::size_t bytes_stored;     // how many of the run's bytes reached the image
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The byte at a position cannot be read (or written): a transfer that
// reaches it moves the bytes before it, then fails with a device error
// (kNone: a write stores the bytes before it and no more, a full medium).
void BadByte(std::vector<File::BadBytes>& bad, std::int64_t position, FileFault fault = FileFault::kDeviceError) {
  bad.push_back({position - 1, 1, fault});
}

class FaultEndsInReport : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultEndsInReport, ConsoleTextAndImageBytes) {
  const FaultCase& c = GetParam();
  FakeFileSystem files;
  File& image = files.AddFile("image.iso", TypicalImage().bytes());
  c.prepare(files, image);
  std::vector<std::uint8_t> expected = image.data;
  auto patch = PatchBytesInOrder();
  ASSERT_LE(c.bytes_stored, patch.size());
  for (std::size_t i = 0; i < c.bytes_stored; ++i)
    expected[static_cast<std::size_t>(patch[i].first - 1)] = patch[i].second;

  FakeTerminal terminal;
  terminal.redirected_input = "2";
  EXPECT_EQ(RunPatch({"image.iso"}, terminal, files), c.fatal_text ? RunEnd::kFatal : RunEnd::kReport);

  std::string before = BannerAndMenu() + ProgressBefore(c.stage);
  if (c.fatal_text) {
    EXPECT_NE(FatalAddress(terminal.output, before, c.fatal_text), "") << terminal.output;
  } else {
    EXPECT_EQ(terminal.output, before + ExpectedReport(c.stage_line, c.error_code_line, c.data_line));
  }
  EXPECT_EQ(terminal.key_presses_awaited, 0);

  // Nothing undone, nothing more: the bytes stored before the fault, and
  // no write after it.
  EXPECT_EQ(files.Find("image.iso")->data, expected);
  std::size_t written = 0;
  for (const auto& w : files.writes()) written += w.bytes.size();
  EXPECT_EQ(written, c.bytes_stored);
  // Nothing beside the image was created.
  EXPECT_EQ(files.Names("/fake"), std::vector<std::string>{"image.iso"});
  // Released exactly once, by whichever step released it first.
  EXPECT_EQ(files.Calls(Call::kClose), 1);
  EXPECT_EQ(files.open_handles(), 0);
}

constexpr const char* kStage3 = "**Error opening ISO File";
constexpr const char* kStage4 = "**Could not find BOOTCAT.BIN";
constexpr const char* kStage5 = "**Could not find OSBOOT.IMG";
constexpr const char* kStage6 = "**Could not find boot catalog";
constexpr const char* kStage7 = "**Error patching boot catalog";
constexpr const char* kStage8 = "**Error patching boot record";
constexpr const char* kStage9 = "**Error patching Sector 17";
constexpr const char* kStage10 = "**Error closing ISO File";

// A full medium releases the image at once: the close that the release
// makes reports a failure here, which must reach nobody, and the report
// finds nothing left to close.
void FullMedium(FakeFileSystem& files, File& image, std::int64_t position) {
  BadByte(image.unwritable, position, FileFault::kNone);
  files.Fail(Call::kClose, FileFault::kDeviceError);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStage, FaultEndsInReport,
    ::testing::Values(
        // Failed tests of the run: the report with error number 0.
        FaultCase{"short_image", [](FakeFileSystem&, File& f) { f.data.resize(36861); }, 3, kStage3,
                  "Error Code:  3 ", "Data:  2   0   0   0   0    0 ", nullptr, 0},
        FaultCase{"no_bootcat", [](FakeFileSystem&, File& f) { f.data[47206 - 1] = 'X'; }, 4, kStage4,
                  "Error Code:  4 ", "Data:  2   53243   0   0   0    0 ", nullptr, 0},
        FaultCase{"no_osboot", [](FakeFileSystem&, File& f) { f.data[47252 - 1] = 'X'; }, 5, kStage5,
                  "Error Code:  5 ", "Data:  2   53244   0   0   0    0 ", nullptr, 0},
        // BOOTCAT.BIN's extent names sector 25, the image's last, which
        // holds no validation entry: the last window is at 53245.
        FaultCase{"no_validation_entry", [](FakeFileSystem&, File& f) { f.data[47175 - 1] = 25; }, 6, kStage6,
                  "Error Code:  6 ", "Data:  2   47252   53246   0   0    0 ", nullptr, 0},

        // A failed test whose report cannot close the image: the report
        // starts again, printed once, with the close's number.
        FaultCase{"short_image_close_fails",
                  [](FakeFileSystem& fs, File& f) {
                    f.data.resize(36861);
                    fs.Fail(Call::kClose, FileFault::kDeviceError);
                  },
                  3, kStage3, "Error Code:  3 ", "Data:  2   0   0   0   0    57 ", nullptr, 0},
        FaultCase{"no_bootcat_close_refused",
                  [](FakeFileSystem& fs, File& f) {
                    f.data[47206 - 1] = 'X';
                    fs.Fail(Call::kClose, FileFault::kOther);
                  },
                  4, kStage4, "Error Code:  4 ", "Data:  2   53243   0   0   0    75 ", nullptr, 0},
        FaultCase{"no_validation_entry_close_fails",
                  [](FakeFileSystem& fs, File& f) {
                    f.data[47175 - 1] = 25;
                    fs.Fail(Call::kClose, FileFault::kDeviceError);
                  },
                  6, kStage6, "Error Code:  6 ", "Data:  2   47252   53246   0   0    57 ", nullptr, 0},

        // Read errors in the scans and the extent reads.
        FaultCase{"read_scan_stage4", [](FakeFileSystem&, File& f) { BadByte(f.unreadable, 38912); }, 4, kStage4,
                  "Error Code:  4 ", "Data:  2   38912   0   0   0    57 ", nullptr, 0},
        FaultCase{"read_extent_stage4", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kRead, FileFault::kDeviceError, 2); }, 4,
                  kStage4, "Error Code:  4 ", "Data:  2   47206   0   0   0    57 ", nullptr, 0},
        // The hit's window of stage 4 read up to 47212: the first window of
        // stage 5 that reaches 47213 is 47208.
        FaultCase{"read_scan_stage5", [](FakeFileSystem&, File& f) { BadByte(f.unreadable, 47213); }, 5, kStage5,
                  "Error Code:  5 ", "Data:  2   47208   0   0   0    57 ", nullptr, 0},
        FaultCase{"read_scan_stage6", [](FakeFileSystem&, File& f) { BadByte(f.unreadable, 49152); }, 6, kStage6,
                  "Error Code:  6 ", "Data:  2   47252   49152   0   0    57 ", nullptr, 0},

        // A read that fails once: read again, the block delivers every
        // byte, and the run fails all the same, at the block's first window.
        FaultCase{"read_scan_stage4_fails_once", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kRead, FileFault::kDeviceError, 0); },
                  4, kStage4, "Error Code:  4 ", "Data:  2   38912   0   0   0    57 ", nullptr, 0},
        FaultCase{"read_scan_stage5_fails_once", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kRead, FileFault::kNotReady, 3); },
                  5, kStage5, "Error Code:  5 ", "Data:  2   47207   0   0   0    71 ", nullptr, 0},
        FaultCase{"read_scan_stage6_fails_once", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kRead, FileFault::kDeviceError, 5); },
                  6, kStage6, "Error Code:  6 ", "Data:  2   47252   49152   0   0    57 ", nullptr, 0},

        // A byte no window of the scan before could read: the first window
        // that reaches it, whether the read that meets it delivers the
        // bytes before it (a short count, then the failure), none of them,
        // or only those up to a page boundary.
        FaultCase{"read_root_directory_before_the_record", [](FakeFileSystem&, File& f) { BadByte(f.unreadable, 47150); },
                  4, kStage4, "Error Code:  4 ", "Data:  2   47144   0   0   0    57 ", nullptr, 0},
        FaultCase{"read_root_directory_nothing_delivered",
                  [](FakeFileSystem&, File& f) { f.unreadable.push_back({47150 - 1, 1, FileFault::kDeviceError, 0}); }, 4,
                  kStage4, "Error Code:  4 ", "Data:  2   47144   0   0   0    57 ", nullptr, 0},
        FaultCase{"read_root_directory_page_delivered",
                  [](FakeFileSystem&, File& f) { f.unreadable.push_back({47150 - 1, 1, FileFault::kNotReady, 4096}); }, 4,
                  kStage4, "Error Code:  4 ", "Data:  2   47144   0   0   0    71 ", nullptr, 0},
        FaultCase{"read_catalog_sector_before_the_entry", [](FakeFileSystem&, File& f) { BadByte(f.unreadable, 49160); },
                  6, kStage6, "Error Code:  6 ", "Data:  2   47252   49157   0   0    57 ", nullptr, 0},

        // Refused moves to a position.
        FaultCase{"seek_stage4", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kSeek, FileFault::kOther, 0); }, 4, kStage4,
                  "Error Code:  4 ", "Data:  2   38912   0   0   0    63 ", nullptr, 0},
        FaultCase{"seek_entry_stage7", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kSeek, FileFault::kOther, 6); }, 7,
                  kStage7, "Error Code:  7 ", "Data:  2   47252   49181   49185   0    63 ", nullptr, 0},
        // WriteByte is the blank that stage 8 starts with.
        FaultCase{"seek_set_position_stage8", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kSeek, FileFault::kOther, 7); },
                  8, kStage8, "Error Code:  8 ", "Data:  2   47252   49181   49185   0     63 ", nullptr, 12},
        // Stage 9 follows the catalog pointer and makes no move: a refused
        // move after stage 8's would reach nobody. After a failed write the
        // file's position is not known, so the next byte's write moves:
        // ScanPosition is the zero fill's byte, WriteByte the zero byte.
        FaultCase{"seek_after_failed_zero_fill",
                  [](FakeFileSystem& fs, File&) {
                    fs.Fail(Call::kWrite, FileFault::kDeviceError, 2);
                    fs.Fail(Call::kSeek, FileFault::kOther, 8);
                  },
                  9, kStage9, "Error Code:  9 ", "Data:  2   34892   49181   49185   0    63 ", nullptr, 87},

        // The boot catalog position arithmetic.
        FaultCase{"overflow_stage6",
                  [](FakeFileSystem&, File& f) {
                    for (std::size_t p = 47175; p <= 47178; ++p) f.data[p - 1] = 0xFF;
                  },
                  6, kStage6, "Error Code:  6 ", "Data:  2   47252  -1   0   0    6 ", nullptr, 0},
        FaultCase{"catalog_sector_0_stage6", [](FakeFileSystem&, File& f) { f.data[47175 - 1] = 0; }, 6, kStage6,
                  "Error Code:  6 ", "Data:  2   47252   0   0   0    63 ", nullptr, 0},

        // A read-only image: the open falls back to read-only access and
        // the first write fails.
        FaultCase{"read_only_stage7", [](FakeFileSystem&, File& f) { f.writable = false; }, 7, kStage7,
                  "Error Code:  7 ", "Data:  2   47252   49181   49185   0    75 ", nullptr, 0},

        // A full medium.
        FaultCase{"full_entry_stage7", [](FakeFileSystem& fs, File& f) { FullMedium(fs, f, 49190); }, 7, kStage7,
                  "Error Code:  7 ", "Data:  2   47252   49181   49185   0    61 ", nullptr, 5},
        FaultCase{"full_template_byte_8", [](FakeFileSystem& fs, File& f) { FullMedium(fs, f, 34824); }, 8, kStage8,
                  "Error Code:  8 ", "Data:  2   8   49181   49185   69  E  61 ", nullptr, 19},
        FaultCase{"full_catalog_pointer", [](FakeFileSystem& fs, File& f) { FullMedium(fs, f, 34890); }, 8, kStage8,
                  "Error Code:  8 ", "Data:  2   72   49181   49185   0    61 ", nullptr, 85},
        FaultCase{"full_zero_fill_34900", [](FakeFileSystem& fs, File& f) { FullMedium(fs, f, 34900); }, 9, kStage9,
                  "Error Code:  9 ", "Data:  2   34900   49181   49185   0    61 ", nullptr, 95},

        // A write of sector 17 that fails once, or stores nothing: the rest
        // goes out byte by byte, and the run fails all the same, with the
        // values of the write's first byte. The image keeps every byte.
        FaultCase{"write_boot_record_fails_once", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kWrite, FileFault::kDeviceError, 1); }, 8,
                  kStage8, "Error Code:  8 ", "Data:  2   1   49181   49185   0    57 ", nullptr, 87},
        FaultCase{"write_boot_record_stores_nothing", [](FakeFileSystem& fs, File&) { fs.ShortWrite(0, 1); }, 8,
                  kStage8, "Error Code:  8 ", "Data:  2   1   49181   49185   0    61 ", nullptr, 87},
        FaultCase{"write_zero_fill_fails_once", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kWrite, FileFault::kWriteFault, 2); }, 9,
                  kStage9, "Error Code:  9 ", "Data:  2   34892   49181   49185   0    25 ", nullptr, 2060},
        FaultCase{"write_zero_fill_stores_nothing", [](FakeFileSystem& fs, File&) { fs.ShortWrite(0, 2); }, 9,
                  kStage9, "Error Code:  9 ", "Data:  2   34892   49181   49185   0    61 ", nullptr, 2060},

        // Write errors: the image stays open until the report closes it.
        FaultCase{"write_entry_stage7", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kWrite, FileFault::kDeviceError, 0); }, 7,
                  kStage7, "Error Code:  7 ", "Data:  2   47252   49181   49185   0    57 ", nullptr, 0},
        // Template byte 1 is 0: a zero byte, left out of redirected output.
        FaultCase{"write_template_byte_1", [](FakeFileSystem&, File& f) { BadByte(f.unwritable, 34817); }, 8,
                  kStage8, "Error Code:  8 ", "Data:  2   1   49181   49185   0    57 ", nullptr, 12},
        // Template byte 7 is 1, written unchanged.
        FaultCase{"write_template_byte_7", [](FakeFileSystem&, File& f) { BadByte(f.unwritable, 34823); }, 8,
                  kStage8, "Error Code:  8 ", "Data:  2   7   49181   49185   1  \x01  57 ", nullptr, 18},
        FaultCase{"write_template_byte_71", [](FakeFileSystem&, File& f) { BadByte(f.unwritable, 34887); }, 8,
                  kStage8, "Error Code:  8 ", "Data:  2   71   49181   49185   0    57 ", nullptr, 82},
        FaultCase{"write_last_zero_36864", [](FakeFileSystem&, File& f) { BadByte(f.unwritable, 36864); }, 9,
                  kStage9, "Error Code:  9 ", "Data:  2   36864   49181   49185   0    57 ", nullptr, 2059},

        // The close of stage 10 releases the image even when it fails.
        FaultCase{"close_refused_stage10", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kClose, FileFault::kOther); }, 10,
                  kStage10, "Error Code:  10 ", "Data:  2   36865   49181   49185   0    75 ", nullptr, 2060},
        FaultCase{"close_locked_stage10", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kClose, FileFault::kSharingViolation); }, 10,
                  kStage10, "Error Code:  10 ", "Data:  2   36865   49181   49185   0    70 ", nullptr, 2060},
        FaultCase{"flush_fails_stage10", [](FakeFileSystem& fs, File&) { fs.Fail(Call::kFlush, FileFault::kDeviceError); }, 10,
                  kStage10, "Error Code:  10 ", "Data:  2   36865   49181   49185   0    57 ", nullptr, 2060},

        // A trapped error whose report cannot close the image: fatal,
        // before any line of the report.
        FaultCase{"fatal_read_then_close",
                  [](FakeFileSystem& fs, File& f) {
                    BadByte(f.unreadable, 38912);
                    fs.Fail(Call::kClose, FileFault::kDeviceError);
                  },
                  4, nullptr, nullptr, nullptr, "Device I/O error", 0},
        FaultCase{"fatal_read_only_then_close_locked",
                  [](FakeFileSystem& fs, File& f) {
                    f.writable = false;
                    fs.Fail(Call::kClose, FileFault::kSharingViolation);
                  },
                  7, nullptr, nullptr, nullptr, "Permission denied", 0},
        FaultCase{"fatal_write_then_close_refused",
                  [](FakeFileSystem& fs, File& f) {
                    BadByte(f.unwritable, 34825);
                    fs.Fail(Call::kClose, FileFault::kOther);
                  },
                  8, nullptr, nullptr, nullptr, "Path/File access error", 20},
        FaultCase{"fatal_write_then_flush",
                  [](FakeFileSystem& fs, File& f) {
                    BadByte(f.unwritable, 34892 + 27);
                    fs.Fail(Call::kFlush, FileFault::kDeviceError);
                  },
                  9, nullptr, nullptr, nullptr, "Device I/O error", 114}),
    [](const auto& test) { return std::string(test.param.name); });

// Bytes that cannot be read but that no window of the scans reaches are no
// failure: the run completes and patches the image as on a sound medium.
TEST(UnreadableBytesNoScanNeeds, RunCompletes) {
  struct Case {
    const char* what;
    std::int64_t position;
    std::int64_t granule;
  };
  const Case cases[] = {
      {"in the boot image's data, behind both records", 51201 + 100, 1},
      {"in the boot image's data, nothing delivered", 51201 + 100, 0},
      {"in the catalog sector behind the validation entry", 49300, 1},
      {"in the catalog sector's last byte", 51200, 4096},
      {"right behind the OSBOOT hit's window", 47258, 1},
  };
  std::vector<std::uint8_t> patched = TypicalImage().bytes();
  for (const auto& [position, value] : PatchBytesInOrder()) patched[static_cast<std::size_t>(position - 1)] = value;
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddFile("image.iso", TypicalImage().bytes())
        .unreadable.push_back({c.position - 1, 1, FileFault::kDeviceError, c.granule});
    FakeTerminal terminal;
    terminal.redirected_input = "2";
    EXPECT_EQ(RunPatch({"image.iso"}, terminal, files), RunEnd::kSuccess) << c.what;
    EXPECT_EQ(terminal.output, BannerAndMenu() + kProgress + Success()) << c.what;
    EXPECT_TRUE(files.Find("image.iso")->data == patched) << c.what;
  }
}

// The image ends where the length test measured it: a name that another
// process adds behind that end during the run is never read, and the scan
// fails where the measured image ends.
TEST(ImageGrownDuringTheRun, ScansEndAtTheMeasuredLength) {
  FakeFileSystem files;
  File& image = files.AddFile("image.iso", TypicalImage().bytes());
  image.data[47206 - 1] = 'X';  // no BOOTCAT in the image as measured
  std::vector<std::uint8_t> grown = image.data;
  const std::vector<std::uint8_t> tail = TypicalImage().bytes();  // BOOTCAT and OSBOOT behind the end
  grown.insert(grown.end(), tail.begin(), tail.end());
  files.During(Call::kRead, 1, [&tail](FakeFileSystem& fs) {
    std::vector<std::uint8_t>& data = fs.Find("image.iso")->data;
    data.insert(data.end(), tail.begin(), tail.end());
  });
  FakeTerminal terminal;
  terminal.redirected_input = "2";
  EXPECT_EQ(RunPatch({"image.iso"}, terminal, files), RunEnd::kReport);
  EXPECT_EQ(terminal.output,
            BannerAndMenu() + ExpectedReport(kStage4, "Error Code:  4 ", "Data:  2   53243   0   0   0    0 "));
  EXPECT_TRUE(files.Find("image.iso")->data == grown);
  EXPECT_EQ(files.Names("/fake"), std::vector<std::string>{"image.iso"});
}

// ---------------------------------------------------------------------------
// The fatal error's ending: the key prompt only when both standard input
// and standard output are the terminal; the report never prompts.

struct ConsoleCase {
  const char* name;
  bool input_is_terminal;
  bool output_is_terminal;
  bool fatal;
  bool prompt;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class EndingAtTheConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(EndingAtTheConsole, KeyPromptOnlyForAFatalErrorAtTheTerminal) {
  const ConsoleCase& c = GetParam();
  FakeFileSystem files;
  BadByte(files.AddFile("image.iso", TypicalImage().bytes()).unreadable, 38912);
  if (c.fatal) files.Fail(Call::kClose, FileFault::kDeviceError);
  FakeTerminal terminal;
  terminal.input_is_terminal = c.input_is_terminal;
  terminal.output_is_terminal = c.output_is_terminal;
  terminal.redirected_input = "2";
  terminal.key_chunks = {"2"};
  EXPECT_EQ(RunPatch({"image.iso"}, terminal, files), c.fatal ? RunEnd::kFatal : RunEnd::kReport);

  std::string prompt = c.prompt ? "\r\nHit any key to return to system\r\n" : "";
  if (c.fatal) {
    EXPECT_NE(FatalAddress(terminal.output, BannerAndMenu(), "Device I/O error", prompt), "") << terminal.output;
  } else {
    EXPECT_EQ(terminal.output,
              BannerAndMenu() + ExpectedReport(kStage4, "Error Code:  4 ", "Data:  2   38912   0   0   0    57 "));
  }
  EXPECT_EQ(terminal.key_presses_awaited, c.prompt ? 1 : 0);
  EXPECT_EQ(files.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, EndingAtTheConsole,
                         ::testing::Values(ConsoleCase{"fatal_at_the_terminal", true, true, true, true},
                                           ConsoleCase{"fatal_output_redirected", true, false, true, false},
                                           ConsoleCase{"fatal_input_redirected", false, true, true, false},
                                           ConsoleCase{"fatal_both_redirected", false, false, true, false},
                                           ConsoleCase{"report_at_the_terminal", true, true, false, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The fatal error's address names the failing step: the same step gives
// the same address run after run, and the close and the flush differ.
TEST(FatalAddress, StableForTheSameStep) {
  auto address = [](Call call) {
    FakeFileSystem files;
    BadByte(files.AddFile("image.iso", TypicalImage().bytes()).unwritable, 34817);
    files.Fail(call, FileFault::kDeviceError);
    FakeTerminal terminal;
    terminal.redirected_input = "2";
    RunPatch({"image.iso"}, terminal, files);
    return FatalAddress(terminal.output, BannerAndMenu() + ProgressBefore(8), "Device I/O error");
  };
  std::string close = address(Call::kClose);
  ASSERT_NE(close, "");
  EXPECT_EQ(address(Call::kClose), close);
  std::string flush = address(Call::kFlush);
  ASSERT_NE(flush, "");
  EXPECT_NE(flush, close);
}

}  // namespace
}  // namespace telvaro::testing
