// SPDX-License-Identifier: MIT
#include "prepare/inputs.h"

#include <algorithm>
#include <optional>

#include "prepare/boot_image.h"
#include "prepare/efi_fat.h"
#include "prepare/file_copy.h"
#include "formats/master_boot_record.h"
#include "formats/pe_header.h"
#include "prepare/refusal.h"
#include "prepare/word_list.h"

namespace telvaro::prepare {

namespace {

// A regular file that can be read: its facts and its first bytes.
FileInfo RegularFile(WorkFileSystem& files, const std::string& path, const std::string& what, std::size_t front,
                     std::vector<std::uint8_t>& bytes) {
  const FileInfo info = files.PathInfo(path);
  // One test covers a path that does not exist, a folder and a special file. `what` names the
  // input's role in the message, such as "boot image" or "EFI image".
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
  // The offset is taken from the file itself and may point behind its end; then nothing is read,
  // and the parser gets an empty header to judge.
  if (at && *at < size) {
    OpenResult opened = files.Open(path, FileAccess::kReadOnly);
    headers.resize(pe::kHeadersSize);
    // Starts with a count of 0, so that a failed open or seek shrinks `headers` to nothing instead
    // of leaving zeros that look like bytes read.
    TransferResult read{};
    if (opened.file.is_open() && files.Seek(opened.file, *at) == FileFault::kNone)
      read = files.Read(opened.file, headers.data(), headers.size());
    // Near the end of the file fewer bytes than asked for may come; the parser must see only those
    // that did.
    headers.resize(read.count);
  }
  return pe::ParsePeHeader(front, headers, size);
}

constexpr const char* kEfiExpected =
    "a FAT image that holds /EFI/BOOT/BOOTX64.EFI, BOOTAA64.EFI, BOOTIA32.EFI or BOOTRISCV64.EFI, or UEFI "
    "applications (PE files of subsystem 10: PE32+ for x86-64, ARM64 or RISC-V 64, PE32 for IA-32)";

// One file of --efi: a UEFI application (by its MZ header), for its one
// machine, or a FAT image, for the machines of its boot files.
struct EfiExamined {
  EfiFile file;
  bool is_application = false;
  std::vector<pe::EfiMachine> machines;
};

EfiExamined ExamineEfiFile(WorkFileSystem& files, const std::string& path, std::vector<std::string>& warnings) {
  EfiExamined examined;
  std::vector<std::uint8_t> front;
  examined.file.path = path;
  examined.file.info = RegularFile(files, path, "EFI image", 512, front);
  const std::uint64_t size = static_cast<std::uint64_t>(examined.file.info.size);
  // The MZ mark alone decides how the file is treated. A file that has it is judged as a UEFI
  // application and never tried as a FAT image, so its refusal can say what is wrong with the
  // application.
  if (pe::BeginsWithMz(front)) {
    const pe::PeHeader header = ReadPeHeader(files, path, size, front);
    const std::string why = pe::NotAnEfiApplication(header);
    if (!why.empty()) Refuse("'" + path + "' is " + why + "; --efi takes " + kEfiExpected);
    // The dereference relies on the refusal above having ruled out every machine that the table
    // does not hold.
    const pe::EfiMachine machine = *pe::FindEfiMachine(header.machine);
    // shim alone: the FAT image made of it holds no second stage.
    if (std::optional<std::vector<std::uint8_t>> whole = ReadFront(files, path, static_cast<std::size_t>(size)))
      if (std::string alone = ShimWithoutSecondStage(
              "'" + path + "'", pe::ReadShimFacts(*whole), "the FAT image made of --efi's applications");
          !alone.empty())
        Refuse(alone);
    examined.is_application = true;
    examined.machines = {machine};
    examined.file.boot_file = std::string(machine.boot_file);
    return examined;
  }
  // The file is itself the FAT image, so the check covers it from byte 0 to its end. InspectEfi
  // uses the same check at an offset inside a CD image.
  const FatCheck fat = CheckUefiFatImage(files, path, 0, size);
  if (!fat.found()) {
    // As in TellUefiMachines, an empty `why` means no FAT image at all, so the message also says
    // that the file is no application.
    if (fat.why.empty())
      Refuse("'" + path +
             "' is neither a FAT image holding a boot file of /EFI/BOOT nor a UEFI application; --efi takes " +
             kEfiExpected);
    Refuse("'" + path + "' is a FAT image, but " + fat.why + "; --efi takes " + kEfiExpected);
  }
  for (const FatBootFile& boot : fat.boot_files) {
    examined.machines.push_back(boot.machine);
    // Shim only starts another program, so a missing second stage can be fatal.
    // ShimWithoutSecondStage decides whether it is and returns an empty text when there is nothing
    // to refuse.
    if (!boot.second_stage_found)
      if (std::string why = ShimWithoutSecondStage(
              "/EFI/BOOT/" + std::string(boot.machine.boot_file) + " in '" + path + "'", boot.shim, "/EFI/BOOT there");
          !why.empty())
        Refuse(why);
    // A boot file that will not start is a warning, not a refusal.
    if (!boot.problem.empty())
      warnings.push_back("/EFI/BOOT/" + std::string(boot.machine.boot_file) + " in '" + path + "' is " + boot.problem +
                         "; it will not start on " + std::string(boot.machine.name) + " UEFI machines");
  }
  return examined;
}

// Refuses the inputs' use of mtools when it is missing.
void NeedMtools(Programs& programs, const std::string& what) {
  // All three programs are needed: one to make the FAT image, one for its folders and one to copy
  // the files in.
  if (!programs.Find("mformat") || !programs.Find("mmd") || !programs.Find("mcopy"))
    Refuse("putting " + what + " into a FAT image needs mtools (Debian: apt-get install mtools)");
}

// A folder given to --efi, alone.
EfiInput ExamineEspFolder(WorkFileSystem& files, Programs& programs, const std::vector<std::string>& paths,
                          const std::string& dir) {
  if (paths.size() > 1) {
    // Picks a path to name beside the folder: the second when the folder was given first,
    // otherwise the first.
    const std::string& other = paths[paths[0] == dir ? 1 : 0];
    Refuse("'" + dir + "' is a folder laid out as the ESP, and --efi takes it alone, not beside '" + other +
           "': put that file into the folder");
  }
  EfiInput efi;
  // The scan refuses a bad folder itself, and it runs before mtools is looked for, so a fault in
  // the input is told before a missing program.
  efi.tree = ScanEspFolder(files, dir);
  efi.machines = efi.tree->machines;
  // The folder stands as the single entry of `files`, with no boot file name. Its contents are in
  // `tree`, which Size() uses instead.
  efi.files.push_back({dir, files.PathInfo(dir), ""});
  NeedMtools(programs, "the files of '" + dir + "'");
  return efi;
}

}  // namespace

BootImage ExamineBootImage(WorkFileSystem& files, const std::string& path, bool pad_floppy) {
  BootImage boot;
  std::vector<std::uint8_t> front;
  boot.info = RegularFile(files, path, "boot image", mbr::kSize, front);
  // Decided from the size and the first sector by the same function that InspectImage uses on
  // OSBOOT.IMG, so an input is judged here as --check judges it on the CD.
  BootImageMedia media = DecideBootImageMedia(static_cast<std::uint64_t>(boot.info.size), front);
  // Padding comes before the refusal, because an image that fits no media type at its own size may
  // fit a floppy once padded. `size_on_cd` is taken afterwards for the same reason.
  if (pad_floppy) media = PaddedToFloppy(media);
  boot.size_on_cd = static_cast<std::int64_t>(media.size);
  if (std::string why = BootImageRefusal(media, path); !why.empty()) Refuse(why);
  // The key is taken only after the refusal, when the media is known to be one that can be
  // emulated.
  boot.media_type = MediaKey(media.media);
  boot.media_name = std::string(MediaName(media.media));
  boot.warnings = BootImageWarnings(media, path);
  return boot;
}

std::int64_t EfiInput::Size() const {
  std::int64_t total = 0;
  // The slash in the prefix keeps a folder such as EFI/BOOT2 from matching. A file of 1000 bytes
  // in EFI/BOOT and one of 500 elsewhere give 2 * 1000 + 500 = 2500.
  if (tree)
    for (const EspFile& file : tree->files)
      total += file.info.size * (file.esp_path.starts_with(tree->boot_folder + "/") ? 2 : 1);
  else
    for (const EfiFile& file : files) total += file.info.size;
  return total;
}

EfiInput ExamineEfiInputs(WorkFileSystem& files, Programs& programs, const std::vector<std::string>& paths) {
  // A folder anywhere among the paths settles the case before any file is examined. A path that
  // does not exist passes this loop and is refused by ExamineEfiFile.
  for (const std::string& path : paths)
    if (const FileInfo info = files.PathInfo(path); info.fault == FileFault::kNone && info.is_directory)
      return ExamineEspFolder(files, programs, paths, path);
  EfiInput efi;
  std::vector<EfiExamined> examined;
  for (const std::string& path : paths) examined.push_back(ExamineEfiFile(files, path, efi.warnings));
  const auto fat =
      std::find_if(examined.begin(), examined.end(), [](const EfiExamined& e) { return !e.is_application; });
  // Two FAT images are refused here as well; `other` is then no application and has no boot file
  // name, so the advice speaks of "its files".
  if (fat != examined.end() && examined.size() > 1) {
    const EfiExamined& other = examined[fat == examined.begin() ? 1 : 0];
    Refuse("'" + fat->file.path + "' is a FAT image, and --efi takes it alone, not beside '" + other.file.path +
           "': put " + (other.is_application ? other.file.boot_file : std::string("its files")) +
           " into the FAT image, or give --efi the applications alone");
  }
  // Applications from here on, when there are more files than one.
  for (std::size_t i = 0; i < examined.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (examined[i].file.boot_file == examined[j].file.boot_file)
        Refuse("'" + examined[j].file.path + "' and '" + examined[i].file.path + "' are both UEFI applications for " +
               std::string(examined[i].machines[0].name) + ", and the CD holds one " + examined[i].file.boot_file +
               ": give --efi one of them, or for a boot file and its companions (shim and GRUB, say) --efi DIR, a "
               "folder laid out as the ESP");
  // The machines served, in the table's order.
  for (const pe::EfiMachine& machine : pe::kEfiMachines)
    for (const EfiExamined& e : examined)
      for (const pe::EfiMachine& served : e.machines)
        if (served.machine == machine.machine) efi.machines.push_back(machine);
  std::vector<std::string> quoted;
  for (EfiExamined& e : examined) {
    // The path must be quoted before the next line moves the file out of `e`. `examined` keeps its
    // length, so the iterator `fat` can still be compared below.
    quoted.push_back("'" + e.file.path + "'");
    efi.files.push_back(std::move(e.file));
  }
  efi.is_application = fat == examined.end();
  // Only applications need mtools, as a FAT image has to be made for them; one given ready-made
  // needs none.
  if (efi.is_application)
    NeedMtools(programs, "the UEFI application" + std::string(quoted.size() > 1 ? "s " : " ") + ListInWords(quoted));
  return efi;
}

}  // namespace telvaro::prepare
