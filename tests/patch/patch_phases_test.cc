// SPDX-License-Identifier: MIT
// The patching phases over the fake file system and terminal: the
// directory record scan (BOOTCAT.BIN, OSBOOT.IMG), the boot catalog's
// default entry and the El Torito boot record in sector 17, phase by phase
// with the run-wide values, and whole runs through RunPatch.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "core/maintainer.h"
#include "core/raised_error.h"
#include "core/run_state.h"
#include "image/image_file.h"
#include "patch/boot_catalog_entry.h"
#include "patch/boot_record.h"
#include "patch/directory_record_scan.h"
#include "report/failure_report.h"
#include "run/patch_run.h"
#include "support/console_text.h"
#include "support/fake_file_system.h"
#include "support/printing.h"
#include "support/reference_model.h"
#include "support/fake_terminal.h"
#include "support/iso_fixture.h"

namespace telvaro::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Call = FakeFileSystem::Call;

// 0, "CD001", 1, "EL TORITO SPECIFICATION", zeros to 71 bytes.
Bytes TemplateBytes() {
  Bytes bytes{0, 'C', 'D', '0', '0', '1', 1};
  for (char c : std::string("EL TORITO SPECIFICATION")) bytes.push_back(static_cast<std::uint8_t>(c));
  // The 7 leading bytes and the 23 letters make 30, so 41 zeros follow. The length matters because
  // the catalog pointer starts at byte 72 of the sector.
  bytes.resize(71, 0);
  return bytes;
}

// Sector 17 as a good run leaves it.
Bytes BootRecordSector(const SectorExtent& catalog) {
  // The template's 71 bytes and the 4 pointer bytes make 75; the resize adds the remaining 1973
  // zeros.
  Bytes sector = TemplateBytes();
  sector.insert(sector.end(), catalog.begin(), catalog.end());
  sector.resize(2048, 0);
  return sector;
}

// Positions count from 1, as in the run-wide values, so position 1 is bytes.begin(). There is no
// bounds check: the caller must keep position - 1 + count within the image.
Bytes Slice(const Bytes& bytes, std::int64_t position, std::size_t count) {
  auto from = bytes.begin() + static_cast<std::ptrdiff_t>(position - 1);
  return Bytes(from, from + static_cast<std::ptrdiff_t>(count));
}

// Takes a position counted from 1 and drops whatever would fall behind the last byte, without
// growing the image. OSBOOT put at 59996 in 60000 bytes therefore loses its last letter, which the
// cut-off cases rely on.
void PutAt(Bytes& bytes, std::int64_t position, const std::string& text) {
  std::size_t at = static_cast<std::size_t>(position - 1);
  for (std::size_t i = 0; i < text.size() && at + i < bytes.size(); ++i)
    bytes[at + i] = static_cast<std::uint8_t>(text[i]);
}

// Bytes in which no two neighbours are equal, so that none of the patterns
// (each holds a doubled byte) appears by chance, while every position's
// byte is known.
Bytes Filler(std::size_t length) {
  Bytes bytes(length);
  // The cast wraps modulo 256 and keeps neighbours 7 apart: index 36 gives 255 and index 37 gives
  // 262, stored as 6.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// In a catalog at sector 24 these four bytes start at position 24 * 2048 + 29 = 49181. The default
// entry begins right behind them, at 49185.
const std::string kValidationEntryEndText("\xAA\x55\x55\xAA", 4);

// How a phase ended.
struct Outcome {
  enum Kind { kReturned, kFailedTest, kRaised } kind;
  // Stays 0 unless an error was raised, so the defaulted comparison needs no special case for the
  // other two kinds.
  ErrorNumber number = 0;
  bool operator==(const Outcome&) const = default;
};
// A whole Outcome, not the enumerator of the same name, so it compares directly with what Stage
// returns.
const Outcome kReturned{Outcome::kReturned};
const Outcome kFailedTest{Outcome::kFailedTest};
Outcome Raised(ErrorNumber number) { return {Outcome::kRaised, number}; }

// Lets a failed expectation print the outcome in words. kNames is indexed by Kind, so its order
// must follow the enumerators.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  static const char* kNames[] = {"returned", "failed test", "raised"};
  return out << kNames[o.kind] << " " << o.number;
}

// The phases of stages 4 to 10 on one image, called directly with the
// run-wide values in view.
class Phases {
 public:
  // Opens the image and sets the media type itself, so that a test can start at stage 4, or at a
  // later one after filling in the values that stage reads.
  explicit Phases(Bytes bytes, float media_type = 2) {
    files.AddFile("image.iso", std::move(bytes));
    image.Open("IMAGE.ISO", "image.iso");
    state.MediaType = media_type;
  }

  // Turns the ways a phase can end into a value to compare: a plain return, a FailedTest, or a
  // RaisedError with its number. Another exception type passes through and fails the test. A code
  // outside 4 to 10 runs nothing and counts as returned.
  Outcome Stage(int code) {
    state.StageCode = static_cast<float>(code);
    try {
      switch (code) {
        case 4: FindBootCatalogRecord(state, image, console); break;
        case 5: FindBootImageRecord(state, image, console); break;
        case 6: LocateBootCatalog(state, image, console); break;
        case 7: WriteDefaultEntry(state, image, console); break;
        case 8: WriteBootRecord(state, image, console); break;
        case 9: ZeroFillBootRecord(state, image, console); break;
        case 10: image.Close(); break;
      }
    } catch (const FailedTest&) {
      return kFailedTest;
    } catch (const RaisedError& error) {
      return Raised(error.number());
    }
    return kReturned;
  }

