// SPDX-License-Identifier: MIT
#include "prepare/uefi_image.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "prepare/refusal.h"

namespace telvaro::prepare {

// Makes a FAT image by running mformat, mmd and mcopy on a file of zeros whose length is worked
// out beforehand from what goes into it. UefiImageSectors caps that length, so content that is too
// large shows only when an mcopy fails. The steps build on each other: the file must exist before
// it is formatted, and the folders before files are copied into them. A failed step ends in Refuse
// and leaves the unfinished image in the work folder.
std::int64_t UefiImageSectors(const std::vector<std::int64_t>& sizes) {
  std::int64_t bytes = 262144;
  // Each size is rounded up to 4 KiB, with a 64th on top. One file of 1000000 bytes counts 1003520
  // + 15625; with the fixed 262144 that is 1281289 bytes, or 2502 sectors.
  for (const std::int64_t size : sizes) bytes += (size + 4095) / 4096 * 4096 + size / 64;
  return std::min<std::int64_t>(bytes / 512, 65535);
}

void MakeUefiImage(WorkFileSystem& files, Programs& programs, const std::string& work,
                   const std::vector<std::string>& folders, const std::vector<UefiApplication>& applications,
                   const std::string& image, const std::string& messages, std::optional<std::uint32_t> serial,
                   const std::vector<std::string>& removed) {
  const std::string shown = applications.size() == 1 ? "'" + applications[0].shown + "'" : "the UEFI applications";
  std::optional<std::string> mformat = programs.Find("mformat"), mmd = programs.Find("mmd"),
                             mcopy = programs.Find("mcopy");
  if (!mformat || !mmd || !mcopy)
    Refuse("putting " + shown + " into a FAT image needs mtools (Debian: apt-get install mtools)");
  // An empty file of the image's length: its last byte written.
  std::vector<std::int64_t> sizes;
  for (const UefiApplication& application : applications) sizes.push_back(application.size);
  // A folder takes a cluster of its own, at most 4 KiB, as a small file does.
  std::vector<std::int64_t> room = sizes;
  // The fixed part of the estimate has room for two folders; each further one counts as a file of
  // 1 byte, which rounds up to 4096. The test keeps the unsigned subtraction from wrapping when
  // there are fewer than two.
  room.insert(room.end(), folders.size() > 2 ? folders.size() - 2 : 0, 1);
  const std::int64_t length = UefiImageSectors(room) * 512;
  // The full path is for our own file calls; the tools run inside `work` and get the bare name.
  const std::string image_path = work + "/" + image;
  bool made = files.Create(image_path) == FileFault::kNone;
  if (made) {
    OpenResult opened = files.Open(image_path, FileAccess::kWriteOnly);
    const std::uint8_t zero = 0;
    // For 2502 sectors the byte goes to offset 1281023, and what lies before it reads as zeros.
    // Close counts as a step of its own, since a write error may show only there.
    made = opened.file.is_open() && files.Seek(opened.file, length - 1) == FileFault::kNone &&
           files.Write(opened.file, &zero, 1).count == 1 && opened.file.Close() == FileFault::kNone;
  }
  if (!made) Refuse("cannot make the FAT image for " + shown + " in the work folder");
  // mtools takes the image as it is, whatever its geometry.
  const ProgramEnvironment skip_check{{{"MTOOLS_SKIP_CHECK", "1"}}, removed};
  const std::string said = work + "/" + messages;
  std::vector<std::string> format{*mformat, "-i", image, "-v", "EFIBOOT"};
  if (serial) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex(8, '0');
    // Fills from the right, lowest four bits last, and keeps leading zeros: 1A2Bh becomes
    // 00001A2B.
    for (int i = 0; i < 8; ++i) hex[7 - i] = kDigits[(*serial >> (4 * i)) & 0xF];
    format.insert(format.end(), {"-N", hex});
  }
  format.push_back("::");
  std::vector<std::string> mkdirs{*mmd, "-i", image};
  // The order of `folders` is kept, so a parent has to stand before its children.
  for (const std::string& folder : folders) mkdirs.push_back("::/" + folder);
  for (const std::vector<std::string>& step : {format, mkdirs})
    if (!programs.Run(step, said, skip_check, work).Succeeded())
      Refuse("mtools could not make a FAT image for " + shown + " (" + step[0] + " failed)");
  const bool one = applications.size() == 1;
  // The 64-bit start value makes the whole sum 64-bit; a plain 0 would add up in int.
  const std::string total = std::to_string(std::accumulate(sizes.begin(), sizes.end(), std::int64_t{0}));
  for (const UefiApplication& application : applications) {
    // The target's folder must be among `folders`, also for the default EFI/BOOT.
    const std::string target = application.esp_path.empty() ? "EFI/BOOT/" + application.name : application.esp_path;
    const std::vector<std::string> copy{*mcopy, "-i", image, application.name, "::/" + target};
    if (!programs.Run(copy, said, skip_check, work).Succeeded())
      Refuse((one ? "the UEFI application " + shown + " (" + total + " bytes) does"
                  : "the UEFI applications (" + total + " bytes together) do") +
             " not fit into a FAT image of 65535 512-byte sectors (33553920 bytes), the most the boot catalog's sector "
             "count can describe: make " +
             (one ? "it" : "them") + " smaller");
  }
}

}  // namespace telvaro::prepare
