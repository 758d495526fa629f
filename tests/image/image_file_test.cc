// SPDX-License-Identifier: MIT
// The image file over the fake file system: the open with its fallbacks
// and the created empty file, the error numbers of refused calls, the
// end-of-file rule, positions, writes and the close.
#include "image/image_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/raised_error.h"
#include "support/fake_file_system.h"

namespace telvaro::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Call = FakeFileSystem::Call;

// The error number an operation raised, or nothing when it returned.
std::optional<ErrorNumber> Raised(const std::function<void()>& operation) {
  // Only RaisedError is turned into a number; an exception of another type passes through and
  // fails the test.
  try {
    operation();
  } catch (const RaisedError& error) {
    return error.number();
  }
  return std::nullopt;
}

// Bytes that tell their place: 1, 8, 15, 22 and so on, modulo 256. As 7 and 256 share no factor, a
// value comes back only after 256 bytes, so a read from a wrong nearby offset shows.
Bytes Counting(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

class ImageFileTest : public ::testing::Test {
 protected:
  // Open takes the name twice, in capitals and as typed. Only the ASCII letters a to z are raised
  // here, by 32; digits, separators and other bytes stay.
  void Open(const std::string& typed = "image.iso") {
    std::string name = typed;
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    image_.Open(name, typed);
  }
  std::optional<ErrorNumber> OpenRaised(const std::string& typed = "image.iso") {
    return Raised([&] { Open(typed); });
  }

  // Declared before image_, which is built on it: members are made in this order and destroyed in
  // reverse, so the file system outlives the image.
  FakeFileSystem files_;
  ImageFile image_{files_};
};

// The modes are tried in the order read-write, write-only, read-only. Access denied and a sharing
// violation lead on to the next mode; the other faults in the table end the open at once, after
// one call. When all three modes fail, a single sharing violation among them makes the error 70
// instead of 75.
TEST_F(ImageFileTest, OpenFallsBackToWriteOnlyThenReadOnly) {
  struct Case {
    const char* what;
    bool readable, writable;
    // Consumed one per open call: with two faults queued, the third attempt is the first that can
    // succeed.
    std::vector<FileFault> open_faults;
    std::optional<FileAccess> access;  // nothing: the open fails
    std::optional<ErrorNumber> error;
    int opens;
  };
  const std::vector<Case> cases = {
      {"plain file", true, true, {}, FileAccess::kReadWrite, std::nullopt, 1},
      {"not readable", false, true, {}, FileAccess::kWriteOnly, std::nullopt, 2},
      {"not writable", true, false, {}, FileAccess::kReadOnly, std::nullopt, 3},
      {"read-write refused once", true, true, {FileFault::kAccessDenied}, FileAccess::kWriteOnly, std::nullopt, 2},
      {"two modes refused",
       true,
       true,
       {FileFault::kAccessDenied, FileFault::kAccessDenied},
       FileAccess::kReadOnly,
       std::nullopt,
       3},
      {"a sharing violation, then no",
       true,
       true,
       {FileFault::kSharingViolation},
       FileAccess::kWriteOnly,
       std::nullopt,
       2},
      {"neither readable nor writable", false, false, {}, std::nullopt, 75, 3},
      {"all three refused",
       true,
       true,
       {FileFault::kAccessDenied, FileFault::kAccessDenied, FileFault::kAccessDenied},
       std::nullopt,
       75,
       3},
      {"all three a sharing violation",
       true,
       true,
       {FileFault::kSharingViolation, FileFault::kSharingViolation, FileFault::kSharingViolation},
       std::nullopt,
       70,
       3},
      {"text file busy",
       true,
       true,
       {FileFault::kSharingViolation, FileFault::kSharingViolation, FileFault::kSharingViolation},
       std::nullopt,
       70,
       3},
      {"one sharing violation among refusals",
       true,
       true,
       {FileFault::kAccessDenied, FileFault::kSharingViolation, FileFault::kAccessDenied},
       std::nullopt,
       70,
       3},
      {"read-only file system", true, true, {FileFault::kWriteProtected}, std::nullopt, 70, 1},
      {"too many open files", true, true, {FileFault::kOther}, std::nullopt, 75, 1},
      {"too many files in the system", true, true, {FileFault::kOther}, std::nullopt, 75, 1},
      {"storage failure", true, true, {FileFault::kDeviceError}, std::nullopt, 57, 1},
      {"no such device", true, true, {FileFault::kNoDevice}, std::nullopt, 68, 1},
      {"no such device (FileFault::kNoDevice)", true, true, {FileFault::kNoDevice}, std::nullopt, 68, 1},
      {"no medium", true, true, {FileFault::kNotReady}, std::nullopt, 71, 1},
      {"wrong medium", true, true, {FileFault::kUnknownMedium}, std::nullopt, 72, 1},
      {"name too long", true, true, {FileFault::kBadName}, std::nullopt, 64, 1},
      {"not a directory on the path", true, true, {FileFault::kPathNotFound}, std::nullopt, 76, 1},
  };
  for (const Case& c : cases) {
    // A fresh file system for each row, so that neither queued faults nor call counts carry over.
    FakeFileSystem files;
    FakeFileSystem::File& file = files.AddFile("image.iso", Counting(100));
    file.readable = c.readable;
    file.writable = c.writable;
    for (FileFault error : c.open_faults) files.Fail(Call::kOpen, error);
    ImageFile image(files);
    std::optional<ErrorNumber> error = Raised([&] { image.Open("IMAGE.ISO", "image.iso"); });
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(image.IsOpen(), c.access.has_value()) << c.what;
    // The access is asked only of an open image; the rows that fail have none to compare.
    if (c.access) {
      EXPECT_EQ(image.access(), *c.access) << c.what;
    }
    EXPECT_EQ(files.Calls(Call::kOpen), c.opens) << c.what;
    // A file that exists but refuses to open must not be taken for a missing one: a creation here
    // could empty the user's image, which the data check below would show too.
    EXPECT_EQ(files.Calls(Call::kCreate), 0) << c.what;
    EXPECT_EQ(files.open_handles(), c.access ? 1 : 0) << c.what;
    EXPECT_EQ(files.Find("image.iso")->data, Counting(100)) << c.what;
  }
}

TEST_F(ImageFileTest, OpenedImageStartsAtPositionOneWithoutEndOfFile) {
  files_.AddFile("image.iso", Counting(40000));
  Open();
  // Positions count from 1, so the first byte of the file is position 1 and offset 0.
  EXPECT_EQ(image_.CurrentPosition(), 1);
  EXPECT_FALSE(image_.AtEndOfFile());
  EXPECT_EQ(image_.Length(), 40000);
}

// A name as typed that names the image: one open, no look-up by name, and
// one measure of the file, by the length test, which the reads and the
// writes then go by.
TEST_F(ImageFileTest, ImageNamedAsTypedIsOpenedAndMeasuredOnce) {
  files_.AddFile("image.iso", Counting(100));
  Open();
  EXPECT_EQ(image_.Length(), 100);
  Bytes window(7);
  // Positions 95 to 100 are the six bytes left; the seventh lies behind the end.
  EXPECT_EQ(image_.ReadAt(95, window), 6u);
  image_.WriteAt(1, Bytes{0xA1});
  image_.SetPosition(50);
  image_.WriteNext(Bytes{0xA2});
  image_.Close();
  EXPECT_EQ(files_.Calls(Call::kOpen), 1);
  EXPECT_EQ(files_.Calls(Call::kPathInfo), 0);
  EXPECT_EQ(files_.Calls(Call::kListDirectory), 0);
  EXPECT_EQ(files_.Calls(Call::kInfo), 1);
}

// Without the length test the file is measured before its first transfer:
// a read stops at its end all the same.
TEST_F(ImageFileTest, ImageReadWithoutTheLengthTestIsMeasuredFirst) {
  files_.AddFile("image.iso", Counting(100));
  Open();
  EXPECT_EQ(files_.Calls(Call::kInfo), 0);
  Bytes window(7);
  // Positions 98, 99 and 100.
  EXPECT_EQ(image_.ReadAt(98, window), 3u);
  EXPECT_EQ(files_.Calls(Call::kInfo), 1);
  // The request itself is cut to what the file holds; the file system is not asked for the
  // window's full seven bytes.
  EXPECT_EQ(files_.reads().back().asked, 3u);
}

TEST_F(ImageFileTest, MissingFileIsCreatedEmptyAsTyped) {
  Open("New Image.Iso");
  // The fixture also passes the name in capitals; the file on disk must carry the spelling as
  // typed, not that one.
  ASSERT_TRUE(files_.Exists("/fake/New Image.Iso"));
  EXPECT_TRUE(files_.Find("New Image.Iso")->data.empty());
  EXPECT_FALSE(files_.Exists("/fake/NEW IMAGE.ISO"));
  EXPECT_EQ(files_.Calls(Call::kCreate), 1);
  EXPECT_TRUE(image_.IsOpen());
  EXPECT_EQ(image_.access(), FileAccess::kReadWrite);
  EXPECT_EQ(image_.Length(), 0);
  // An empty file is not at its end by being empty: the flag comes from a short read, and none was
  // made.
  EXPECT_FALSE(image_.AtEndOfFile());
  image_.Close();
  EXPECT_TRUE(files_.Exists("/fake/New Image.Iso"));  // still there, empty
}

TEST_F(ImageFileTest, ExistingFileInOtherCaseIsOpenedNotCreated) {
  files_.AddFolder("/fake/Cds");
  files_.AddFile("/fake/Cds/Boot.Iso", Counting(10));
  // A backslash separates folders as a slash does, and each part of the path matches without
  // regard to case.
  Open("cds\\boot.iso");
  Bytes window(4);
  EXPECT_EQ(image_.ReadAt(1, window), 4u);
  EXPECT_EQ(window, (Bytes{1, 8, 15, 22}));
  EXPECT_EQ(files_.Calls(Call::kCreate), 0);
}

// Folders Images/ (without cd.iso) and images/ (with it): the file behind
// either variant is opened; a new file goes only where one folder matches.
TEST_F(ImageFileTest, CaseVariantsOfAFolder) {
  files_.AddFolder("/fake/Images");
  files_.AddFolder("/fake/images");
  files_.AddFile("/fake/images/cd.iso", Counting(10));
  files_.AddFolder("/fake/Solo");
  // Both folders match IMAGES, but only images/ holds a cd.iso, so the file settles which one is
  // meant.
  Open("IMAGES/cd.iso");
  Bytes window(4);
  EXPECT_EQ(image_.ReadAt(1, window), 4u);
  EXPECT_EQ(window, (Bytes{1, 8, 15, 22}));
  image_.Close();
  EXPECT_EQ(OpenRaised("IMAGES/new.iso"), 76);  // Images/ or images/: neither is taken
  EXPECT_EQ(files_.Calls(Call::kCreate), 0);
  // SOLO matches the single folder Solo, so the new file has one place to go. The creation count
  // of 1 further down belongs to this open alone.
  EXPECT_EQ(OpenRaised("SOLO/new.iso"), std::nullopt);
  EXPECT_TRUE(files_.Exists("/fake/Solo/new.iso"));
  EXPECT_EQ(files_.Calls(Call::kCreate), 1);
  EXPECT_FALSE(files_.Exists("/fake/Images/cd.iso"));
  EXPECT_FALSE(files_.Exists("/fake/IMAGES"));
}

// Two files match the typed name without regard to case, and neither is as
// typed: 76, and the folder holds what it held. The one open is that of the
// spelling as typed, which names nothing: neither variant is opened.
TEST_F(ImageFileTest, TwoCaseVariantsAre76AndNothingIsCreated) {
  files_.AddFile("/fake/CD.ISO", Counting(10));
  files_.AddFile("/fake/cD.iso", Counting(20));
  EXPECT_EQ(OpenRaised("Cd.iso"), 76);
  EXPECT_FALSE(image_.IsOpen());
  EXPECT_EQ(files_.Names("/fake"), (std::vector<std::string>{"CD.ISO", "cD.iso"}));
  EXPECT_EQ(files_.Calls(Call::kOpen), 1);
  EXPECT_EQ(files_.Calls(Call::kCreate), 0);
  EXPECT_EQ(files_.open_handles(), 0);
}

TEST_F(ImageFileTest, MissingDirectoryIs76AndNothingIsCreated) {
  // Only the last part of a name may be missing; folders are not made on the way to it.
  EXPECT_EQ(OpenRaised("nodir/new.iso"), 76);
  EXPECT_EQ(OpenRaised("/nowhere/deeper/new.iso"), 76);
  EXPECT_EQ(files_.Calls(Call::kCreate), 0);
  EXPECT_FALSE(files_.Exists("/fake/nodir/new.iso"));
  EXPECT_FALSE(image_.IsOpen());
}

TEST_F(ImageFileTest, DirectoryIs75) {
  // The name exists, so it is neither missing nor to be created: the open fails with 75 and leaves
  // no image open.
  files_.AddFolder("/fake/folder");
  EXPECT_EQ(OpenRaised("folder"), 75);
  EXPECT_EQ(files_.Calls(Call::kCreate), 0);
  EXPECT_FALSE(image_.IsOpen());
}

TEST_F(ImageFileTest, NameChecksComeBeforeTheFileSystem) {
  // These names are refused by their form alone. The zero counts below hold only if the check runs
  // before the first open or create call.
  EXPECT_EQ(OpenRaised(""), 52);
  EXPECT_EQ(OpenRaised("com1:"), 54);
  EXPECT_EQ(OpenRaised("c:x.iso"), 68);
  EXPECT_EQ(OpenRaised("*.iso"), 64);
  EXPECT_EQ(files_.Calls(Call::kOpen), 0);
  EXPECT_EQ(files_.Calls(Call::kCreate), 0);
}

TEST_F(ImageFileTest, RefusedCreationErrors) {
  struct Case {
    FileFault error;
    ErrorNumber expected;
  };
  // The same fault can have another number than in a transfer: a full disk is 67 when the creation
  // is refused, but 61 in a write or a flush.
  const Case cases[] = {
      {FileFault::kDiskFull, 67},     {FileFault::kDiskFull, 67},     {FileFault::kNotFound, 53},
      {FileFault::kAccessDenied, 75}, {FileFault::kAccessDenied, 75}, {FileFault::kOther, 75},
      {FileFault::kDeviceError, 57},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    // No file was added, so Open gets as far as the creation, and the fault waits there.
    files.Fail(Call::kCreate, c.error);
    ImageFile image(files);
    EXPECT_EQ(Raised([&] { image.Open("NEW.ISO", "new.iso"); }), c.expected) << "fault " << static_cast<int>(c.error);
    EXPECT_FALSE(files.Exists("new.iso"));
    EXPECT_FALSE(image.IsOpen());
  }
}

TEST_F(ImageFileTest, EndOfFileRule) {
  const std::size_t L = 40000;
  files_.AddFile("image.iso", Counting(L));
  Open();
  const auto P = [](std::size_t p) { return static_cast<ImagePosition>(p); };
  // The steps run in order on one image, and each starts from the flag and position the step
  // before it left. Moving or dropping one changes what the later ones see.
  struct Step {
    const char* what;
    std::function<void(ImageFile&)> action;
    bool end_of_file;
    std::int64_t current;
  };
  Bytes seven(7, 0xEE);
  std::size_t delivered = 0;
  // L is 40000. Seven bytes at 39994 end exactly on the last byte: a full read, no end of file. At
  // 39995 only six are left, and the flag is set. The position stops at L+1 after a short read,
  // but a read that starts further behind, at L+1000, leaves it there.
  const Step steps[] = {
      {"7 bytes at L-6", [&](ImageFile& f) { delivered = f.ReadAt(P(L - 6), seven); }, false, L + 1},
      {"Length leaves the flag", [&](ImageFile& f) { EXPECT_EQ(f.Length(), 40000); }, false, L + 1},
      {"7 bytes at L-5", [&](ImageFile& f) { delivered = f.ReadAt(P(L - 5), seven); }, true, L + 1},
      {"Length leaves the flag set", [&](ImageFile& f) { EXPECT_EQ(f.Length(), 40000); }, true, L + 1},
      {"a full read clears it", [&](ImageFile& f) { delivered = f.ReadAt(1, seven); }, false, 8},
      {"behind the end", [&](ImageFile& f) { delivered = f.ReadAt(P(L + 1), seven); }, true, L + 1},
      {"far behind the end", [&](ImageFile& f) { delivered = f.ReadAt(P(L + 1000), seven); }, true, L + 1000},
      {"SetPosition clears it", [&](ImageFile& f) { f.SetPosition(P(L - 2)); }, false, L - 2},
      {"short again", [&](ImageFile& f) { delivered = f.ReadAt(P(L - 2), seven); }, true, L + 1},
      {"WriteAt clears it", [&](ImageFile& f) { f.WriteAt(5, Bytes{9}); }, false, 6},
      {"short again", [&](ImageFile& f) { delivered = f.ReadAt(P(L), seven); }, true, L + 1},
      {"WriteNext clears it",
       [&](ImageFile& f) {
         // The short read at L left the position at L+1, so the two bytes extend the file and the
         // position ends at L+3.
         f.WriteNext(Bytes{1, 2});
       },
       false, L + 3},
  };
  for (const Step& step : steps) {
    step.action(image_);
    EXPECT_EQ(image_.AtEndOfFile(), step.end_of_file) << step.what;
    // Asked a second time because the question must not clear the flag: only a full read, a write
    // or SetPosition does in these steps.
    EXPECT_EQ(image_.AtEndOfFile(), step.end_of_file) << step.what << " (asked twice)";
    EXPECT_EQ(image_.CurrentPosition(), step.current) << step.what;
  }
}

TEST_F(ImageFileTest, ShortReadFillsTheRestWithZeros) {
  const std::size_t L = 40000;
  Bytes data = Counting(L);
  files_.AddFile("image.iso", data);
  Open();
  struct Case {
    std::int64_t position;
    std::size_t delivered;
  };
  // From the last full read to one far behind the end: 7, 6, 1, 0 and 0 bytes delivered.
  for (Case c : {Case{L - 6, 7}, Case{L - 5, 6}, Case{L, 1}, Case{L + 1, 0}, Case{L + 5000, 0}}) {
    // Filled with 0xEE so that a tail the read left alone differs from one it set to zero.
    Bytes buffer(7, 0xEE);
    EXPECT_EQ(image_.ReadAt(static_cast<ImagePosition>(c.position), buffer), c.delivered);
    Bytes expected(7, 0x00);
    // Position p is index p - 1 of the data. At L just data[39999] is expected, followed by six
    // zeros.
    for (std::size_t i = 0; i < c.delivered; ++i) expected[i] = data[static_cast<std::size_t>(c.position) - 1 + i];
    EXPECT_EQ(buffer, expected) << "at " << c.position;
    EXPECT_EQ(buffer.size(), 7u);
  }
}

TEST_F(ImageFileTest, EmptyFileHasNoEndOfFileUntilARead) {
  files_.AddFile("image.iso");
  Open();
  EXPECT_FALSE(image_.AtEndOfFile());
  EXPECT_EQ(image_.Length(), 0);
  EXPECT_FALSE(image_.AtEndOfFile());
  Bytes window(4, 0xEE);
  // Nothing delivered of four bytes asked is a short read like any other: the window is zeroed and
  // the flag goes up.
  EXPECT_EQ(image_.ReadAt(1, window), 0u);
  EXPECT_EQ(window, Bytes(4, 0));
  EXPECT_TRUE(image_.AtEndOfFile());
}

TEST_F(ImageFileTest, PositionsZeroAndNegativeAre63OpenOrNot) {
  Bytes buffer(4);
  // The closed round comes first and shows the order of the checks: a bad position is 63 even
  // where a good one would be 52 for want of an open file.
  for (bool open : {false, true}) {
    if (open) {
      files_.AddFile("image.iso", Counting(100));
      Open();
    }
    for (ImagePosition p : {0, -1, std::numeric_limits<ImagePosition>::min()}) {
      EXPECT_EQ(Raised([&] { image_.ReadAt(p, buffer); }), 63) << p << " open " << open;
      EXPECT_EQ(Raised([&] { image_.WriteAt(p, buffer); }), 63) << p << " open " << open;
      EXPECT_EQ(Raised([&] { image_.SetPosition(p); }), 63) << p << " open " << open;
    }
  }
  // The position is refused before anything reaches the file, in both rounds.
  EXPECT_TRUE(files_.writes().empty());
  EXPECT_EQ(files_.Calls(Call::kSeek), 0);
}

TEST_F(ImageFileTest, EveryOperationButTheClosesIs52WhenNotOpen) {
  Bytes buffer(4);
  // Position 1 is valid, so the 52 can only come from the missing open. The two closes are silent,
  // which lets cleanup call them whatever the state.
  auto expect_52 = [&](const char* when) {
    EXPECT_EQ(Raised([&] { image_.ReadAt(1, buffer); }), 52) << when;
    EXPECT_EQ(Raised([&] { image_.WriteAt(1, buffer); }), 52) << when;
    EXPECT_EQ(Raised([&] { image_.SetPosition(1); }), 52) << when;
    EXPECT_EQ(Raised([&] { image_.WriteNext(buffer); }), 52) << when;
    EXPECT_EQ(Raised([&] { image_.Length(); }), 52) << when;
    EXPECT_EQ(Raised([&] { (void)image_.AtEndOfFile(); }), 52) << when;
    EXPECT_EQ(Raised([&] { image_.Close(); }), std::nullopt) << when;
    EXPECT_EQ(Raised([&] { image_.CloseAll(); }), std::nullopt) << when;
  };
  expect_52("before the open");
  files_.AddFile("image.iso", Counting(100));
  Open();
  image_.Close();
  expect_52("after the close");
  // One close for the one open: the closes inside expect_52 did not reach the file system.
  EXPECT_EQ(files_.Calls(Call::kClose), 1);
}

TEST_F(ImageFileTest, RefusedMoveIs63) {
  files_.AddFile("image.iso", Counting(100));
  Open();
  Bytes buffer(4);
  // Position 2: right after the open the file already stands at 1, and no
  // move is made to where it stands.
  for (FileFault error : {FileFault::kOther, FileFault::kDeviceError, FileFault::kOther, FileFault::kOther}) {
    // A queued fault serves one call, so it is set again before each operation.
    files_.Fail(Call::kSeek, error);
    EXPECT_EQ(Raised([&] { image_.ReadAt(2, buffer); }), 63) << error;
    files_.Fail(Call::kSeek, error);
    EXPECT_EQ(Raised([&] { image_.WriteAt(2, buffer); }), 63) << error;
    files_.Fail(Call::kSeek, error);
    EXPECT_EQ(Raised([&] { image_.SetPosition(2); }), 63) << error;
    files_.Fail(Call::kSeek, error);
    // WriteNext takes no position, yet it too has to move here: after refused moves it does not
    // write wherever the file happens to stand.
    EXPECT_EQ(Raised([&] { image_.WriteNext(buffer); }), 63) << error;
  }
  // A failed measure is 63 as well, although the same device fault in a read or a write is 57.
  files_.Fail(Call::kInfo, FileFault::kDeviceError);
  EXPECT_EQ(Raised([&] { image_.Length(); }), 63);
  // A refused move writes nothing and does not release the image.
  EXPECT_TRUE(files_.writes().empty());
  EXPECT_TRUE(image_.IsOpen());
}

TEST_F(ImageFileTest, SequentialWritesFillTheBootRecordWithoutAGap) {
  files_.AddFile("image.iso", Bytes(40000, 0x77));
  Open();
  // Position 34817 is offset 34816, which is 17 * 2048: the start of sector 17, where El Torito
  // puts the boot record.
  image_.SetPosition(34817);
  EXPECT_EQ(image_.CurrentPosition(), 34817);
  // 71 single bytes take offsets 0 to 70 of the sector, so the four bytes that follow land at
  // offset 71, the place of the boot catalog's sector number.
  for (int i = 0; i < 71; ++i) image_.WriteNext(Bytes{static_cast<std::uint8_t>(i + 1)});
  EXPECT_EQ(image_.CurrentPosition(), 34888);
  image_.WriteNext(Bytes{0xA1, 0xA2, 0xA3, 0xA4});
  EXPECT_EQ(image_.CurrentPosition(), 34892);

  const auto& writes = files_.writes();
  // 71 + 1: each WriteNext reaches the file as one write of its own, neither joined nor split.
  ASSERT_EQ(writes.size(), 72u);
  for (std::size_t i = 0; i < 71; ++i) {
    // The file system counts offsets from 0, one less than the image's positions.
    EXPECT_EQ(writes[i].offset, static_cast<std::int64_t>(34816 + i));
    EXPECT_EQ(writes[i].bytes, Bytes{static_cast<std::uint8_t>(i + 1)});
  }
  EXPECT_EQ(writes[71].offset, 34887);
  EXPECT_EQ(writes[71].bytes, (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
  const Bytes& data = files_.Find("image.iso")->data;
  // The neighbours on both sides, offsets 34815 and 34891, keep their 0x77, and the size is
  // unchanged.
  EXPECT_EQ(data[34815], 0x77);
  EXPECT_EQ(data[34816], 1);
  EXPECT_EQ(data[34886], 71);
  EXPECT_EQ(data[34890], 0xA4);
  EXPECT_EQ(data[34891], 0x77);
  EXPECT_EQ(data.size(), 40000u);
}

TEST_F(ImageFileTest, WriteAtExtendsTheFile) {
  files_.AddFile("image.iso", Counting(10));
  Open();
  // Positions 9 to 12: the first two bytes replace the file's last two, the others add to it.
  // Eight old bytes remain, the length becomes 12 and the next position is 13.
  image_.WriteAt(9, Bytes{0xB1, 0xB2, 0xB3, 0xB4});  // two bytes behind the old end
  Bytes expected = Counting(8);
  expected.insert(expected.end(), {0xB1, 0xB2, 0xB3, 0xB4});
  EXPECT_EQ(files_.Find("image.iso")->data, expected);
  EXPECT_EQ(image_.Length(), 12);
  EXPECT_EQ(image_.CurrentPosition(), 13);
  // Position length + 1 is the first free one, so the write appends without a gap.
  image_.WriteAt(13, Bytes{0xC1});  // right at the end
  EXPECT_EQ(image_.Length(), 13);
  EXPECT_EQ(files_.Find("image.iso")->data.back(), 0xC1);
}

TEST_F(ImageFileTest, ShortWriteIs61AndReleasesTheImage) {
  files_.AddFile("image.iso", Bytes(20, 0));
  Open();
  // The write stores two of its four bytes and reports no fault; the short count alone must lead
  // to error 61.
  files_.ShortWrite(2);
  EXPECT_EQ(Raised([&] { image_.WriteAt(5, Bytes{1, 2, 3, 4}); }), 61);
  EXPECT_FALSE(image_.IsOpen());
  EXPECT_EQ(files_.open_handles(), 0);
  // The image is released without a flush, although bytes were written.
  EXPECT_EQ(files_.Calls(Call::kFlush), 0);
  Bytes expected(20, 0);
  // Position 5 is index 4; the two stored bytes are not taken back.
  expected[4] = 1;
  expected[5] = 2;
  EXPECT_EQ(files_.Find("image.iso")->data, expected);  // what was stored stays
  // The failure report's CloseAllFiles then finds nothing to close.
  int closes = files_.Calls(Call::kClose);
  EXPECT_EQ(Raised([&] { image_.CloseAll(); }), std::nullopt);
  EXPECT_EQ(files_.Calls(Call::kClose), closes);
}

TEST_F(ImageFileTest, RefusedWriteErrors) {
  struct Case {
    FileFault error;
    ErrorNumber expected;
    bool released;
  };
  // Only the full disk releases the image, as the short write does. After the other faults it
  // stays open, and the caller still has to close it.
  const Case cases[] = {
      {FileFault::kDiskFull, 61, true},      {FileFault::kDiskFull, 61, true},        {FileFault::kDiskFull, 61, true},
      {FileFault::kDeviceError, 57, false},  {FileFault::kWriteProtected, 70, false}, {FileFault::kOther, 75, false},
      {FileFault::kAccessDenied, 75, false}, {FileFault::kNoDevice, 68, false},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddFile("image.iso", Bytes(20, 0));
    ImageFile image(files);
    image.Open("IMAGE.ISO", "image.iso");
    files.Fail(Call::kWrite, c.error);
    EXPECT_EQ(Raised([&] { image.WriteNext(Bytes{1}); }), c.expected) << c.error;
    EXPECT_EQ(image.IsOpen(), !c.released) << c.error;
    // A refused write, unlike a short one, leaves the contents as they were.
    EXPECT_EQ(files.Find("image.iso")->data, Bytes(20, 0)) << c.error;
  }
}

TEST_F(ImageFileTest, AccessThatDoesNotAllowTheTransferIs75) {
  FakeFileSystem::File& file = files_.AddFile("image.iso", Counting(50000));
  // With the file not writable, the first two modes are refused and the open ends up read-only.
  file.writable = false;
  Open();
  ASSERT_EQ(image_.access(), FileAccess::kReadOnly);
  Bytes window(7);
  EXPECT_EQ(image_.ReadAt(38912, window), 7u);  // the scans work
  // Positions 49185 to 49196 lie inside the 50000 bytes, so it is the access, not the place, that
  // is refused. The image stays open.
  EXPECT_EQ(Raised([&] { image_.WriteAt(49185, Bytes(12, 0)); }), 75);
  EXPECT_TRUE(image_.IsOpen());

  FakeFileSystem files;
  files.AddFile("image.iso", Counting(100)).readable = false;
  ImageFile image(files);
  image.Open("IMAGE.ISO", "image.iso");
  ASSERT_EQ(image.access(), FileAccess::kWriteOnly);
  EXPECT_EQ(Raised([&] { image.ReadAt(1, window); }), 75);
}

// The length measured last is where the file ends for reads: bytes added
// behind it by another process are not read, and a read that reaches the
// end asks for no more.
TEST_F(ImageFileTest, ReadsEndAtTheMeasuredLength) {
  files_.AddFile("image.iso", Counting(100));
  Open();
  EXPECT_EQ(image_.Length(), 100);
  Bytes& data = files_.Find("image.iso")->data;
  // The file grows behind the image's back, as another process would make it; the image still goes
  // by the 100 it measured.
  data.resize(200, 0xEE);
  Bytes window(10);
  EXPECT_EQ(image_.ReadAt(96, window), 5u);
  // The flag follows the measured end, even though the file now has bytes behind it.
  EXPECT_TRUE(image_.AtEndOfFile());
  const Bytes counted = Counting(100);
  EXPECT_EQ(window, (Bytes{counted[95], counted[96], counted[97], counted[98], counted[99], 0, 0, 0, 0, 0}));
  EXPECT_EQ(image_.ReadReadable(101, window).count, 0u);
  EXPECT_EQ(files_.reads().back().asked, 5u);  // the read behind the end reached no file
  // A new measure moves the end, and so does a write behind it.
  EXPECT_EQ(image_.Length(), 200);
  EXPECT_EQ(image_.ReadAt(196, window), 5u);
  // The write moves the known end to 202 without another Length: positions 196 to 202 are the
  // seven bytes read next.
  image_.WriteAt(201, Bytes{1, 2});
  EXPECT_EQ(image_.ReadAt(196, window), 7u);
}

// A read that fails once and delivers every byte when read again: the
// bytes are there, and the failure is told all the same.
TEST_F(ImageFileTest, ReadThatFailsOnceTellsItsFirstFailure) {
  files_.AddFile("image.iso", Counting(100));
  Open();
  files_.Fail(Call::kRead, FileFault::kDeviceError);
  Bytes window(10);
  // ReadReadable returns its failures in the result instead of raising them: count tells how many
  // bytes are good from the start, error why it stopped, failed_once what went wrong before a
  // second try succeeded.
  PartialRead read = image_.ReadReadable(1, window);
  EXPECT_EQ(read.count, 10u);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(read.failed_once, 57);
  EXPECT_EQ(window, Counting(10));
  // A byte that stays unreadable is the read's error instead.
  files_.Find("image.iso")->unreadable.push_back({4, 1, FileFault::kNotReady});
  read = image_.ReadReadable(1, window);
  // The bad byte is at offset 4, so the four before it are delivered and the read stops there.
  EXPECT_EQ(read.count, 4u);
  EXPECT_EQ(read.error, 71);
  // One failure is told in one field only: here it is in error, so failed_once stays 0.
  EXPECT_EQ(read.failed_once, 0);
}

TEST_F(ImageFileTest, RefusedReadErrors) {
  struct Case {
    FileFault error;
    ErrorNumber expected;
  };
  for (Case c : {Case{FileFault::kDeviceError, 57}, Case{FileFault::kNoDevice, 68},
                 Case{FileFault::kSharingViolation, 70}, Case{FileFault::kNotReady, 71}, Case{FileFault::kOther, 75}}) {
    FakeFileSystem files;
    files.AddFile("image.iso", Counting(100));
    ImageFile image(files);
    image.Open("IMAGE.ISO", "image.iso");
    // A single fault is enough for ReadAt to raise, whereas ReadReadable reports it next to the
    // bytes. The image remains open in these cases, so the caller can go on with it.
    files.Fail(Call::kRead, c.error);
    Bytes window(7);
    EXPECT_EQ(Raised([&] { image.ReadAt(1, window); }), c.expected) << c.error;
    EXPECT_TRUE(image.IsOpen());
  }
}

TEST_F(ImageFileTest, CloseFlushesOnlyAfterAWrite) {
  struct Case {
    const char* what;
    bool write;
    bool character_device;
    int flushes;
  };
  const Case cases[] = {
      {"read only", false, false, 0},
      {"written", true, false, 1},
      {"character device written", true, true, 0},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddFile("image.iso", Counting(100)).character_device = c.character_device;
    ImageFile image(files);
    image.Open("IMAGE.ISO", "image.iso");
    Bytes window(4);
    // The read alone must not call for a flush; the first row has nothing else before its close.
    image.ReadAt(1, window);
    if (c.write) image.WriteAt(1, window);
    image.Close();
    // The flush needs both a write and a file that is no character device.
    EXPECT_EQ(files.Calls(Call::kFlush), c.flushes) << c.what;
    EXPECT_EQ(files.Calls(Call::kClose), 1) << c.what;
    EXPECT_EQ(files.open_handles(), 0) << c.what;
    image.Close();  // nothing happens the second time
    EXPECT_EQ(files.Calls(Call::kClose), 1) << c.what;
  }
}

TEST_F(ImageFileTest, FailingFlushOrCloseRaisesAndReleases) {
  struct Case {
    Call call;
    FileFault error;
    ErrorNumber expected;
  };
  const Case cases[] = {
      {Call::kFlush, FileFault::kDeviceError, 57},
      {Call::kFlush, FileFault::kDiskFull, 61},
      {Call::kFlush, FileFault::kDiskFull, 61},
      {Call::kFlush, FileFault::kOther, 75},
      {Call::kFlush, FileFault::kSharingViolation, 70},
      {Call::kClose, FileFault::kDeviceError, 57},
      {Call::kClose, FileFault::kOther, 75},
      {Call::kClose, FileFault::kSharingViolation, 70},
      {Call::kClose, FileFault::kOther, 75},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    files.AddFile("image.iso", Counting(100));
    ImageFile image(files);
    image.Open("IMAGE.ISO", "image.iso");
    // Without a write the close would skip the flush, and the faults queued for it would never be
    // met.
    image.WriteAt(1, Bytes{1});
    files.Fail(c.call, c.error);
    EXPECT_EQ(Raised([&] { image.Close(); }), c.expected) << c.error;
    // The error is raised only with the image already released: closed state, no handle left, also
    // when the close call itself is what failed. CloseAll then has nothing to do, so an error
    // report can call it without raising a second error.
    EXPECT_FALSE(image.IsOpen()) << c.error;
    EXPECT_EQ(files.open_handles(), 0) << c.error;
    EXPECT_EQ(Raised([&] { image.CloseAll(); }), std::nullopt) << c.error;
  }
}

TEST_F(ImageFileTest, CharacterDeviceHasLengthZero) {
  files_.AddFile("/dev/null", Bytes(500, 1)).character_device = true;
  files_.AddFolder("/dev");
  image_.Open("/DEV/NULL", "/dev/null");
  // The fake file does hold 500 bytes; a character device has length 0 whatever lies behind it.
  EXPECT_EQ(image_.Length(), 0);
}

}  // namespace
}  // namespace telvaro::testing