  // Runs the stages from..through in order; the stage that did not return
  // (0 when all did) and its outcome.
  std::pair<int, Outcome> Stages(int from, int through) {
    for (int code = from; code <= through; ++code) {
      Outcome outcome = Stage(code);
      // Stopping here keeps the run-wide values as the failing phase left them; a later phase
      // would overwrite them.
      if (outcome != kReturned) return {code, outcome};
    }
    return {0, kReturned};
  }

  // Reads the fake's stored bytes and not the open image, so it also works after stage 10 has
  // closed the file.
  const Bytes& data() { return files.Find("image.iso")->data; }

  // The order of these members matters: console is built from terminal and image from files, so
  // those two must come first. Destruction runs the other way, and image goes while files still
  // exists.
  FakeFileSystem files;
  FakeTerminal terminal;
  Console console{terminal};
  ImageFile image{files};
  RunState state;
};

TEST(TypicalRun, EveryPhaseNumberForNumber) {
  const Bytes before = TypicalImage().bytes();
  Phases run(before);

  ASSERT_EQ(run.Stage(4), kReturned);
  EXPECT_EQ(run.state.ScanPosition, 47206);
  // The name starts 31 bytes behind the extent field of its directory record, so 47206 - 31 =
  // 47175. The value is thus the position of the extent, not of the record's first byte.
  EXPECT_EQ(run.state.BootCatalogRecordPosition, 47175);
  // The extent is kept as its four stored bytes, lowest first: 24, 0, 0, 0 is sector 24.
  EXPECT_EQ(run.state.BootCatalogExtent, (SectorExtent{24, 0, 0, 0}));

  ASSERT_EQ(run.Stage(5), kReturned);
  // Stage 5 reuses ScanPosition, so the BOOTCAT hit survives only in BootCatalogRecordPosition, 31
  // lower.
  EXPECT_EQ(run.state.ScanPosition, 47252);
  EXPECT_EQ(run.state.BootImageRecordPosition, 47221);
  EXPECT_EQ(run.state.BootImageExtent, (SectorExtent{25, 0, 0, 0}));

  ASSERT_EQ(run.Stage(6), kReturned);
  // Sector 24 starts behind byte 24 * 2048 = 49152, and the validation entry's last four bytes
  // start at its 29th byte, which gives 49181. Up to here the phases have only read.
  EXPECT_EQ(run.state.CatalogPosition, 49181);
  EXPECT_TRUE(run.files.writes().empty());

  ASSERT_EQ(run.Stage(7), kReturned);
  EXPECT_EQ(run.state.EntryPosition, 49185);
  ASSERT_EQ(run.files.writes().size(), 1u);
  // Write offsets count from 0 and positions from 1, so position 49185 is offset 49184.
  EXPECT_EQ(run.files.writes()[0].offset, 49184);
  // The second byte is the media type, 2 by default in Phases, and the last four are OSBOOT.IMG's
  // extent as found in stage 5.
  EXPECT_EQ(run.files.writes()[0].bytes, (Bytes{0x88, 2, 0, 0, 0, 0, 1, 0, 25, 0, 0, 0}));

  // Stage 8: a move to the start of sector 17, then the template and the
  // catalog pointer in one write.
  const int seeks_before_stage8 = run.files.Calls(Call::kSeek);
  ASSERT_EQ(run.Stage(8), kReturned);
  EXPECT_EQ(run.files.Calls(Call::kSeek), seeks_before_stage8 + 1);
  Bytes record = TemplateBytes();
  for (int b : {24, 0, 0, 0}) record.push_back(static_cast<std::uint8_t>(b));
  // A reference to the fake's own list, so the third write shows up in it after stage 9 without
  // another call.
  const auto& writes = run.files.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].offset, 34816);  // positions 34817..34891
  EXPECT_EQ(writes[1].bytes, record);
  // In stage 8 ScanPosition counts template bytes and ends one past the 71st. TemplateValue and
  // WriteByte keep the last template byte, a zero.
  EXPECT_EQ(run.state.ScanPosition, 72);
  EXPECT_EQ(run.state.TemplateValue, 0.0f);
  // One zero byte is not the same as an empty string. Writing "\0" here would give an empty
  // string, hence the explicit length.
  EXPECT_EQ(run.state.WriteByte, std::string(1, '\0'));

  // Stage 9 follows the pointer: no move, the zeros in one write.
  ASSERT_EQ(run.Stage(9), kReturned);
  EXPECT_EQ(run.files.Calls(Call::kSeek), seeks_before_stage8 + 1);
  ASSERT_EQ(writes.size(), 3u);
  // The 75 bytes of stage 8 end at offset 34816 + 75 = 34891, where the file pointer still stands.
  // The rest of the sector is 2048 - 75 = 1973 bytes.
  EXPECT_EQ(writes[2].offset, 34891);  // positions 34892..36864
  EXPECT_EQ(writes[2].bytes, Bytes(1973, 0));
  // Stage 9 counts image positions again and stops one past the sector's last byte, 18 * 2048 =
  // 36864.
  EXPECT_EQ(run.state.ScanPosition, 36865);
  EXPECT_EQ(run.state.WriteByte, std::string(1, '\0'));

  ASSERT_EQ(run.Stage(10), kReturned);
  EXPECT_FALSE(run.image.IsOpen());
  EXPECT_EQ(run.files.Calls(Call::kFlush), 1);
  EXPECT_EQ(run.files.open_handles(), 0);

  EXPECT_EQ(run.terminal.output,
            "Found bootcat.bin\r\nFound osboot.img\r\nFound boot catalog\r\nPatched boot catalog\r\n"
            "Patched EL TORITO SPECIFICATION\r\nPatched Sector 17\r\n");
  EXPECT_EQ(run.data().size(), before.size());
}

