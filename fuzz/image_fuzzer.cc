// libFuzzer target: whole runs (stages 1 to 10) over the fake file system
// and terminal on images built from the input, checked against a model
// that scans the image one window at a time.
//
// Input: byte 0 picks the menu key (1 to 4); byte 1 picks a file system
// fault to inject (most values: none) and byte 2 which call of that kind
// fails, or a byte that cannot be read or written, placed by bytes 2 and 3;
// the rest is the image from position 38000 on, behind a fixed
// prefix that holds a volume descriptor in sector 16 and old content in
// sector 17. The scans start at 38912, so the input's bytes are what they
// judge.
//
// Checked after every run: no write outside sector 17 (34817 to 36864) but
// the one 12-byte default entry behind the validation entry, which may lie
// behind the image's last byte only when the pattern ends the image; the
// image closed; the console ending in the success text, the failure report
// or the fatal error. Without a fault, and with a bad byte, the image and
// the console's last lines must be exactly what the model says: the model
// reads window by window and writes byte by byte. Every search the build
// has (byte loop, vectors, AVX2) is checked against a byte loop on the
// image.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/maintainer.h"
#include "patch/find_pattern.h"
#include "run/patch_run.h"
#include "support/fake_file_system.h"
#include "support/fake_terminal.h"

namespace {

using telvaro::testing::FakeFileSystem;
using telvaro::testing::FakeTerminal;
using Bytes = std::vector<std::uint8_t>;
using Call = FakeFileSystem::Call;
using telvaro::FileFault;

constexpr std::int64_t kInputAt = 38000;  // the image position of the input's first image byte
constexpr std::int64_t kSectorSize = 2048;
constexpr std::int64_t kBootRecordFirst = 17 * kSectorSize + 1;  // 34817
constexpr std::int64_t kBootRecordLast = 18 * kSectorSize;       // 36864
constexpr std::int64_t kLargest = 2147483647;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "image_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void Check(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) Fail(what, detail);
}

Bytes Prefix() {
  Bytes bytes(static_cast<std::size_t>(kInputAt - 1), 0);
  const std::string volume("\x01" "CD001\x01", 7);
  const std::string terminator("\xff" "CD001\x01", 7);
  std::copy(volume.begin(), volume.end(), bytes.begin() + 16 * kSectorSize);
  std::copy(terminator.begin(), terminator.end(), bytes.begin() + 17 * kSectorSize);
  for (std::int64_t p = kBootRecordFirst + 7; p <= kBootRecordLast; ++p)
    bytes[static_cast<std::size_t>(p - 1)] = static_cast<std::uint8_t>(p * 13);
  return bytes;
}

struct Fault {
  Call call;
  FileFault error;  // kNone: a short write
  std::size_t short_count;
};

const Fault kFaults[] = {
    {Call::kRead, FileFault::kDeviceError, 0},    {Call::kSeek, FileFault::kOther, 0},  {Call::kWrite, FileFault::kDeviceError, 0},    {Call::kWrite, FileFault::kDiskFull, 0},
    {Call::kWrite, FileFault::kNone, 0},     {Call::kWrite, FileFault::kNone, 1},      {Call::kFlush, FileFault::kDeviceError, 0},    {Call::kFlush, FileFault::kDiskFull, 0},
    {Call::kClose, FileFault::kDeviceError, 0},   {Call::kClose, FileFault::kOther, 0},  {Call::kInfo, FileFault::kDeviceError, 0},     {Call::kOpen, FileFault::kAccessDenied, 0},
    {Call::kOpen, FileFault::kSharingViolation, 0},  {Call::kOpen, FileFault::kOther, 0},  {Call::kRead, FileFault::kNoDevice, 0},   {Call::kWrite, FileFault::kWriteProtected, 0},
};

std::uint8_t Fold(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }

// Every search the build has finds the first window of each pattern in the
// image's scanned part where a comparison byte by byte does.
void CheckEveryFindMethod(const Bytes& image) {
  static const std::string kPatterns[] = {"BOOTCAT", "OSBOOT", std::string("\xAA\x55\x55\xAA", 4)};
  const std::span<const std::uint8_t> data = std::span(image).subspan(std::min<std::size_t>(image.size(), 38911));
  for (const std::string& text : kPatterns) {
    const std::span<const std::uint8_t> pattern(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (bool fold : {false, true}) {
      std::size_t expected = telvaro::kNoMatch;
      for (std::size_t at = 0; at + pattern.size() <= data.size() && expected == telvaro::kNoMatch; ++at) {
        bool equal = true;
        for (std::size_t i = 0; i < pattern.size() && equal; ++i)
          equal = (fold ? Fold(data[at + i]) : data[at + i]) == pattern[i];
        if (equal) expected = at;
      }
      for (telvaro::FindMethod method : telvaro::AvailableFindMethods())
        Check(telvaro::FindPatternBy(method, data, pattern, fold) == expected, "a search differs from the byte loop",
              "method " + std::to_string(static_cast<int>(method)) + " pattern " + text);
    }
  }
}

// A byte of the image that cannot be read, or written (a bad stretch of
// the medium one byte long): a transfer that reaches it moves the bytes
// before it, then fails.
struct BadByte {
  std::int64_t unreadable = 0;  // position; 0: none
  // The byte that cannot be written, by its place in the run's writes: 0
  // to 11 the default entry's bytes, 12 to 2059 sector 17's; -1: none.
  std::int64_t unwritable = -1;
  bool full_medium = false;  // the write stores the bytes before it, no error (else a device error)
};

// The run as the model sees it: where it ends and what it leaves.
struct Model {
  int failed_stage = 0;  // 0: success
  int error_number = 0;
  std::int64_t scan_position = 0;
  std::int64_t catalog_position = 0;
  std::int64_t entry_position = 0;  // 0: no entry written
  int template_value = 0;
  std::string write_byte;
  Bytes entry;
  Bytes after;
};

enum class Scan { kFound, kEnd, kUnreadable };

// The first window from position + 1 on equal to the pattern, one window
// at a time; the window that reaches past the end or lies behind
// last_window stops it, and the first window that reaches the unreadable
// byte fails. position holds the window it stopped at.
Scan ScanWindows(const Bytes& image, const std::string& pattern, std::int64_t& position, bool fold,
                 std::int64_t last_window, std::int64_t unreadable) {
  const std::int64_t length = static_cast<std::int64_t>(image.size());
  const std::int64_t m = static_cast<std::int64_t>(pattern.size());
  for (;;) {
    ++position;
    if (position > last_window) return Scan::kEnd;
    if (unreadable >= position && unreadable < position + m && unreadable <= length) return Scan::kUnreadable;
    if (position - 1 + m > length) return Scan::kEnd;
    bool equal = true;
    for (std::int64_t i = 0; i < m && equal; ++i) {
      std::uint8_t c = image[static_cast<std::size_t>(position - 1 + i)];
      equal = (fold ? Fold(c) : c) == static_cast<std::uint8_t>(pattern[static_cast<std::size_t>(i)]);
    }
    if (equal) return Scan::kFound;
  }
}

Bytes At(const Bytes& image, std::int64_t position, std::size_t count) {
  auto from = image.begin() + static_cast<std::ptrdiff_t>(position - 1);
  return Bytes(from, from + static_cast<std::ptrdiff_t>(count));
}

// A scan's end: found, or the run fails at the stage (error 57 for the
// unreadable byte, 0 at the end).
bool Scanned(Scan scan, int stage, Model& model) {
  if (scan == Scan::kFound) return true;
  model.failed_stage = stage;
  model.error_number = scan == Scan::kUnreadable ? 57 : 0;
  return false;
}

// Whether the record's extent, 4 bytes at position, reads; the run fails
// at the stage when not.
bool ExtentReads(std::int64_t position, std::int64_t unreadable, int stage, Model& model) {
  if (unreadable < position || unreadable > position + 3) return true;
  model.failed_stage = stage;
  model.error_number = 57;
  return false;
}

Model RunModel(const Bytes& image, int media_type, const BadByte& bad) {
  Model model;
  model.after = image;
  const std::int64_t length = static_cast<std::int64_t>(image.size());
  if (length < 36862) {
    model.failed_stage = 3;
    return model;
  }
  model.scan_position = 38911;
  if (!Scanned(ScanWindows(image, "BOOTCAT", model.scan_position, true, kLargest, bad.unreadable), 4, model) ||
      !ExtentReads(model.scan_position - 31, bad.unreadable, 4, model))
    return model;
  const Bytes catalog_extent = At(image, model.scan_position - 31, 4);
  if (!Scanned(ScanWindows(image, "OSBOOT", model.scan_position, true, kLargest, bad.unreadable), 5, model) ||
      !ExtentReads(model.scan_position - 31, bad.unreadable, 5, model))
    return model;
  const Bytes image_extent = At(image, model.scan_position - 31, 4);

  const std::uint32_t sector = catalog_extent[0] | catalog_extent[1] << 8 | catalog_extent[2] << 16 |
                               static_cast<std::uint32_t>(catalog_extent[3]) << 24;
  model.catalog_position = static_cast<std::int32_t>(sector);
  if (std::int64_t{sector} * kSectorSize > kLargest) {
    model.failed_stage = 6;
    model.error_number = 6;
    return model;
  }
  if (sector == 0) {
    model.failed_stage = 6;
    model.error_number = 63;
    model.catalog_position = 0;
    return model;
  }
  const std::int64_t first_window = std::int64_t{sector} * kSectorSize;
  model.catalog_position = first_window - 1;
  if (!Scanned(ScanWindows(image, std::string("\xAA\x55\x55\xAA", 4), model.catalog_position, false,
                           first_window + kSectorSize - 3, bad.unreadable),
               6, model))
    return model;

  // The bytes the run writes, in order: the default entry, then sector 17.
  model.entry_position = model.catalog_position + 4;
  model.entry = {0x88, static_cast<std::uint8_t>(media_type), 0, 0, 0, 0, 1, 0};
  model.entry.insert(model.entry.end(), image_extent.begin(), image_extent.end());
  Bytes sector17{0, 'C', 'D', '0', '0', '1', 1};
  for (char c : std::string("EL TORITO SPECIFICATION")) sector17.push_back(static_cast<std::uint8_t>(c));
  sector17.resize(71, 0);
  sector17.insert(sector17.end(), catalog_extent.begin(), catalog_extent.end());
  sector17.resize(kSectorSize, 0);
  const std::int64_t writes = 12 + kSectorSize;
  const std::int64_t stored = bad.unwritable >= 0 ? bad.unwritable : writes;
  for (std::int64_t i = 0; i < stored; ++i) {
    const std::int64_t position = i < 12 ? model.entry_position + i : kBootRecordFirst + i - 12;
    const std::size_t at = static_cast<std::size_t>(position - 1);
    if (model.after.size() <= at) model.after.resize(at + 1);
    model.after[at] = i < 12 ? model.entry[static_cast<std::size_t>(i)] : sector17[static_cast<std::size_t>(i - 12)];
  }
  if (stored == writes) return model;

  // A write failed: the report's values are those of the byte that failed.
  model.error_number = bad.full_medium ? 61 : 57;
  const std::int64_t offset = stored - 12;  // in sector 17
  if (offset < 0) {
    model.failed_stage = 7;
  } else if (offset < 75) {
    model.failed_stage = 8;
    model.scan_position = offset < 71 ? offset + 1 : 72;
    model.template_value = sector17[static_cast<std::size_t>(std::min<std::int64_t>(offset, 70))];
    model.write_byte = std::string(1, static_cast<char>(model.template_value));
  } else {
    model.failed_stage = 9;
    model.scan_position = kBootRecordFirst + offset;
    model.write_byte = std::string(1, '\0');
  }
  return model;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const std::string& SuccessText() {
  static const std::string text = std::string(
                                      "Patched Sector 17\r\nISO Patch Successful\r\n\r\n"
                                      "Thank you for using this program. If you found it useful, a small donation\r\n"
                                      "would be appreciated. Contact ") +
                                  telvaro::kMaintainerContact + " for details.\r\n\r\n";
  return text;
}

const std::string& Advice() {
  static const std::string text =
      "\r\nAn error has occurred. This probably means you did not create the ISO\r\n"
      "file correctly. If you are SURE it is correct, please E-Mail " +
      std::string(telvaro::kMaintainerGivenName) + "\r\n" + telvaro::kMaintainerFamilyName + " at " +
      telvaro::kMaintainerContact +
      ". Include in your message the following\r\n"
      "information as well as any relevant information about your hardware/software.\r\n";
  return text;
}

// A whole number as the console prints it: a sign position, the digits, a
// blank (the short real format prints numbers below 10,000,000 so as well).
std::string Number(std::int64_t value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

// The console's last lines for a run that fails in stages 4 to 9. The
// byte WriteByte holds is printed as it is, a zero byte not at all.
std::string ReportEnding(const Model& model, int media_type) {
  static const char* const kStageLines[] = {"**Could not find BOOTCAT.BIN", "**Could not find OSBOOT.IMG",
                                            "**Could not find boot catalog", "**Error patching boot catalog",
                                            "**Error patching boot record", "**Error patching Sector 17"};
  const std::string write_byte = model.write_byte == std::string(1, '\0') ? "" : model.write_byte;
  // The short real format of a position above 9,999,999 has an exponent;
  // the scan positions here stay far below, the catalog position is a long
  // integer.
  return std::string(kStageLines[model.failed_stage - 4]) + "\r\n" + Advice() + "Error Code: " +
         Number(model.failed_stage) + "\r\nData: " + Number(media_type) + " " + Number(model.scan_position) + " " +
         Number(model.catalog_position) + " " + Number(model.failed_stage >= 7 ? model.entry_position : 0) + " " +
         Number(model.template_value) + " " + write_byte + " " + Number(model.error_number) + "\r\n";
}

// A failure report ends with its Data line, a fatal error with the text
// of an error and "module TELVARO  at address XXXX:XXXX".
bool EndsInFailureReport(const std::string& output) {
  std::size_t advice = output.rfind(Advice());
  if (advice == std::string::npos) return false;
  std::size_t data = output.find("Error Code: ", advice);
  if (data == std::string::npos) return false;
  std::size_t line = output.find("\r\nData: ", data);
  return line != std::string::npos && EndsWith(output, "\r\n") && output.find("\r\n", line + 2) == output.size() - 2;
}

bool EndsInFatalError(const std::string& output) {
  static const std::string kWhere = " in line 100 of module TELVARO  at address ";
  std::size_t at = output.rfind(kWhere);
  return at != std::string::npos && output.size() == at + kWhere.size() + 9 + 2 && EndsWith(output, "\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int media_type = 1 + data[0] % 4;
  std::optional<Fault> fault;
  if (data[1] < std::size(kFaults)) fault = kFaults[data[1]];
  const int skip = fault && fault->call == Call::kWrite && data[2] >= 128 ? (data[2] - 128) * 16 : data[2];
  // Fault bytes past the table: a bad byte, placed by bytes 2 and 3 (byte
  // 3 is also the image's byte at 38000, which no scan reads).
  BadByte bad;
  const std::int64_t place = size >= 4 ? data[2] | data[3] << 8 : data[2];
  const std::size_t bad_kind = data[1] - std::size(kFaults);
  if (bad_kind == 0) bad.unreadable = 1 + place;
  if (bad_kind == 1 || bad_kind == 2) {
    bad.unwritable = place % (12 + kSectorSize);
    bad.full_medium = bad_kind == 2;
  }

  static const Bytes prefix = Prefix();
  Bytes image = prefix;
  image.insert(image.end(), data + 3, data + size);
  const Model model = RunModel(image, media_type, bad);
  CheckEveryFindMethod(image);

  FakeFileSystem files;
  FakeFileSystem::File& added = files.AddFile("image.iso", image);
  if (bad.unreadable > 0) added.unreadable.push_back({bad.unreadable - 1, 1, FileFault::kDeviceError, 1});
  if (bad.unwritable >= 0 && model.entry_position > 0) {
    const std::int64_t position = bad.unwritable < 12 ? model.entry_position + bad.unwritable
                                                      : kBootRecordFirst + bad.unwritable - 12;
    added.unwritable.push_back({position - 1, 1, bad.full_medium ? FileFault::kNone : FileFault::kDeviceError, 1});
  }
  if (fault) {
    if (fault->call == Call::kWrite && fault->error == FileFault::kNone) {
      files.ShortWrite(fault->short_count, skip);
    } else {
      files.Fail(fault->call, fault->error, skip);
    }
  }
  FakeTerminal terminal;
  terminal.redirected_input = std::string(1, static_cast<char>('0' + media_type));
  const telvaro::RunEnd end = telvaro::RunPatch({"image.iso"}, terminal, files);
  Check(files.open_handles() == 0, "the image was left open");

  // Writes: inside sector 17, or (a part of) the default entry where the
  // model puts it.
  const FakeFileSystem::File* file = files.Find("image.iso");
  Check(file != nullptr, "the image is gone");
  for (const auto& write : files.writes()) {
    const std::int64_t first = write.offset + 1;
    const std::int64_t last = write.offset + static_cast<std::int64_t>(write.bytes.size());
    const bool in_sector17 = first >= kBootRecordFirst && last <= kBootRecordLast;
    const bool is_entry = model.entry_position != 0 && first == model.entry_position &&
                          write.bytes.size() <= 12 &&
                          std::equal(write.bytes.begin(), write.bytes.end(), model.entry.begin());
    Check(in_sector17 || is_entry, "a write outside sector 17 and the default entry",
          "offset " + std::to_string(write.offset) + " size " + std::to_string(write.bytes.size()));
  }
  const std::int64_t length = static_cast<std::int64_t>(image.size());
  const std::int64_t length_after = static_cast<std::int64_t>(file->data.size());
  // Longer only by the entry's bytes behind the old end, when the pattern
  // sits in the image's last bytes.
  Check(length_after == length ||
            (model.entry_position + 11 > length && length_after <= model.entry_position + 11),
        "the image changed length", std::to_string(length) + " -> " + std::to_string(length_after));

  const std::string& output = terminal.output;
  const bool success = EndsWith(output, SuccessText());
  const bool fatal = EndsInFatalError(output);
  Check(success || EndsInFailureReport(output) || fatal,
        "the console ends in neither the success text nor a report", output);
  Check(end == (success ? telvaro::RunEnd::kSuccess : fatal ? telvaro::RunEnd::kFatal : telvaro::RunEnd::kReport),
        "the run tells another end than its console shows", output);

  if (!fault) {  // none, or a bad byte the model knows
    Check(file->data == model.after, "the image differs from the model's");
    if (model.failed_stage == 0) {
      Check(success, "no success text", output);
    } else {
      Check(EndsWith(output, ReportEnding(model, media_type)), "not the report the model gives",
            output + "\n--- expected ending ---\n" + ReportEnding(model, media_type));
    }
  }
  return 0;
}
