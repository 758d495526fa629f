// SPDX-License-Identifier: MIT
// What InspectImage reads from an image, and the two judges of what it
// found: --check's refusals (PrintInspection, CheckImage) and the check of
// a built image (JudgeBuiltImage, CheckBuiltImage), each of their failures
// reached by one small change to a built image.
#include "prepare/inspect_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prepare/image_check.h"
#include "prepare/line_writer.h"
#include "prepare/refusal.h"
#include "prepare/result_check.h"
#include "support/fake_file_system.h"
#include "support/fake_text_stream.h"
#include "support/iso_fixture.h"

namespace telvaro::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FakeTextStream;
using testing::kSector;

// The expected refusals further down spell this path out as '/tmp/a.iso', so a change here has to
// be made in those texts too.
const std::string kPath = "/tmp/a.iso";

// The 0-based offset of the first `text` in the image.
std::int64_t OffsetOfText(const Bytes& bytes, const std::string& text) {
  // The bytes are compared exactly, case included. The text should be ASCII: where char is signed,
  // a byte above 7F would compare unequal to the image's unsigned one.
  const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
  // A text that is absent fails the test but does not stop it; the image's length is then returned
  // as the offset.
  EXPECT_NE(at, bytes.end()) << text;
  return at - bytes.begin();
}

// Overwrites in place and does not grow the image, so the offset plus the length of what is put
// must stay within it.
void PutBytes(Bytes& bytes, std::int64_t offset, const Bytes& put) {
  std::copy(put.begin(), put.end(), bytes.begin() + offset);
}

// Writes the characters alone, without a terminating zero, so whatever follows them in the image
// stays as it was.
void PutText(Bytes& bytes, std::int64_t offset, const std::string& text) {
  PutBytes(bytes, offset, Bytes(text.begin(), text.end()));
}

// Every `from` in the image becomes `to`, of the same length.
void Rename(Bytes& bytes, const std::string& from, const std::string& to) {
  // The search goes on behind the text just written, so the loop ends even if the new text
  // contains the old one. Equal lengths matter because the image is full of absolute offsets: a
  // longer text would overwrite the bytes after the name, and a shorter one would leave the old
  // name's tail.
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end();)
    at = std::copy(to.begin(), to.end(), at);
}

// The extent location of the root's record of `name`.
void PutExtentOf(Bytes& bytes, const std::string& name, std::uint8_t sector) {
  // In an ISO 9660 directory record the name starts at byte 33 and the extent's little-endian
  // location at byte 2, hence 31 bytes back from the name. The sector fills the lowest of the four
  // bytes; the big-endian copy behind them keeps the old value.
  PutBytes(bytes, OffsetOfText(bytes, name) - 31, {sector, 0, 0, 0});
}

// Both positions are sector numbers, not byte offsets. Copying 19 over 17, for example, puts a
// second set terminator where the boot record was and leaves sector 19 as it is.
void CopySector(Bytes& bytes, std::int64_t from, std::int64_t to) {
  std::copy_n(bytes.begin() + from * kSector, kSector, bytes.begin() + to * kSector);
}

// A built image with a 1.44MB OSBOOT.IMG, and with_efi EFIBOOT.IMG.
Bytes Built(bool with_efi) { return testing::BuiltImage(with_efi, 1474560).bytes(); }

