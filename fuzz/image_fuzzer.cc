// SPDX-License-Identifier: MIT
// libFuzzer target: whole runs (stages 1 to 10) over the fake file system
// and terminal on images built from the input, checked against the
// reference model, which scans the image one window at a time and writes it
// one byte at a time (tests/support/reference_model.h).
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

#include "core/iso9660.h"
#include "patch/find_pattern.h"
#include "run/patch_run.h"
#include "support/console_text.h"
#include "support/fake_file_system.h"
#include "support/fake_terminal.h"
#include "support/reference_model.h"

namespace {

using telvaro::testing::BadMedium;
using telvaro::testing::FakeFileSystem;
using telvaro::testing::FakeTerminal;
using telvaro::testing::ModelRun;
using Bytes = std::vector<std::uint8_t>;
using Call = FakeFileSystem::Call;
using telvaro::FileFault;

constexpr std::int64_t kInputAt = 38000;  // the image position of the input's first image byte
using telvaro::iso9660::kSectorSize;
constexpr std::int64_t kBootRecordFirst = telvaro::iso9660::kSector17First;
constexpr std::int64_t kBootRecordLast = telvaro::iso9660::kSector17Last;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "image_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void Check(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) Fail(what, detail);
}

Bytes Prefix() {
  Bytes bytes(static_cast<std::size_t>(kInputAt - 1), 0);
  const std::string volume(
      "\x01"
      "CD001\x01",
      7);
  const std::string terminator(
      "\xff"
      "CD001\x01",
      7);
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
    {Call::kRead, FileFault::kDeviceError, 0},
    {Call::kSeek, FileFault::kOther, 0},
    {Call::kWrite, FileFault::kDeviceError, 0},
    {Call::kWrite, FileFault::kDiskFull, 0},
    {Call::kWrite, FileFault::kNone, 0},
    {Call::kWrite, FileFault::kNone, 1},
    {Call::kFlush, FileFault::kDeviceError, 0},
    {Call::kFlush, FileFault::kDiskFull, 0},
    {Call::kClose, FileFault::kDeviceError, 0},
    {Call::kClose, FileFault::kOther, 0},
    {Call::kInfo, FileFault::kDeviceError, 0},
    {Call::kOpen, FileFault::kAccessDenied, 0},
    {Call::kOpen, FileFault::kSharingViolation, 0},
    {Call::kOpen, FileFault::kOther, 0},
    {Call::kRead, FileFault::kNoDevice, 0},
    {Call::kWrite, FileFault::kWriteProtected, 0},
};