// What a whole run leaves behind, held by value because the fake file system it came from is gone
// when RunOn returns.
struct WholeRun {
  RunEnd end;
  std::string output;
  Bytes after;
  std::vector<FakeFileSystem::WriteRecord> writes;
};

// Runs the program on a fresh fake with `key` as the redirected answer to the media type menu. The
// handle check sits in here, so runs that end in the report are held to it as well.
WholeRun RunOn(Bytes image, char key) {
  FakeFileSystem files;
  files.AddFile("image.iso", std::move(image));
  FakeTerminal terminal;
  terminal.redirected_input = std::string(1, key);
  RunEnd end = RunPatch({"image.iso"}, terminal, files);
  EXPECT_EQ(files.open_handles(), 0);
  return {end, terminal.output, files.Find("image.iso")->data, files.writes()};
}

TEST(TypicalRun, WholeRunShowsBannerMenuProgressAndSuccess) {
  const Bytes before = TypicalImage().bytes();
  WholeRun run = RunOn(before, '2');
  EXPECT_EQ(run.end, RunEnd::kSuccess);
  EXPECT_EQ(run.output, Banner() + kMenu + "\r\n" + kProgress + Success());

  // The same writes as the phases one by one, and nothing else changed.
  Phases phases(before);
  // Stage 0 with kReturned means that no phase from 4 to 10 stopped early.
  ASSERT_EQ(phases.Stages(4, 10), std::make_pair(0, kReturned));
  ASSERT_EQ(run.writes.size(), phases.files.writes().size());
  for (std::size_t i = 0; i < run.writes.size(); ++i) {
    ASSERT_EQ(run.writes[i].offset, phases.files.writes()[i].offset);
    ASSERT_EQ(run.writes[i].bytes, phases.files.writes()[i].bytes);
  }
  Bytes expected = before;
  // The length 12 is needed: without it the string would end at the first zero, after two bytes.
  // 0x19 is sector 25.
  PutAt(expected, 49185, std::string("\x88\x02\x00\x00\x00\x00\x01\x00\x19\x00\x00\x00", 12));
  Bytes sector = BootRecordSector({24, 0, 0, 0});
  // An iterator offset counts from 0, unlike PutAt's position: 34816 is where sector 17 starts.
  std::copy(sector.begin(), sector.end(), expected.begin() + 34816);
  EXPECT_EQ(run.after, expected);
}

TEST(TypicalRun, SecondRunWritesTheSameBytes) {
  const Bytes before = TypicalImage().bytes();
  WholeRun first = RunOn(before, '2');
  // The patch touches neither the directory records nor the validation entry the scans look for,
  // so the second run finds the same positions and writes the same bytes over the first ones.
  WholeRun second = RunOn(first.after, '2');
  EXPECT_EQ(second.output, Banner() + kMenu + "\r\n" + kProgress + Success());
  EXPECT_EQ(second.after, first.after);
  EXPECT_EQ(Slice(second.after, 34817, 2048), BootRecordSector({24, 0, 0, 0}));
  ASSERT_EQ(second.writes.size(), first.writes.size());
  for (std::size_t i = 0; i < first.writes.size(); ++i) {
    ASSERT_EQ(second.writes[i].offset, first.writes[i].offset);
    ASSERT_EQ(second.writes[i].bytes, first.writes[i].bytes);
  }
}

TEST(TypicalRun, EveryMediaTypeAndTheBootImageExtentByteForByte) {
  // OSBOOT.IMG's extent 0x3412: the bytes 0x12 0x34 0 0 as stored.
  IsoFixture fixture = TypicalImage(0x3412);
  // Old content in sector 17 that the boot record replaces whole.
  for (std::int64_t p = 34817; p <= 36864; ++p) fixture.Put(p, std::string(1, static_cast<char>(p % 251)));
  const Bytes before = fixture.bytes();

  for (char key : {'1', '2', '3', '4'}) {
    // Each key starts again from the unpatched image, so no run can lean on the bytes of the one
    // before.
    WholeRun run = RunOn(before, key);
    EXPECT_EQ(run.output, Banner() + kMenu + "\r\n" + kProgress + Success()) << key;
    const std::uint8_t media = static_cast<std::uint8_t>(key - '0');
    EXPECT_EQ(Slice(run.after, 49185, 12), (Bytes{0x88, media, 0, 0, 0, 0, 1, 0, 0x12, 0x34, 0, 0})) << key;
    EXPECT_EQ(Slice(run.after, 34817, 2048), BootRecordSector({24, 0, 0, 0})) << key;
    ASSERT_EQ(run.after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      // Indexes from 0, with the end excluded: 12 bytes of the default entry and the 2048 bytes of
      // sector 17. A byte outside these two ranges must not change.
      bool patched = (i >= 49184 && i < 49196) || (i >= 34816 && i < 36864);
      if (!patched) {
        ASSERT_EQ(run.after[i], before[i]) << "position " << i + 1 << " key " << key;
      }
    }
    // Catalog offsets 44 to 63, the rest of the default entry, stay.
    EXPECT_EQ(Slice(run.after, 49197, 20), Slice(before, 49197, 20));
  }
}

// An image of filler bytes with texts put at positions, and where the scan
// for a name stops on it.
struct NameScanCase {
  const char* what;
  std::int64_t length;
  std::vector<std::pair<std::int64_t, std::string>> puts;
  bool found;
  // On a hit, the position of the name's first letter. On a miss, where the counter stands after
  // the last window, or the scan's start when not even one window fits.
  std::int64_t scan_position;
};