// Pins the layout that the offsets in the other tests rest on: descriptors in sectors 16 to 19,
// the root in 20, the catalog in 21, OSBOOT.IMG in 22 and EFIBOOT.IMG in 23. If the fixture's
// layout moves, this test shows it first, and the cases below need new numbers.
TEST(InspectImage, ReadsWhatABuiltImageHolds) {
  testing::FakeFileSystem files;
  files.AddFolder("/tmp");
  files.AddFile(kPath, Built(true));
  const ImageInspection image = InspectImage(files, kPath);
  EXPECT_EQ(image.length, 30 * kSector);
  EXPECT_TRUE(image.in_range);
  EXPECT_TRUE(image.DescriptorOf(16).Is(iso9660::kPrimaryDescriptor));
  EXPECT_TRUE(image.DescriptorOf(17).IsElToritoBootRecord());
  EXPECT_EQ(image.DescriptorOf(18).joliet_level, 3);
  EXPECT_TRUE(image.DescriptorOf(19).Is(iso9660::kSetTerminator));
  ASSERT_TRUE(image.root);
  EXPECT_TRUE(image.root_whole);
  EXPECT_EQ(image.root_at, 20 * kSector);
  EXPECT_EQ(image.root->records.size(), 5u);  // ".", "..", BOOTCAT.BIN, EFIBOOT.IMG, OSBOOT.IMG

  // telvaro's plan: the names at bytes 68 and 160 of the root, the
  // validation entry's end at bytes 28 to 31 of the catalog's sector 21.
  EXPECT_EQ(image.plan.end, PlanEnd::kDone);
  // The root starts at byte 40960, and its first two records take 34 bytes each, so BOOTCAT.BIN's
  // record starts at 41028. Its extent field is then at 41030 and its name at 41061, the byte that
  // a refusal in the CheckBuiltImage cases quotes.
  const RecordHit catalog = image.plan.BootCatalog();
  EXPECT_EQ(catalog.name_at, 20 * kSector + 68 + 33);
  EXPECT_EQ(catalog.extent_at, 20 * kSector + 68 + 2);
  EXPECT_EQ(catalog.sector, 21u);
  EXPECT_EQ(image.plan.BootImage().sector, 22u);
  EXPECT_EQ(image.plan.ValidationEndAt(), 21 * kSector + 28);
  // The validation entry takes 32 bytes, so the default entry follows directly on the four bytes
  // that end it.
  EXPECT_EQ(image.plan.DefaultEntryAt(), 21 * kSector + 32);
  EXPECT_TRUE(image.plan.ValidationEntryStartsCatalog());
  // More than the whole image, which has 30 sectors or 61440 bytes: the size is the one stated for
  // the file, not a count of data present.
  EXPECT_EQ(image.boot_image_size, 1474560u);

  // The first 12 bytes of the default entry. Byte 1 is the media type, 2 for a 1.44MB floppy, and
  // byte 8 starts the little-endian sector, 22, which is OSBOOT.IMG's.
  const std::array<std::uint8_t, 12> entry{0x88, 0x02, 0, 0, 0, 0, 1, 0, 22, 0, 0, 0};
  EXPECT_EQ(image.default_entry, entry);
  ASSERT_TRUE(image.catalog);
  EXPECT_EQ(image.catalog->problem, "");
  ASSERT_EQ(image.efi.size(), 1u);
  EXPECT_EQ(image.efi[0].entry.load_rba, 23u);
  // Counted in El Torito's 512-byte sectors, not the CD's 2048-byte ones: 2880 times 512 is
  // 1474560 bytes.
  EXPECT_EQ(image.efi[0].entry.sector_count, 2880u);
  EXPECT_FALSE(image.efi[0].fat.found());  // sector 23 holds no FAT image
  EXPECT_FALSE(image.stick.has_loader);
  EXPECT_EQ(image.osboot.media, BootMedia::kFloppy144);
}