// Every search the build has finds the first window of each pattern in the
// image's scanned part where the byte loop does.
void CheckEveryFindMethod(const Bytes& image) {
  static const std::string kPatterns[] = {"BOOTCAT", "OSBOOT", std::string("\xAA\x55\x55\xAA", 4)};
  const std::span<const std::uint8_t> data = std::span(image).subspan(std::min<std::size_t>(image.size(), 38911));
  for (const std::string& text : kPatterns) {
    const std::span<const std::uint8_t> pattern(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (bool fold : {false, true}) {
      const std::size_t expected = telvaro::testing::FindByByteLoop(data, pattern, fold);
      for (telvaro::FindMethod method : telvaro::AvailableFindMethods())
        Check(telvaro::FindPatternBy(method, data, pattern, fold) == expected, "a search differs from the byte loop",
              "method " + std::to_string(static_cast<int>(method)) + " pattern " + text);
    }
  }
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A failure report ends with its Data line, a fatal error with the text
// of an error and "module TELVARO  at address XXXX:XXXX".
bool EndsInFailureReport(const std::string& output) {
  static const std::string kAdvice = telvaro::testing::ExpectedReport("", "", "");
  // The report's fixed lines, from the empty line to the advice's end.
  static const std::string kFixed = kAdvice.substr(0, kAdvice.size() - 4);
  std::size_t advice = output.rfind(kFixed);
  if (advice == std::string::npos) return false;
  std::size_t data = output.find("Error Code: ", advice);
  if (data == std::string::npos) return false;
  std::size_t line = output.find("\r\nData: ", data);
  return line != std::string::npos && EndsWith(output, "\r\n") && output.find("\r\n", line + 2) == output.size() - 2;
}

bool EndsInFatalError(const std::string& output) {
  static const std::string kWhere = telvaro::testing::FatalLineUpToAddress("");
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
  static const Bytes prefix = Prefix();
  Bytes image = prefix;
  image.insert(image.end(), data + 3, data + size);
  CheckEveryFindMethod(image);

  // Fault bytes past the table: a bad byte, placed by bytes 2 and 3 (byte
  // 3 is also the image's byte at 38000, which no scan reads). A byte that
  // cannot be written is placed by its place in the run's writes: 0 to 11
  // the default entry's bytes, 12 to 2059 sector 17's.
  BadMedium bad;
  const std::int64_t place = size >= 4 ? data[2] | data[3] << 8 : data[2];
  const std::size_t bad_kind = data[1] - std::size(kFaults);
  if (bad_kind == 0) bad.unreadable = 1 + place;
  if (bad_kind == 1 || bad_kind == 2) {
    const std::int64_t write = place % (12 + kSectorSize);
    const std::int64_t entry_position = telvaro::testing::RunByteByByte(image, media_type).entry_position;
    bad.unwritable = write >= 12 ? kBootRecordFirst + write - 12 : entry_position > 0 ? entry_position + write : 0;
    bad.full_medium = bad_kind == 2;
  }
  const ModelRun model = telvaro::testing::RunByteByByte(image, media_type, bad);

  FakeFileSystem files;
  FakeFileSystem::File& added = files.AddFile("image.iso", image);
  if (bad.unreadable > 0) added.unreadable.push_back({bad.unreadable - 1, 1, FileFault::kDeviceError, 1});
  if (bad.unwritable > 0)
    added.unwritable.push_back(
        {bad.unwritable - 1, 1, bad.full_medium ? FileFault::kNone : FileFault::kDeviceError, 1});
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
  Bytes entry;  // the default entry's bytes the model writes
  for (const auto& [position, value] : model.writes)
    if (position >= model.entry_position && position < model.entry_position + 12 && entry.size() < 12)
      entry.push_back(value);
  for (const auto& write : files.writes()) {
    const std::int64_t first = write.offset + 1;
    const std::int64_t last = write.offset + static_cast<std::int64_t>(write.bytes.size());
    const bool in_sector17 = first >= kBootRecordFirst && last <= kBootRecordLast;
    const bool is_entry =
        model.entry_position != 0 && first == model.entry_position && write.bytes.size() <= entry.size() &&
        std::equal(write.bytes.begin(), write.bytes.end(), entry.begin());
    Check(in_sector17 || is_entry, "a write outside sector 17 and the default entry",
          "offset " + std::to_string(write.offset) + " size " + std::to_string(write.bytes.size()));
  }
  const std::int64_t length = static_cast<std::int64_t>(image.size());
  const std::int64_t length_after = static_cast<std::int64_t>(file->data.size());
  // Longer only by the entry's bytes behind the old end, when the pattern
  // sits in the image's last bytes.
  Check(length_after == length || (model.entry_position + 11 > length && length_after <= model.entry_position + 11),
        "the image changed length", std::to_string(length) + " -> " + std::to_string(length_after));

  const std::string& output = terminal.output;
  const bool success = EndsWith(output, telvaro::testing::ExpectedEnding(ModelRun{}, media_type));
  const bool fatal = EndsInFatalError(output);
  Check(success || EndsInFailureReport(output) || fatal, "the console ends in neither the success text nor a report",
        output);
  Check(end == (success ? telvaro::RunEnd::kSuccess
                : fatal ? telvaro::RunEnd::kFatal
                        : telvaro::RunEnd::kReport),
        "the run tells another end than its console shows", output);

  if (!fault) {  // none, or a bad byte the model knows
    Check(file->data == model.after, "the image differs from the model's");
    const std::string ending = telvaro::testing::ExpectedEnding(model, media_type);
    Check(EndsWith(output, ending), "not the ending the model gives", output + "\n--- expected ending ---\n" + ending);
  }
  return 0;
}