// The scan for BOOTCAT (stage 4) on images of filler bytes.
TEST(FindBootCatalogRecord, WhereTheNameIsFoundOrNot) {
  // 20,971,520 bytes, past 2^24 = 16,777,216. From there on a single-precision float cannot count
  // by ones, so these cases show that the scan position stays exact.
  const std::int64_t big = 20 * 1024 * 1024;
  // BOOTCAT needs 7 bytes, so the last window starts at length - 6 and a miss leaves length - 5:
  // 59995 for 60000 bytes. The scan starts at 38912; 38918 bytes leave room for one window and
  // 38917 for none. The bytes from 0x80 up are letters with the top bit set (0xCF is 'O' + 0x80),
  // so a comparison that dropped that bit would stop too early.
  const std::vector<NameScanCase> cases = {
      {"at 38912, the last byte of sector 18", 60000, {{38912, "BOOTCAT"}}, true, 38912},
      {"at 38911, before the first window", 60000, {{38911, "BOOTCAT"}}, false, 60000 - 5},
      {"at 38911 and again later", 60000, {{38911, "BOOTCAT"}, {50001, "BOOTCAT"}}, true, 50001},
      {"lower case", 60000, {{40000, "bootcat.bin;1"}}, true, 40000},
      {"mixed case", 60000, {{40000, "BootCat.Bin;1"}}, true, 40000},
      {"bytes 0x80 to 0xFF match no letter",
       60000,
       {{40000, "B\xCFOTCAT"},
        {41000, "BOOTC\xC1T"},
        {42000, "\xC2OOTCAT"},
        {43000, "\xE2OOTCAT"},
        {44000, "BOOTCA\xD4"},
        {50000, "BOOTCAT"}},
       true,
       50000},
      {"a longer name ahead: its inner letters",
       60000,
       {{40000, "MYBOOTCAT.TXT"}, {45000, "BOOTCAT.BIN"}},
       true,
       40002},
      {"another extension", 60000, {{40000, "BOOTCAT.DAT;1"}, {45000, "BOOTCAT.BIN"}}, true, 40000},
      {"last letter on the image's last byte", 40006, {{40000, "BOOTCAT"}}, true, 40000},
      {"cut off by the end", 40005, {{40000, "BOOTCA"}}, false, 40000},
      {"beyond 16,777,216", big, {{16777220, "BOOTCAT.BIN"}}, true, 16777220},
      {"none in a large image", big + 3, {}, false, big + 3 - 5},
      {"none in the shortest image", 36862, {}, false, 38912},
      {"none, 37000 bytes", 37000, {}, false, 38912},
      {"none, 38917 bytes: the first window is cut", 38917, {}, false, 38912},
      {"none, 38918 bytes: one window", 38918, {}, false, 38913},
  };
  for (const NameScanCase& c : cases) {
    Bytes bytes = Filler(static_cast<std::size_t>(c.length));
    for (const auto& [position, text] : c.puts) PutAt(bytes, position, text);
    Phases run(bytes);
    EXPECT_EQ(run.Stage(4), c.found ? kReturned : kFailedTest) << c.what;
    EXPECT_EQ(run.state.ScanPosition, c.scan_position) << c.what;
    if (c.found) {
      EXPECT_EQ(run.state.BootCatalogRecordPosition, c.scan_position - 31) << c.what;
      // The scan takes the four bytes 31 before the name as they are. Here they are mostly filler
      // with known values, which shows that they come from the right place; for the hit at 38912
      // they lie before the scan's start.
      Bytes extent = Slice(bytes, c.scan_position - 31, 4);
      EXPECT_EQ(Bytes(run.state.BootCatalogExtent.begin(), run.state.BootCatalogExtent.end()), extent) << c.what;
      EXPECT_EQ(run.terminal.output, "Found bootcat.bin\r\n") << c.what;
    } else {
      // A miss leaves the record position at its initial 0 and prints no progress line.
      EXPECT_EQ(run.state.BootCatalogRecordPosition, 0) << c.what;
      EXPECT_EQ(run.terminal.output, "") << c.what;
    }
    EXPECT_TRUE(run.files.writes().empty()) << c.what;
  }
}

