// SPDX-License-Identifier: MIT
#include "prepare/efi_fat.h"

#include <array>
#include <string_view>

#include "formats/fat_volume.h"
#include "prepare/word_list.h"

namespace telvaro::prepare {

namespace {

// Why the boot file found is no application for its machine: its first
// bytes, then those at e_lfanew.
std::string BootFileProblem(const fat::BootSector& volume, const fat::ImageReader& read, const fat::Lookup& file,
                            std::uint16_t machine) {
  // An offset comes back only if the front bytes and the file's size allow one. Without it headers
  // stays empty, and ParsePeHeader judges the file from the front bytes and its size alone.
  const fat::FileBytes front = fat::ReadFileBytes(volume, read, file, 0, pe::kMzHeaderSize);
  if (!front.problem.empty()) return "unreadable (" + front.problem + ")";
  std::vector<std::uint8_t> headers;
  if (std::optional<std::uint32_t> at = pe::SignatureOffset(front.bytes, file.entry.size))
    headers = fat::ReadFileBytes(volume, read, file, *at, pe::kHeadersSize).bytes;
  return pe::NotAnEfiApplication(pe::ParsePeHeader(front.bytes, headers, file.entry.size), machine);
}

// A boot file is read whole for shim's facts up to this size; shim is about
// 1 MiB.
constexpr std::uint64_t kShimReadLimit = 64 << 20;

}  // namespace

// Two results have no boot file and an empty why: a file that cannot be opened and an image with
// no FAT boot sector. A caller must tell these apart from a FAT image without boot files, which
// has a why.
FatCheck CheckUefiFatImage(FileSystem& files, const std::string& path, std::uint64_t offset, std::uint64_t size) {
  FatCheck check;
  OpenResult opened = files.Open(path, FileAccess::kReadOnly);
  if (!opened.file.is_open()) return check;
  // Positions count from the start of the image, not of the file. With offset 2048 and size 4096,
  // a read of 512 bytes at 3584 ends exactly at the size and is taken from file byte 5632; at 3585
  // it is refused. A short read counts as a failure, so a true result means that the buffer is
  // full.
  const fat::ImageReader read = [&](std::uint64_t at, std::span<std::uint8_t> into) {
    if (at + into.size() > size || files.Seek(opened.file, static_cast<std::int64_t>(offset + at)) != FileFault::kNone)
      return false;
    TransferResult got = files.Read(opened.file, into.data(), into.size());
    return got.fault == FileFault::kNone && got.count == into.size();
  };
  const fat::BootSector volume = fat::ReadBootSector(read);
  if (!volume.problem.empty()) return check;  // no FAT image at all: the caller says what --efi takes
  static constexpr std::array<std::string_view, 2> kFolder{"EFI", "BOOT"};
  // Looked up on its own first, so that a missing folder gives its own reason instead of a list of
  // absent boot files.
  if (const fat::Lookup folder = fat::FindPath(volume, read, kFolder); !folder.found) {
    check.why = folder.problem;
    return check;
  }
  std::string names;
  for (const pe::EfiMachine& machine : pe::kEfiMachines) {
    const std::array<std::string_view, 3> path_parts{"EFI", "BOOT", machine.boot_file};
    const fat::Lookup file = fat::FindFile(volume, read, path_parts);
    names += std::string(names.empty() ? "" : ", ") + std::string(machine.boot_file);
    if (file.found) {
      // A boot file with a problem is recorded as well, so found() says only that one is present.
      // Whether it would start is in its problem field.
      FatBootFile boot{machine, BootFileProblem(volume, read, file, machine.machine), {}, false};
      // A file above the limit, 67108864 bytes, keeps the default shim facts and is never read
      // whole.
      if (boot.problem.empty() && file.entry.size <= kShimReadLimit) {
        boot.shim = pe::ReadShimFacts(fat::ReadFileBytes(volume, read, file, 0, file.entry.size).bytes);
        const std::array<std::string_view, 3> second{"EFI", "BOOT", boot.shim.second_stage};
        boot.second_stage_found = !boot.shim.second_stage.empty() && fat::FindFile(volume, read, second).found;
      }
      check.boot_files.push_back(std::move(boot));
    } else if (check.why.empty() && !file.problem.starts_with("there is no ")) {
      check.why = file.problem;  // a boot file that is a folder, or a broken directory
    }
  }
  // One boot file found outweighs a failure met while looking for another machine's.
  if (check.found()) {
    check.why.clear();
  } else if (check.why.empty()) {
    check.why = "/EFI/BOOT holds none of " + names;
  }
  return check;
}

std::string MachineList(const std::vector<pe::EfiMachine>& machines) {
  std::vector<std::string> names;
  for (const pe::EfiMachine& machine : machines) names.emplace_back(machine.name);
  return ListInWords(names);
}

}  // namespace telvaro::prepare