// How far the plan gets, and what is read behind it: nothing of the
// catalog before the plan's end.
TEST(InspectImage, StopsWhereThePlanStops) {
  // Each case breaks one step of the plan and leaves the earlier ones intact, so the end it
  // reaches names that step. For the catalog's sector both sides are tried: 0, and 30, which is
  // behind the image's last sector.
  struct Case {
    const char* label;
    std::function<void(Bytes&)> change;
    PlanEnd end;
  } cases[] = {
      {"no BOOTCAT", [](Bytes& b) { Rename(b, "BOOTCAT", "BOOTCAX"); }, PlanEnd::kNoBootCatalogName},
      {"no OSBOOT", [](Bytes& b) { Rename(b, "OSBOOT", "OSBOOX"); }, PlanEnd::kNoBootImageName},
      {"catalog in sector 0", [](Bytes& b) { PutExtentOf(b, "BOOTCAT.BIN", 0); }, PlanEnd::kCatalogOutside},
      {"catalog behind the end", [](Bytes& b) { PutExtentOf(b, "BOOTCAT.BIN", 30); }, PlanEnd::kCatalogOutside},
      {"no validation entry",
       [](Bytes& b) {
         // Clears the AA 55 55 AA that closes the validation entry, the bytes telvaro searches the
         // catalog's sector for.
         PutBytes(b, 21 * kSector + 28, {0, 0, 0, 0});
       },
       PlanEnd::kNoValidationEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes bytes = Built(false);
    c.change(bytes);
    testing::FakeFileSystem files;
    files.AddFolder("/tmp");
    files.AddFile(kPath, bytes);
    const ImageInspection image = InspectImage(files, kPath);
    EXPECT_EQ(image.plan.end, c.end);
    // Holds for all the cases, also for the last, where the catalog's sector is known but its
    // validation entry is not found.
    EXPECT_FALSE(image.catalog);
    EXPECT_FALSE(image.plan.ValidationEntryStartsCatalog());
  }
}

TEST(InspectImage, ReadsNothingOfAnImageOutsideTelvarosRange) {
  testing::FakeFileSystem files;
  files.AddFolder("/tmp");
  // One byte less than the 36862 that telvaro needs at least.
  files.AddFile(kPath, Bytes(36861, 0));
  const ImageInspection image = InspectImage(files, kPath);
  EXPECT_FALSE(image.in_range);
  EXPECT_FALSE(image.root);
  // The length alone has to settle it, before the first read.
  EXPECT_EQ(files.Calls(testing::FakeFileSystem::Call::kRead), 0);
}

// An inspection that found an image of 2 GiB: too long for telvaro, and
// too long to hold in a test.
ImageInspection TwoGigabytes() {
  // Nothing but the length is set, so a judge given this has to decide on the length before it
  // relies on any other field. The shift is done in 64 bits because 2147483648 does not fit a
  // 32-bit int; it is the first length that is no longer under the limit.
  ImageInspection image;
  image.length = std::int64_t{1} << 31;
  return image;
}

// --check: the refusal's line, or "" when it prints its verdict.
std::string CheckRefusal(testing::FakeFileSystem& files) {
  // What is printed before the refusal is dropped here; the callers compare the refusal alone. An
  // exception of another type is not caught and fails the test.
  FakeTextStream stream;
  LineWriter out(stream);
  try {
    CheckImage(files, kPath, out);
  } catch (const Refusal& refusal) {
    return refusal.message;
  }
  return "";
}

TEST(CheckImage, EachRefusal) {
  const std::string cannot = "telvaro cannot patch '" + kPath + "': ";
  // A change gets the file system as well as the bytes, since some failures lie in what stands at
  // the path and not in the image's content. In the last case byte 33 of the catalog is the
  // default entry's media type: 4 states a hard disk, while OSBOOT.IMG is a 1.44MB floppy.
  struct Case {
    const char* label;
    std::function<void(testing::FakeFileSystem&, Bytes&)> change;
    std::string refusal;  // its beginning
  } cases[] = {
      {"none", [](testing::FakeFileSystem&, Bytes&) {}, ""},
      {"no file", [](testing::FakeFileSystem&, Bytes&) {}, "cannot read '/tmp/a.iso': there is no such file"},
      {"a folder", [](testing::FakeFileSystem& f, Bytes&) { f.AddFolder(kPath); },
       "'/tmp/a.iso' is a folder, not an image"},
      {"a read fails",
       [](testing::FakeFileSystem& f, Bytes& b) {
         // The fault belongs to the file's entry in the fake, so the case adds the file itself;
         // the loop then finds it there and does not add it again.
         f.AddFile(kPath, b).unreadable.push_back({20 * kSector, 1});
       },
       "cannot read '/tmp/a.iso' (error "},
      {"short", [](testing::FakeFileSystem&, Bytes& b) { b.resize(36861); }, cannot + "it is shorter than 36862 bytes"},
      {"no BOOTCAT", [](testing::FakeFileSystem&, Bytes& b) { Rename(b, "BOOTCAT", "BOOTCAX"); },
       cannot + "it finds no BOOTCAT after sector 18"},
      {"no OSBOOT", [](testing::FakeFileSystem&, Bytes& b) { Rename(b, "OSBOOT", "OSBOOX"); },
       cannot + "it finds no OSBOOT after BOOTCAT"},
      {"catalog outside", [](testing::FakeFileSystem&, Bytes& b) { PutExtentOf(b, "BOOTCAT.BIN", 0); },
       cannot + "BOOTCAT.BIN's sector 0 lies outside the image"},
      {"no validation entry",
       [](testing::FakeFileSystem&, Bytes& b) {
         // Two of the four bytes are enough: the search needs AA 55 55 AA whole.
         PutBytes(b, 21 * kSector + 28, {0, 0});
       },
       cannot + "BOOTCAT.BIN's sector holds no validation entry (AA 55 55 AA)"},
      {"terminator in 17", [](testing::FakeFileSystem&, Bytes& b) { CopySector(b, 19, 17); },
       "telvaro cannot patch '/tmp/a.iso' well: sector 17 holds the volume descriptor set terminator"},
      {"another emulation", [](testing::FakeFileSystem&, Bytes& b) { b[21 * kSector + 33] = 4; },
       "the image does not boot as it is: its default entry's hard disk emulation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::FakeFileSystem files;
    files.AddFolder("/tmp");
    Bytes bytes = Built(false);
    c.change(files, bytes);
    // A case that has put a file or folder at the path keeps it. "no file" is recognized by its
    // label, so renaming that label would give the case a file and break it.
    if (!files.Exists(kPath) && std::string(c.label) != "no file") files.AddFile(kPath, bytes);
    const std::string refusal = CheckRefusal(files);
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << refusal;
    // An empty beginning matches every refusal, so the case that must pass needs this comparison
    // of the whole text.
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "");
    }
  }
  // The 2 GiB limit is tried on a made-up inspection, which goes to PrintInspection directly
  // without a file.
  FakeTextStream stream;
  LineWriter out(stream);
  try {
    PrintInspection(TwoGigabytes(), kPath, out);
    // Without this, a PrintInspection that returned normally would pass unnoticed, as the check of
    // the message is in the handler.
    ADD_FAILURE() << "not refused";
  } catch (const Refusal& refusal) {
    EXPECT_EQ(refusal.message, cannot + "it is 2 GiB or larger");
  }
  // Flushed before the comparison so that the line printed ahead of the refusal is in the stream.
  out.Flush();
  EXPECT_EQ(stream.str(), "image: /tmp/a.iso, 2147483648 bytes (telvaro takes images under 2147483648 bytes)\n");
}