// The scan for OSBOOT (stage 5) continues from the BOOTCAT hit.
TEST(FindBootImageRecord, ContinuesBehindTheCatalogHit) {
  const std::int64_t big = 20 * 1024 * 1024;
  // OSBOOT is 6 bytes long, so the last window starts at length - 5 and a miss leaves length - 4.
  // In 60000 bytes, 59995 is the last place it can be found. A hit right behind BOOTCAT, at 40000
  // + 7, must not be skipped. 16,800,001 is odd and above 2^24, a value a single-precision float
  // would round.
  const std::vector<NameScanCase> cases = {
      {"right behind", 60000, {{40000, "BOOTCATOSBOOT"}}, true, 40007},
      {"another name", 60000, {{40000, "BOOTCAT.BIN"}, {40100, "OSBOOTX.IMG"}}, true, 40100},
      {"lower case", 60000, {{40000, "BOOTCAT.BIN"}, {40100, "osboot.img"}}, true, 40100},
      {"only before the catalog hit", 60000, {{39000, "OSBOOT.IMG"}, {40000, "BOOTCAT.BIN"}}, false, 60000 - 4},
      {"before and behind", 60000, {{39000, "OSBOOT.IMG"}, {40000, "BOOTCAT.BIN"}, {59995, "OSBOOT"}}, true, 59995},
      {"cut off by the end", 60000, {{40000, "BOOTCAT.BIN"}, {59996, "OSBOOT"}}, false, 59996},
      {"beyond 16,777,216", big, {{16800001, "BOOTCAT.BIN"}, {20000000, "OSBOOT.IMG"}}, true, 20000000},
      {"none in a large image", big, {{16800001, "BOOTCAT.BIN"}}, false, big - 4},
  };
  for (const NameScanCase& c : cases) {
    Bytes bytes = Filler(static_cast<std::size_t>(c.length));
    for (const auto& [position, text] : c.puts) PutAt(bytes, position, text);
    Phases run(bytes);
    // Stage 5 starts from the ScanPosition that stage 4 leaves, so the case means nothing unless
    // stage 4 found its name.
    ASSERT_EQ(run.Stage(4), kReturned) << c.what;
    // Saved now because stage 5 moves ScanPosition on.
    const std::int64_t catalog_hit = run.state.ScanPosition;
    EXPECT_EQ(run.Stage(5), c.found ? kReturned : kFailedTest) << c.what;
    EXPECT_EQ(run.state.ScanPosition, c.scan_position) << c.what;
    EXPECT_EQ(run.state.BootCatalogRecordPosition, catalog_hit - 31) << c.what;
    if (c.found) {
      EXPECT_EQ(run.state.BootImageRecordPosition, c.scan_position - 31) << c.what;
      Bytes extent = Slice(bytes, c.scan_position - 31, 4);
      EXPECT_EQ(Bytes(run.state.BootImageExtent.begin(), run.state.BootImageExtent.end()), extent) << c.what;
      EXPECT_EQ(run.terminal.output, "Found bootcat.bin\r\nFound osboot.img\r\n") << c.what;
    } else {
      EXPECT_EQ(run.state.BootImageExtent, (SectorExtent{})) << c.what;
      EXPECT_EQ(run.terminal.output, "Found bootcat.bin\r\n") << c.what;
    }
    EXPECT_TRUE(run.files.writes().empty()) << c.what;
  }
}

