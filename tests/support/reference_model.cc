// SPDX-License-Identifier: MIT
#include "support/reference_model.h"

#include <algorithm>

#include "core/iso9660.h"
#include "support/console_text.h"

namespace telvaro::testing {

namespace {

using iso9660::kSectorSize;
constexpr std::int64_t kBootRecordFirst = iso9660::kSector17First;
// The largest signed 32-bit value. It bounds the name scans and the catalog sector's position.
constexpr std::int64_t kLargestPosition = 2147483647;
constexpr std::int64_t kMinimumLength = 36862;
// A 1-based position: the last byte of sector 18, one byte before sector 19 starts.
constexpr std::int64_t kFirstRecordWindow = 38912;
// In a directory record the little-endian extent lies at offset 2 and the identifier at offset 33.
constexpr std::int64_t kIdentifierToExtent = 31;

std::uint8_t Fold(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c; }

std::span<const std::uint8_t> TextBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A failed stage: the test of the run (error 0) or the error raised.
ModelRun& Fails(ModelRun& run, int stage, int error_number) {
  // Positions recorded so far stay in the run, since the failure report prints them.
  run.failed_stage = stage;
  run.error_number = error_number;
  return run;
}

// The extent's four bytes at position, read unless the unreadable byte is
// among them.
bool ReadExtent(const Bytes& image, std::int64_t position, std::int64_t unreadable, Bytes& extent) {
  // Positions start at 1, so an unreadable value of 0 never falls in the range.
  if (unreadable >= position && unreadable <= position + 3) return false;
  extent.assign(image.begin() + (position - 1), image.begin() + (position + 3));
  return true;
}

// Sector 17 as the run leaves it: the boot record template, the catalog
// pointer, zeros.
Bytes BootRecordSector(const Bytes& catalog_extent) {
  // The 7 bytes here and the 23 of the text make 30; zeros fill up to 71, the pointer takes 71 to
  // 74, and zeros fill the rest of the sector.
  Bytes sector{0, 'C', 'D', '0', '0', '1', 1};
  for (char c : std::string_view("EL TORITO SPECIFICATION")) sector.push_back(static_cast<std::uint8_t>(c));
  sector.resize(71, 0);
  sector.insert(sector.end(), catalog_extent.begin(), catalog_extent.end());
  sector.resize(kSectorSize, 0);
  return sector;
}

// A whole number as the console prints it: a sign position, the digits, a
// blank.
std::string Number(std::int64_t value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

}  // namespace

std::size_t FindByByteLoop(std::span<const std::uint8_t> data, std::span<const std::uint8_t> pattern, bool fold) {
  // An empty pattern counts as not found. Data shorter than the pattern has no whole window.
  if (pattern.empty() || data.size() < pattern.size()) return static_cast<std::size_t>(-1);
  for (std::size_t at = 0; at + pattern.size() <= data.size(); ++at) {
    bool equal = true;
    for (std::size_t i = 0; i < pattern.size() && equal; ++i)
      equal = (fold ? Fold(data[at + i]) : data[at + i]) == pattern[i];
    if (equal) return at;
  }
  return static_cast<std::size_t>(-1);
}

WindowScan ScanWindowByWindow(std::span<const std::uint8_t> image, std::span<const std::uint8_t> pattern,
                              std::int64_t& position, bool fold, std::int64_t last_window, std::int64_t unreadable) {
  const std::int64_t length = static_cast<std::int64_t>(image.size());
  const std::int64_t m = static_cast<std::int64_t>(pattern.size());
  for (;;) {
    // The step comes before the compare, so callers pass one less than the first window, and a
    // scan resumed after a match starts at the next window.
    ++position;
    if (position > last_window) return WindowScan::kEnd;
    // Tested before the end of the image, so a window that overhangs the end still reports an
    // unreadable byte inside the image. An unreadable position behind the end is ignored.
    if (unreadable >= position && unreadable < position + m && unreadable <= length) return WindowScan::kUnreadable;
    if (position - 1 + m > length) return WindowScan::kEnd;
    if (FindByByteLoop(image.subspan(static_cast<std::size_t>(position - 1), pattern.size()), pattern, fold) == 0)
      return WindowScan::kFound;
  }
}

ModelRun RunByteByByte(const Bytes& image, int media_type, const BadMedium& bad) {
  ModelRun run;
  run.after = image;
  if (static_cast<std::int64_t>(image.size()) < kMinimumLength) return Fails(run, 3, 0);

  // Stages 4 and 5: the names, and the extents 31 bytes before them.
  auto find_record = [&](std::string_view name, int stage, Bytes& extent) {
    // Both names share run.scan_position, so OSBOOT is found only behind BOOTCAT. In the typical
    // image BOOTCAT's record starts at offset 68 of sector 23: the name is at position 47104 + 68
    // + 33 + 1 = 47206 and its extent at 47175.
    const WindowScan scan =
        ScanWindowByWindow(image, TextBytes(name), run.scan_position, true, kLargestPosition, bad.unreadable);
    if (scan != WindowScan::kFound) return Fails(run, stage, scan == WindowScan::kUnreadable ? 57 : 0), false;
    // The scan has already passed over every byte from position 38912 on, so this read can fail
    // only for an extent that begins before it.
    if (!ReadExtent(image, run.scan_position - kIdentifierToExtent, bad.unreadable, extent))
      return Fails(run, stage, 57), false;
    return true;
  };
  Bytes catalog_extent, image_extent;
  run.scan_position = kFirstRecordWindow - 1;
  if (!find_record("BOOTCAT", 4, catalog_extent) || !find_record("OSBOOT", 5, image_extent)) return run;

  // Stage 6: the validation entry's last four bytes in the catalog sector.
  const std::uint32_t sector = iso9660::ReadLittle32(std::span<const std::uint8_t, 4>(catalog_extent.data(), 4));
  // Kept for the report if the multiplication below is out of range; a sector of 0xFFFFFFFF shows
  // as -1.
  run.catalog_position = static_cast<std::int32_t>(sector);
  // Multiplied in 64 bits so that the product cannot wrap. Sector 1048575 gives 2147481600 and
  // passes; 1048576 gives 2147483648 and ends with error 6.
  if (std::int64_t{sector} * kSectorSize > kLargestPosition) return Fails(run, 6, 6);
  if (sector == 0) {
    run.catalog_position = 0;
    return Fails(run, 6, 63);  // the first read, at position 0, is refused
  }
  // As a 1-based position this is the byte just before the sector. For sector 24 the windows run
  // from 49152 to 51197, and the last one ends on the sector's final byte, 51200.
  const std::int64_t first_window = std::int64_t{sector} * kSectorSize;
  run.catalog_position = first_window - 1;
  const WindowScan scan = ScanWindowByWindow(image, TextBytes("\xAA\x55\x55\xAA"), run.catalog_position, false,
                                             first_window + kSectorSize - 3, bad.unreadable);
  if (scan != WindowScan::kFound) return Fails(run, 6, scan == WindowScan::kUnreadable ? 57 : 0);

  // Stages 7 to 9: the default entry, then sector 17, one byte at a time.
  run.entry_position = run.catalog_position + 4;
  // Bootable mark 0x88, media type, load segment 0, system type 0, an unused byte and a sector
  // count of 1 in little-endian order; the image's extent completes the 12 bytes.
  Bytes entry{0x88, static_cast<std::uint8_t>(media_type), 0, 0, 0, 0, 1, 0};
  entry.insert(entry.end(), image_extent.begin(), image_extent.end());
  const Bytes sector17 = BootRecordSector(catalog_extent);
  // One index runs through both areas in write order; offset is negative within the entry and
  // reaches 0 at the first byte of sector 17.
  for (std::size_t i = 0; i < entry.size() + sector17.size(); ++i) {
    const bool in_entry = i < entry.size();
    const std::int64_t offset = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(entry.size());
    const std::int64_t position =
        in_entry ? run.entry_position + static_cast<std::int64_t>(i) : kBootRecordFirst + offset;
    // Checked before the store, so the failing byte keeps its old value while all earlier writes
    // remain in the image.
    if (position == bad.unwritable) {
      // The report's values are those of the byte that failed.
      run.error_number = bad.full_medium ? 61 : 57;
      if (in_entry) {
        run.failed_stage = 7;
      } else if (offset < 75) {
        // Here scan_position is a 1-based index into the template, not a position in the image:
        // offset 1 gives 2 and value 67, "C". For the four pointer bytes it stays at 72, and the
        // value stays that of the last template byte.
        run.failed_stage = 8;
        run.scan_position = offset < 71 ? offset + 1 : 72;
        run.template_value = sector17[static_cast<std::size_t>(std::min<std::int64_t>(offset, 70))];
        run.write_byte = std::string(1, static_cast<char>(run.template_value));
      } else {
        run.failed_stage = 9;
        run.scan_position = position;
        run.write_byte = std::string(1, '\0');
      }
      return run;
    }
    const std::uint8_t value = in_entry ? entry[i] : sector17[static_cast<std::size_t>(offset)];
    run.writes.emplace_back(position, value);
    // An image that ends inside the default entry's place grows as the entry is written.
    if (run.after.size() < static_cast<std::size_t>(position)) run.after.resize(static_cast<std::size_t>(position));
    run.after[static_cast<std::size_t>(position - 1)] = value;
  }
  return run;
}

std::string ExpectedEnding(const ModelRun& run, int media_type) {
  if (run.failed_stage == 0) return Line("Patched Sector 17") + Success();
  // The byte WriteByte holds is printed as it is, a zero byte not at all.
  const std::string write_byte = run.write_byte == std::string(1, '\0') ? "" : run.write_byte;
  // Number's own sign position and trailing blank add to the separators, so 4 followed by 38912
  // prints with three blanks between them.
  const std::string data =
      "Data: " + Number(media_type) + " " + Number(run.scan_position) + " " + Number(run.catalog_position) + " " +
      Number(run.entry_position) + " " + Number(run.template_value) + " " + write_byte + " " + Number(run.error_number);
  return ExpectedReport(StageLine(run.failed_stage), "Error Code: " + Number(run.failed_stage), data);
}

}  // namespace telvaro::testing
