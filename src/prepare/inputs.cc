#include "prepare/inputs.h"

#include <optional>

#include "prepare/boot_image.h"
#include "prepare/efi_fat.h"
#include "prepare/file_copy.h"
#include "prepare/pe_header.h"
#include "prepare/refusal.h"

namespace telvaro::prepare {

namespace {

// A regular file that can be read: its facts and its first bytes.
FileInfo RegularFile(WorkFileSystem& files, const std::string& path, const std::string& what, std::size_t front,
                     std::vector<std::uint8_t>& bytes) {
  const FileInfo info = files.PathInfo(path);
  if (info.fault != FileFault::kNone || !info.is_regular) Refuse(what + " '" + path + "' is not a regular file");
  std::optional<std::vector<std::uint8_t>> read = ReadFront(files, path, front);
  if (!read) Refuse(what + " '" + path + "' is not readable");
  bytes = std::move(*read);
  return info;
}

// The bytes a PE check reads: the file's first bytes and those at its
// e_lfanew.
pe::PeHeader ReadPeHeader(FileSystem& files, const std::string& path, std::uint64_t size,
                          const std::vector<std::uint8_t>& front) {
  std::optional<std::uint32_t> at = pe::SignatureOffset(front, size);
  std::vector<std::uint8_t> headers;
  if (at && *at < size) {
    OpenResult opened = files.Open(path, FileAccess::kReadOnly);
    headers.resize(pe::kHeadersSize);
    TransferResult read{};
    if (opened.file.is_open() && files.Seek(opened.file, *at) == FileFault::kNone)
      read = files.Read(opened.file, headers.data(), headers.size());
    headers.resize(read.count);
  }
  return pe::ParsePeHeader(front, headers, size);
}

constexpr const char* kEfiExpected =
    "a FAT image that holds /EFI/BOOT/BOOTX64.EFI or an x86-64 UEFI application (a PE32+ file of subsystem 10, "
    "EFI application)";

}  // namespace

BootImage ExamineBootImage(WorkFileSystem& files, const std::string& path) {
  BootImage boot;
  std::vector<std::uint8_t> front;
  boot.info = RegularFile(files, path, "boot image", kMasterBootRecordSize, front);
  const BootImageMedia media = DecideBootImageMedia(static_cast<std::uint64_t>(boot.info.size), front);
  if (std::string why = BootImageRefusal(media, path); !why.empty()) Refuse(why);
  boot.media_type = MediaKey(media.media);
  boot.media_name = std::string(MediaName(media.media));
  boot.warnings = BootImageWarnings(media, path);
  return boot;
}

EfiInput ExamineEfiInput(WorkFileSystem& files, Programs& programs, const std::string& path) {
  EfiInput efi;
  std::vector<std::uint8_t> front;
  efi.info = RegularFile(files, path, "EFI image", 512, front);
  const std::uint64_t size = static_cast<std::uint64_t>(efi.info.size);
  if (pe::BeginsWithMz(front)) {
    efi.is_application = true;
    const std::string why = pe::NotAnEfiApplication(ReadPeHeader(files, path, size, front));
    if (!why.empty()) Refuse("'" + path + "' is " + why + "; --efi takes " + kEfiExpected);
    if (!programs.Find("mformat") || !programs.Find("mmd") || !programs.Find("mcopy"))
      Refuse("putting the UEFI application '" + path +
             "' into a FAT image needs mtools (Debian: apt-get install mtools)");
    return efi;
  }
  const FatCheck fat = CheckUefiFatImage(files, path, size);
  if (!fat.found) {
    if (fat.why.empty())
      Refuse("'" + path +
             "' is neither a FAT image holding /EFI/BOOT/BOOTX64.EFI nor a UEFI application; --efi takes " +
             kEfiExpected);
    Refuse("'" + path + "' is a FAT image, but " + fat.why + "; --efi takes " + kEfiExpected);
  }
  if (!fat.application_problem.empty())
    efi.warnings.push_back(
        "/EFI/BOOT/BOOTX64.EFI in '" + path + "' is " + fat.application_problem + "; it will not start on a UEFI PC");
  return efi;
}

}  // namespace telvaro::prepare