// The catalog scan (stage 6) and the default entry (stage 7), from the
// catalog extent on.
TEST(BootCatalog, CatalogSectorsAndWhereTheEntryGoes) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    SectorExtent extent;
    std::int64_t length;
    std::vector<std::pair<std::int64_t, std::string>> puts;
    Outcome stage6;
    // The pattern's position on a hit, the counter behind the last window on a miss. Where the
    // sector's position overflows it is still the bare sector number, read as a signed 32-bit
    // value: 0xFF four times gives -1.
    std::int64_t catalog_position;
    Outcome stage7;  // when stage 6 returned
  };
  const std::string& p = kValidationEntryEndText;
  // Offset 1 is the sector's first byte, since positions count from 1; offset 0 is the last byte
  // of the sector before.
  auto at = [](std::int64_t sector, std::int64_t offset) { return sector * 2048 + offset; };
  // Windows of 4 bytes start at offsets 0 to 2045, so a full miss leaves offset 2046; if the image
  // ends earlier, at length L, the counter stops at L - 2. Sector 1,048,575 gives 2,147,481,600,
  // which still fits in 32 bits, while 1,048,576 * 2048 = 2^31 does not and raises 6. Sector 0
  // would start reading at position 0, which does not exist, and raises 63 even though the pattern
  // is present.
  const std::vector<Case> cases = {
      {"sector 20", {20, 0, 0, 0}, 26 * 2048, {{at(20, 29), p}}, kReturned, 40989, kReturned},
      {"sector 24", {24, 0, 0, 0}, 26 * 2048, {{at(24, 29), p}}, kReturned, 49181, kReturned},
      {"sector 0: the first read at 0", {0, 0, 0, 0}, 26 * 2048, {{29, p}}, Raised(63), 0, kReturned},
      {"sector 10000", {0x10, 0x27, 0, 0}, 10001 * 2048, {{at(10000, 29), p}}, kReturned, 20480029, kReturned},
      {"sector 40000 (0x40 0x9C)",
       {0x40, 0x9C, 0, 0},
       40001 * 2048,
       {{at(40000, 29), p}},
       kReturned,
       81920029,
       kReturned},
      {"sector 32768 (0 0x80)", {0, 0x80, 0, 0}, 32769 * 2048, {{at(32768, 29), p}}, kReturned, 67108893, kReturned},
      {"sector 40000 behind the end", {0x40, 0x9C, 0, 0}, 26 * 2048, {}, kFailedTest, 81920000, kReturned},
      {"sector 1,048,575 behind the end", {0xFF, 0xFF, 0x0F, 0}, 26 * 2048, {}, kFailedTest, 2147481600, kReturned},
      {"sector 1,048,576: overflow", {0, 0, 0x10, 0}, 26 * 2048, {}, Raised(6), 1048576, kReturned},
      {"sector 1,048,577: overflow", {1, 0, 0x10, 0}, 26 * 2048, {}, Raised(6), 1048577, kReturned},
      {"sector 0xFFFFFFFF: overflow, negative", {0xFF, 0xFF, 0xFF, 0xFF}, 26 * 2048, {}, Raised(6), -1, kReturned},
      {"sector 0x80000000: overflow, negative",
       {0, 0, 0, 0x80},
       26 * 2048,
       {},
       Raised(6),
       std::numeric_limits<std::int32_t>::min(),
       kReturned},
      {"first window: the sector before's last byte",
       {24, 0, 0, 0},
       26 * 2048,
       {{at(24, 0), p}},
       kReturned,
       at(24, 0),
       kReturned},
      {"one byte before the first window",
       {24, 0, 0, 0},
       26 * 2048,
       {{at(24, -1), p}},
       kFailedTest,
       at(24, 2046),
       kReturned},
      {"the sector's last window", {24, 0, 0, 0}, 26 * 2048, {{at(24, 2045), p}}, kReturned, at(24, 2045), kReturned},
      {"straddling into the next sector",
       {24, 0, 0, 0},
       26 * 2048,
       {{at(24, 2046), p}},
       kFailedTest,
       at(24, 2046),
       kReturned},
      {"none in the sector, one later",
       {24, 0, 0, 0},
       26 * 2048,
       {{at(25, 29), p}},
       kFailedTest,
       at(24, 2046),
       kReturned},
      {"image ends inside the sector", {24, 0, 0, 0}, at(24, 1000), {}, kFailedTest, at(24, 1000) - 2, kReturned},
      {"image ends right behind the first window", {24, 0, 0, 0}, at(24, 3), {}, kFailedTest, at(24, 1), kReturned},
      {"image ends before the sector", {24, 0, 0, 0}, at(24, -500), {}, kFailedTest, at(24, 0), kReturned},
      {"the catalog sector is the image's last",
       {24, 0, 0, 0},
       25 * 2048,
       {{at(24, 2045), p}},
       kReturned,
       at(24, 2045),
       kReturned},
  };
  for (const Case& c : cases) {
    Bytes bytes(static_cast<std::size_t>(c.length), 0);
    for (const auto& [position, text] : c.puts) PutAt(bytes, position, text);
    Phases run(bytes, 4);
    // Stages 4 and 5 are not run here. The extents they would find are set by hand, so the image
    // needs no directory records and can stay zeros around the pattern.
    run.state.BootCatalogExtent = c.extent;
    run.state.BootImageExtent = {0x12, 0x34, 0, 0};
    EXPECT_EQ(run.Stage(6), c.stage6) << c.what;
    EXPECT_EQ(run.state.CatalogPosition, c.catalog_position) << c.what;
    if (c.stage6 != kReturned) {
      EXPECT_TRUE(run.files.writes().empty()) << c.what;
      EXPECT_EQ(run.data(), bytes) << c.what;
      EXPECT_EQ(run.terminal.output, "") << c.what;
      // Stage 7 relies on the position a successful stage 6 leaves, so a failed case ends after
      // checking that nothing was written or printed.
      continue;
    }
    EXPECT_EQ(run.terminal.output, "Found boot catalog\r\n") << c.what;
    EXPECT_EQ(run.Stage(7), c.stage7) << c.what;
    // Guards the table itself: a larger position would make stage 7 overflow instead of writing
    // the entry.
    ASSERT_LE(c.catalog_position + 4, kMax);
    EXPECT_EQ(run.state.EntryPosition, c.catalog_position + 4) << c.what;
    ASSERT_EQ(run.files.writes().size(), 1u) << c.what;
    EXPECT_EQ(run.files.writes()[0].offset, c.catalog_position + 3) << c.what;
    const Bytes entry{0x88, 4, 0, 0, 0, 0, 1, 0, 0x12, 0x34, 0, 0};
    EXPECT_EQ(run.files.writes()[0].bytes, entry) << c.what;
    // Nothing else changed; an entry behind the image's last byte extends it.
    Bytes expected = bytes;
    // Index just behind the entry. With the pattern in the last window of the last sector, at
    // 51197, the entry starts at offset 51200, the image's old end, and the file grows by its 12
    // bytes to 51212.
    std::size_t end = static_cast<std::size_t>(c.catalog_position + 3 + 12);
    if (expected.size() < end) expected.resize(end);
    std::copy(entry.begin(), entry.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.catalog_position + 3));
    EXPECT_EQ(run.data(), expected) << c.what;
    EXPECT_EQ(run.terminal.output, "Found boot catalog\r\nPatched boot catalog\r\n") << c.what;
  }
}

TEST(BootCatalog, EntryPositionOverflowIs6) {
  Phases run(Bytes(40000, 0));
  // The entry goes 4 bytes further on, one more than a 32-bit position can hold. The error comes
  // before EntryPosition is set and before a byte is written.
  run.state.CatalogPosition = std::numeric_limits<std::int32_t>::max() - 3;
  EXPECT_EQ(run.Stage(7), Raised(6));
  EXPECT_EQ(run.state.EntryPosition, 0);
  EXPECT_TRUE(run.files.writes().empty());
}