TEST(CheckBuiltImage, EachFailure) {
  // The flag with_efi decides both what is built and what CheckBuiltImage is told to expect. "no
  // EFIBOOT.IMG" sets the two at odds by swapping in an image built without it.
  struct Case {
    const char* label;
    bool with_efi;
    std::function<void(testing::FakeFileSystem&, Bytes&)> change;
    std::string unusable;  // its beginning
  } cases[] = {
      {"none", true, [](testing::FakeFileSystem&, Bytes&) {}, ""},
      {"short", false, [](testing::FakeFileSystem&, Bytes& b) { b.resize(20 * kSector - 1); },
       "it is only 40959 bytes"},
      {"16 no primary", false, [](testing::FakeFileSystem&, Bytes& b) { b[16 * kSector] = 5; },
       "sector 16 is not the primary volume descriptor"},
      {"17 the terminator", false, [](testing::FakeFileSystem&, Bytes& b) { CopySector(b, 19, 17); },
       "sector 17 is the volume descriptor set terminator, not the El Torito boot record"},
      {"17 Joliet", false, [](testing::FakeFileSystem&, Bytes& b) { CopySector(b, 18, 17); },
       "sector 17 is a supplementary (Joliet) descriptor, not the El Torito boot record: the builder wrote no boot "
       "record"},
      {"17 another boot record", false, [](testing::FakeFileSystem&, Bytes& b) { PutText(b, 17 * kSector + 7, "X"); },
       "sector 17 is not the El Torito boot record"},
      {"18 no Joliet", false, [](testing::FakeFileSystem&, Bytes& b) { PutText(b, 18 * kSector + 88, "%/X"); },
       "sector 18 is not Joliet's supplementary volume descriptor"},
      {"19 no terminator", false, [](testing::FakeFileSystem&, Bytes& b) { b[19 * kSector] = 3; },
       "sector 19 is not the volume descriptor set terminator"},
      {"root of length 0", false,
       [](testing::FakeFileSystem&, Bytes& b) {
         // The primary descriptor holds the root's own directory record from byte 156, with the
         // length at byte 10 of that record. The next case changes the same record's extent, at
         // byte 2, to a sector behind the end.
         PutBytes(b, 16 * kSector + 156 + 10, {0, 0, 0, 0});
       },
       "its root directory's length is unusable"},
      {"root behind the end", false, [](testing::FakeFileSystem&, Bytes& b) { b[16 * kSector + 156 + 2] = 30; },
       "it ends inside its own structures"},
      {"root malformed", false, [](testing::FakeFileSystem&, Bytes& b) { b[20 * kSector] = 3; },
       "its root directory is malformed: "},
      {"another BOOTCAT name", true,
       [](testing::FakeFileSystem&, Bytes& b) { Rename(b, "EFIBOOT.IMG", "BOOTCAT.IMG"); },
       "the root directory holds BOOTCAT.IMG besides BOOTCAT.BIN and OSBOOT.IMG"},
      {"no EFIBOOT.IMG", true, [](testing::FakeFileSystem&, Bytes& b) { b = Built(false); },
       "EFIBOOT.IMG is not in the root directory"},
      {"BOOTCAT before the record", false,
       [](testing::FakeFileSystem&, Bytes& b) { PutText(b, 19 * kSector + 100, "bootcat"); },
       "the first \"BOOTCAT\" telvaro would find (at byte 39012) is not BOOTCAT.BIN's directory record (byte 41061)"},
      {"OSBOOT before the record", true,
       [](testing::FakeFileSystem&, Bytes& b) { PutText(b, OffsetOfText(b, "EFIBOOT.IMG") - 33 + 18, "OSBOOT"); },
       "the first \"OSBOOT\" telvaro would find (at byte "},
      {"boot record elsewhere", false, [](testing::FakeFileSystem&, Bytes& b) { b[17 * kSector + 71] = 22; },
       "the boot record in sector 17 points to sector 22, not to BOOTCAT.BIN's sector 21"},
      {"an earlier validation end", false,
       [](testing::FakeFileSystem&, Bytes& b) {
         // The same four bytes 20 bytes too early: a search from the sector's start stops at bytes
         // 8 to 11 and does not reach the real end at 28 to 31.
         PutBytes(b, 21 * kSector + 8, {0xAA, 0x55, 0x55, 0xAA});
       },
       "telvaro's search of BOOTCAT.BIN's sector does not end on its validation entry's last bytes (AA 55 55 AA at "
       "bytes 28 to 31)"},
      {"catalog malformed", false, [](testing::FakeFileSystem&, Bytes& b) { b[21 * kSector + 32] = 0x77; },
       "its boot catalog is malformed: "},
      {"validation entry's sum", false, [](testing::FakeFileSystem&, Bytes& b) { b[21 * kSector + 4] = 1; },
       "its boot catalog is malformed: the 16 words of the boot catalog's validation entry add up to 0001h, not 0"},
      {"default entry elsewhere", false, [](testing::FakeFileSystem&, Bytes& b) { b[21 * kSector + 40] = 23; },
       "the catalog's default entry names sector 23, not OSBOOT.IMG's sector 22"},
      {"no EFI entry", true, [](testing::FakeFileSystem&, Bytes& b) { b[21 * kSector + 104] = 24; },
       "its boot catalog has no EFI section entry for EFIBOOT.IMG"},
      {"a read fails", false,
       [](testing::FakeFileSystem& f, Bytes& b) {
         f.AddFile(kPath, b).unreadable.push_back({20 * kSector, 1});
       },
       "it cannot be read back (error "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::FakeFileSystem files;
    files.AddFolder("/tmp");
    Bytes bytes = Built(c.with_efi);
    c.change(files, bytes);
    // Unlike in the CheckImage cases no label is exempt: the image is added wherever the case has
    // not done so itself.
    if (!files.Exists(kPath)) files.AddFile(kPath, bytes);
    const BuiltImage built = CheckBuiltImage(files, kPath, c.with_efi);
    // A failure comes back as text in the result, also when a read fails, where CheckImage throws
    // a Refusal.
    EXPECT_EQ(built.unusable.substr(0, c.unusable.size()), c.unusable) << built.unusable;
    // An empty text means usable, and then the sectors, the media type and the EFI count must be
    // filled in as well. The case that passes is built with EFIBOOT.IMG, so the EFI fields can be
    // checked with the rest.
    if (c.unusable.empty()) {
      EXPECT_EQ(built.unusable, "");
      EXPECT_EQ(built.boot_sector, 22u);
      EXPECT_EQ(built.default_media, 2);
      EXPECT_EQ(built.efi_sector, 23u);
      EXPECT_EQ(built.efi_count, 2880u);
    }
  }
  EXPECT_EQ(JudgeBuiltImage(TwoGigabytes(), false).unusable,
            "it is 2147483648 bytes, and telvaro takes images under 2147483648 bytes (2 GiB)");
}

}  // namespace
}  // namespace telvaro::prepare
