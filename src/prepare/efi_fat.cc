#include "prepare/efi_fat.h"

#include <array>
#include <string_view>

#include "prepare/fat_volume.h"
#include "prepare/pe_header.h"

namespace telvaro::prepare {

FatCheck CheckUefiFatImage(FileSystem& files, const std::string& path, std::uint64_t size) {
  FatCheck check;
  OpenResult opened = files.Open(path, FileAccess::kReadOnly);
  if (!opened.file.is_open()) return check;
  const fat::ImageReader read = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset + into.size() > size || files.Seek(opened.file, static_cast<std::int64_t>(offset)) != FileFault::kNone)
      return false;
    TransferResult got = files.Read(opened.file, into.data(), into.size());
    return got.fault == FileFault::kNone && got.count == into.size();
  };
  const fat::BootSector volume = fat::ReadBootSector(read);
  if (!volume.problem.empty()) return check;  // no FAT image at all: the caller says what --efi takes
  static constexpr std::array<std::string_view, 3> kPath{"EFI", "BOOT", "BOOTX64.EFI"};
  const fat::Lookup file = fat::FindFile(volume, read, kPath);
  if (!file.found) {
    check.why = file.problem;
    return check;
  }
  check.found = true;
  // The application's headers: its first bytes, then those at e_lfanew.
  const fat::FileBytes front = fat::ReadFileBytes(volume, read, file, 0, pe::kMzHeaderSize);
  if (!front.problem.empty()) {
    check.application_problem = "unreadable (" + front.problem + ")";
    return check;
  }
  std::vector<std::uint8_t> headers;
  if (std::optional<std::uint32_t> at = pe::SignatureOffset(front.bytes, file.entry.size))
    headers = fat::ReadFileBytes(volume, read, file, *at, pe::kHeadersSize).bytes;
  check.application_problem = pe::NotAnEfiApplication(pe::ParsePeHeader(front.bytes, headers, file.entry.size));
  return check;
}

}  // namespace telvaro::prepare