// A byte that cannot be written in stages 7 to 9 leaves the run-wide
// values, the bytes written and the error exactly as writing byte by byte
// leaves them: the batched writes of stages 8 and 9 go on byte by byte from
// the first byte not stored.
TEST(BootRecord, FailingWriteLeavesTheStepCounterAtTheByte) {
  struct Case {
    const char* what;
    std::int64_t position;  // the byte that cannot be written
    bool full_medium;       // the write stores the bytes before it and no more (else: a device error)
    int stage;
    ErrorNumber error;
    ImagePosition scan_position;
    float template_value;
    std::string write_byte;
    std::size_t stored;  // bytes written in all: the entry's 12, then sector 17's
  };
  // For sector 17, stored is 12 + (position - 34817): template byte 8 at 34824 gives 12 + 7 = 19.
  // The scan position is stage 5's 47252 while the entry is written, the template byte's number in
  // stage 8, 72 for the whole pointer, and the image position in stage 9. Template values are
  // character codes: 67 is 'C', 69 is 'E'.
  const std::vector<Case> cases = {
      {"entry, full medium", 49185, true, 7, 61, 47252, 0, "", 0},
      {"entry, device failure", 49190, false, 7, 57, 47252, 0, "", 5},
      {"template byte 1", 34817, false, 8, 57, 1, 0, std::string(1, '\0'), 12},
      {"template byte 2", 34818, true, 8, 61, 2, 67, "C", 13},
      {"template byte 8", 34824, false, 8, 57, 8, 69, "E", 19},
      {"template byte 71", 34887, false, 8, 57, 71, 0, std::string(1, '\0'), 82},
      {"catalog pointer", 34888, true, 8, 61, 72, 0, std::string(1, '\0'), 83},
      {"catalog pointer's third byte", 34890, false, 8, 57, 72, 0, std::string(1, '\0'), 85},
      {"first zero", 34892, false, 9, 57, 34892, 0, std::string(1, '\0'), 87},
      {"a zero inside", 35000, true, 9, 61, 35000, 0, std::string(1, '\0'), 195},
      {"last zero", 36864, true, 9, 61, 36864, 0, std::string(1, '\0'), 2059},
  };
  for (const Case& c : cases) {
    Phases batched(TypicalImage().bytes());
    // The range takes an offset from 0, hence position - 1. The fault kNone stands for the full
    // medium: the write comes up short there without a device error.
    batched.files.Find("image.iso")
        ->unwritable.push_back({c.position - 1, 1, c.full_medium ? FileFault::kNone : FileFault::kDeviceError});
    auto [stage, outcome] = batched.Stages(4, 10);
    EXPECT_EQ(stage, c.stage) << c.what;
    EXPECT_EQ(outcome, Raised(c.error)) << c.what;
    EXPECT_EQ(batched.state.ScanPosition, c.scan_position) << c.what;
    EXPECT_EQ(batched.state.TemplateValue, c.template_value) << c.what;
    EXPECT_EQ(batched.state.WriteByte, c.write_byte) << c.what;
    EXPECT_EQ(batched.state.EntryPosition, 49185) << c.what;
    EXPECT_EQ(batched.image.IsOpen(), !c.full_medium) << c.what;  // a full medium releases the image
    std::size_t stored = 0;
    // Adds up bytes and not writes, because the same bytes may arrive in one batch or singly.
    for (const auto& w : batched.files.writes()) stored += w.bytes.size();
    EXPECT_EQ(stored, c.stored) << c.what;

    // The same as the run that writes one byte at a time.
    const ModelRun model = RunByteByByte(TypicalImage().bytes(), 2, {0, c.position, c.full_medium});
    EXPECT_EQ(model.failed_stage, stage) << c.what;
    EXPECT_EQ(Raised(static_cast<ErrorNumber>(model.error_number)), outcome) << c.what;
    EXPECT_EQ(model.scan_position, batched.state.ScanPosition) << c.what;
    EXPECT_EQ(model.template_value, batched.state.TemplateValue) << c.what;
    EXPECT_EQ(model.write_byte, batched.state.WriteByte) << c.what;
    // The model's writes hold one byte each, so their number is compared with a byte count.
    EXPECT_EQ(model.writes.size(), stored) << c.what;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole images.
    EXPECT_TRUE(model.after == batched.data()) << c.what;
  }
}

// A write that fails once, or stores only part of the bytes, is followed
// one byte at a time, so that the image holds every byte; the phase then
// fails all the same, with the first write's number and the values of its
// first byte, and the image stays open for the report to close.
TEST(BootRecord, WriteThatComesUpShortOnceStillFails) {
  struct Case {
    const char* what;
    // Also the number of writes that pass untouched before the fault: the default entry's write
    // comes first, so 1 reaches stage 8's batch and 2 stage 9's.
    int write;                 // 1: the template and pointer, 2: the zeros
    int stored;                // bytes it stores; -1: it fails with a device error
    std::size_t writes_after;  // writes that stored bytes, in all
    int stage;
    ErrorNumber error;
    ImagePosition scan_position;
  };
  // The sums in writes_after begin with the entry's write. After 10 stored bytes, the short write
  // counts once, the 61 template bytes left go singly and the pointer goes in one write: 1 + 1 +
  // 61 + 1. After 73 bytes, the pointer's last two follow together. The zeros have stage 8's batch
  // before them as well, and after 1000 stored zeros 973 go singly.
  const std::vector<Case> cases = {
      {"template and pointer fail", 1, -1, 1 + 71 + 1, 8, 57, 1},
      {"template and pointer store nothing", 1, 0, 1 + 71 + 1, 8, 61, 1},
      {"template and pointer store 10 bytes", 1, 10, 1 + 1 + 61 + 1, 8, 61, 1},
      {"template and pointer store 73 bytes", 1, 73, 1 + 1 + 1, 8, 61, 1},
      {"zeros fail", 2, -1, 1 + 1 + 1973, 9, 57, 34892},
      {"zeros store nothing", 2, 0, 1 + 1 + 1973, 9, 61, 34892},
      {"zeros store 1000 bytes", 2, 1000, 1 + 1 + 1 + 973, 9, 61, 34892},
  };
  for (const Case& c : cases) {
    Phases run(TypicalImage().bytes());
    // Storing 0 bytes is still a short write, error 61. Only -1 asks for a device error, which
    // gives 57.
    if (c.stored >= 0) {
      run.files.ShortWrite(static_cast<std::size_t>(c.stored), c.write);
    } else {
      run.files.Fail(Call::kWrite, FileFault::kDeviceError, c.write);
    }
    EXPECT_EQ(run.Stages(4, 10), std::make_pair(c.stage, Raised(c.error))) << c.what;
    EXPECT_EQ(run.files.writes().size(), c.writes_after) << c.what;
    // The sector is complete although the phase failed, so the contents alone would not reveal the
    // fault; the outcome does.
    EXPECT_EQ(Slice(run.data(), 34817, 2048), BootRecordSector(SectorExtent{24, 0, 0, 0})) << c.what;
    // Position 1 in stage 8 and 34892 in stage 9: the first byte of the failed batch, however many
    // bytes it stored and although the later single writes succeed.
    EXPECT_EQ(run.state.ScanPosition, c.scan_position) << c.what;
    EXPECT_EQ(run.state.TemplateValue, 0) << c.what;
    EXPECT_EQ(run.state.WriteByte, std::string(1, '\0')) << c.what;
    EXPECT_TRUE(run.image.IsOpen()) << c.what;
  }
}

TEST(BootRecord, FailingCloseIsStage10) {
  struct Case {
    Call call;
    FileFault error;
    ErrorNumber expected;
  };
  // Closing flushes and then releases the file, and a fault in either step ends stage 10. A device
  // error gives 57, a full disk 61 and the fault kOther 75.
  for (Case c : {Case{Call::kFlush, FileFault::kDeviceError, 57}, Case{Call::kFlush, FileFault::kDiskFull, 61},
                 Case{Call::kClose, FileFault::kDeviceError, 57}, Case{Call::kClose, FileFault::kOther, 75}}) {
    Phases run(TypicalImage().bytes());
    run.files.Fail(c.call, c.error);
    EXPECT_EQ(run.Stages(4, 10), std::make_pair(10, Raised(c.expected))) << c.error;
    // Even a failed flush must not keep the file: the image counts as closed and the fake has no
    // handle left.
    EXPECT_FALSE(run.image.IsOpen());
    EXPECT_EQ(run.files.open_handles(), 0);
    // Stage 9's final value, as the sector was already written in full when the close failed.
    EXPECT_EQ(run.state.ScanPosition, 36865);
  }
}

TEST(BootRecord, ReadOnlyImageFailsAtTheEntryWith75) {
  FakeFileSystem files;
  files.AddFile("image.iso", TypicalImage().bytes()).writable = false;
  FakeTerminal terminal;
  terminal.redirected_input = "2";
  RunPatch({"image.iso"}, terminal, files);
  // The error line must follow straight behind the catalog's progress line: a read-only image can
  // still be opened and scanned, and stage 7 is the first to write.
  EXPECT_NE(terminal.output.find("Found boot catalog\r\n**Error patching boot catalog\r\n"), std::string::npos)
      << terminal.output;
  EXPECT_TRUE(files.writes().empty());
  EXPECT_EQ(files.Find("image.iso")->data, TypicalImage().bytes());
}

// Whole runs that fail: the stage line and the Data line of the report,
// and an image left as it was.
TEST(FailedRun, ReportNamesTheStageAndTheValues) {
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    // Compared with the end of the output, so a case needs to spell out only the part from its
    // last progress line on.
    std::string ending;
  };
  const std::string advice =
      "\r\nAn error has occurred. This probably means you did not create the ISO\r\n"
      "file correctly. If you are SURE it is correct, please E-Mail " +
      std::string(kMaintainerGivenName) + "\r\n" + kMaintainerFamilyName + " at " + kMaintainerContact +
      ". Include in your message the following\r\n"
      "information as well as any relevant information about your hardware/software.\r\n";
  auto typical_without = [](std::int64_t position, std::size_t count) {
    // Captures by value because the returned function is called after this lambda's own parameters
    // are gone.
    return [=] {
      Bytes bytes = TypicalImage().bytes();
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(position - 1), count, 0);
      return bytes;
    };
  };
  // The Data line starts with the media type, the scan position and the catalog position. 38912 is
  // the scan's start, as no window fits in 36862 bytes. 53244 is the 53248-byte image less 4, an
  // OSBOOT miss. 51198 is 49152 + 2046, a full miss in sector 24, with the scan position still at
  // OSBOOT's 47252.
  const std::vector<Case> cases = {
      {"one byte short of the length test", [] { return Bytes(36861, 0); },
       "**Error opening ISO File\r\n" + advice + "Error Code:  3 \r\nData:  2   0   0   0   0    0 \r\n"},
      {"shortest image, no name", [] { return Bytes(36862, 0); },
       kMenu + "\r\n**Could not find BOOTCAT.BIN\r\n" + advice +
           "Error Code:  4 \r\nData:  2   38912   0   0   0    0 \r\n"},
      {"no OSBOOT", typical_without(47252, 6),
       "Found bootcat.bin\r\n**Could not find OSBOOT.IMG\r\n" + advice +
           "Error Code:  5 \r\nData:  2   53244   0   0   0    0 \r\n"},
      {"no validation entry", typical_without(49181, 4),
       "Found osboot.img\r\n**Could not find boot catalog\r\n" + advice +
           "Error Code:  6 \r\nData:  2   47252   51198   0   0    0 \r\n"},
  };
  for (const Case& c : cases) {
    const Bytes before = c.image();
    WholeRun run = RunOn(before, '2');
    EXPECT_EQ(run.end, RunEnd::kReport) << c.what;
    // Must come first: if the output were shorter than the ending, the subtraction below would
    // wrap around and substr would throw.
    ASSERT_GE(run.output.size(), c.ending.size()) << c.what;
    EXPECT_EQ(run.output.substr(run.output.size() - c.ending.size()), c.ending) << c.what;
    // These failures come before stage 7, the first phase that writes, so the image must be
    // untouched.
    EXPECT_TRUE(run.writes.empty()) << c.what;
    EXPECT_EQ(run.after, before) << c.what;
  }
}

}  // namespace
}  // namespace telvaro::testing
