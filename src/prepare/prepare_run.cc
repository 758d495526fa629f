// SPDX-License-Identifier: MIT
#include "prepare/prepare_run.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/break_flag.h"
#include "core/iso9660.h"
#include "core/maintainer.h"
#include "core/run_end.h"
#include "image/image_file.h"
#include "image/image_name.h"
#include "loader/usb_loader.h"
#include "prepare/build_progress.h"
#include "prepare/command_line.h"
#include "prepare/efi_fat.h"
#include "prepare/esp_tree.h"
#include "prepare/file_copy.h"
#include "prepare/folder_scan.h"
#include "prepare/image_check.h"
#include "prepare/inputs.h"
#include "prepare/iso_builder.h"
#include "prepare/line_writer.h"
#include "prepare/refusal.h"
#include "prepare/result_check.h"
#include "prepare/system_area.h"
#include "prepare/uefi_image.h"
#include "prepare/work_area.h"

namespace telvaro::prepare {

namespace {

std::int64_t Sectors(std::int64_t bytes) { return (bytes + iso9660::kSectorSize - 1) / iso9660::kSectorSize; }

std::string Absolute(FileSystem& files, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string base = files.CurrentDirectory();
  if (path == ".") return base;
  return base.back() == '/' ? base + path : base + "/" + path;
}

// Whether `path` (an existing folder) is `folder` or lies inside it: the
// folders from `path` up to the root, by identity.
bool InsideFolder(FileSystem& files, std::string path, const Identity& folder) {
  for (int depth = 0; depth < 4096; ++depth) {
    const FileInfo here = files.PathInfo(path);
    if (here.fault != FileFault::kNone) return false;
    if (IdentityOf(here) == folder) return true;
    const FileInfo up = files.PathInfo(path + "/..");
    if (up.fault != FileFault::kNone || IdentityOf(up) == IdentityOf(here)) return false;  // the root
    path += "/..";
  }
  return false;
}

class Builder {
 public:
  Builder(const CommandLine& line, WorkFileSystem& files, Programs& programs, LineWriter& out, LineWriter& err)
      : line_(line), files_(files), programs_(programs), out_(out), err_(err) {}

  int operator()() {
    const IsoBuilder builder = ChooseIsoBuilder(programs_, line_.tool);
    const BootImage boot = ExamineBootImage(files_, line_.boot_image, line_.pad_floppy);
    Warn(boot.warnings);
    std::optional<EfiInput> efi;
    if (!line_.efi.empty()) {
      efi = ExamineEfiInputs(files_, programs_, line_.efi);
      Warn(efi->warnings);
    }
    std::vector<std::string> own_names{"BOOTCAT.BIN", "OSBOOT.IMG"};
    if (efi) own_names.push_back("EFIBOOT.IMG");
    // FOLDER resolved once (a symbolic link to a folder, with or without a
    // slash behind it, is that folder): what the scan reads is what the
    // builder is given. A folder that does not resolve is refused by the scan.
    const std::string folder_path = files_.RealPath(line_.folder).value_or(line_.folder);
    const FolderScan folder = ScanFolder(files_, folder_path, line_.folder, own_names);
    if (efi && efi->tree) CheckFolderLeavesEfiBoot(files_, folder_path, line_.folder);
    std::int64_t least = (folder.data_sectors + 19 + 1 + Sectors(boot.size_on_cd)) * iso9660::kSectorSize;
    if (efi) least += Sectors(efi->Size()) * iso9660::kSectorSize;
    if (least >= kImageLengthLimit)
      Refuse("the files would make an image of at least " + std::to_string(least) +
             " bytes; telvaro takes images under 2147483648 bytes (2 GiB): put fewer files on this CD");
    CheckOutput(boot, efi, folder);
    CheckBreak();

    WorkFolder work(files_, WorkParent(folder));
    const std::string root = work.path() + "/root";
    if (files_.MakeDirectory(root) != FileFault::kNone || !CopyFile(files_, line_.boot_image, root + "/OSBOOT.IMG") ||
        !PadWithZeros(files_, root + "/OSBOOT.IMG", static_cast<std::uint64_t>(boot.info.size),
                      static_cast<std::uint64_t>(boot.size_on_cd)))
      Refuse("cannot copy the boot image '" + line_.boot_image + "' into the work folder '" + work.path() + "'");
    const std::optional<std::int64_t> epoch = SourceDateEpoch();
    std::int64_t efi_size = 0;  // EFIBOOT.IMG's, as made or copied
    if (efi) {
      PutEfiImage(*efi, work.path(), root + "/EFIBOOT.IMG", epoch);
      if (efi->tree) CopyEfiBootFolder(files_, *efi->tree, root, epoch);
      efi_size = files_.PathInfo(root + "/EFIBOOT.IMG").size;
    }
    // With SOURCE_DATE_EPOCH the files made here carry its time, not the
    // time of this run: the builders record them, and the same inputs give
    // the same image.
    if (epoch) {
      std::vector<std::string> made{root + "/OSBOOT.IMG", root};
      if (efi) made.insert(made.begin(), root + "/EFIBOOT.IMG");
      for (const std::string& path : made)
        if (files_.SetTimes(path, *epoch) != FileFault::kNone)
          Refuse("cannot set the times of '" + path + "' in the work folder to SOURCE_DATE_EPOCH");
    }
    CheckBreak();

    PendingOutput pending(files_, line_.output);
    // The builder runs in OUTPUT's folder and is given the image's name
    // alone, which is short (work_area.h says why).
    const BuildPlan plan{Absolute(files_, root), Absolute(files_, folder_path), LastPartOf(pending.path()),
                         boot.media_type == 4, efi.has_value()};
    const std::string messages = work.path() + "/builder.txt";
    std::optional<BuildProgress> progress;
    WhileRunning look;
    if (err_.stream().IsTerminal()) {
      err_.Flush();
      progress.emplace(files_, err_.stream(), pending.path(), least, builder.name);
      look = [&progress](std::int64_t elapsed_ms) { progress->Look(elapsed_ms); };
    }
    const ProgramEnd end = programs_.Run(
        IsoBuilderArguments(builder, plan), messages, {{}, removed_}, Absolute(files_, FolderOf(pending.path())), look);
    progress.reset();
    CheckBreak();
    const std::string said = ReadText(messages);
    if (!end.Succeeded()) {
      err_ << said;
      if (!end.started) err_ << "prepare-iso: " << end.why << "\n";
      Refuse(builder.name + " failed; no image written");
    }
    err_ << IsoBuilderMessages(said);
    BuiltImage built = CheckBuiltImage(files_, pending.path(), efi.has_value());
    if (built.unusable.empty()) {
      // Whole cylinders and the system area, so that the image boots from
      // a stick too; then the check again: the scans must still land where
      // they did.
      PadToWholeCylinders(pending.path(), builder.name);
      WriteSystemArea(pending.path(), built, builder.name, efi_size, boot.size_on_cd);
      built = CheckBuiltImage(files_, pending.path(), efi.has_value());
    }
    if (!built.unusable.empty())
      Refuse("the image that " + builder.name + " built is unusable and was removed: " + built.unusable);
    CheckBreak();
    pending.Keep();
    if (efi) WarnOfEfiCount(built, efi_size, builder.name);

    out_ << "Wrote " << line_.output << " (boot image: " << boot.media_name;
    if (boot.size_on_cd != boot.info.size) out_ << ", padded with zeros to " << boot.size_on_cd << " bytes";
    out_ << "; built with " << builder.name << ").\n";
    TellWhatBoots(boot, built);
    if (line_.writable)
      out_ << "From a USB stick or a hard disk, writes to the emulated " << (boot.media_type == 4 ? "disk" : "floppy")
           << " go to OSBOOT.IMG on the stick (--writable); from a CD it stays read-only.\n";
    if (efi)
      out_ << "The CD boots on UEFI too, on " << MachineList(efi->machines) << " machines (EFIBOOT.IMG, "
           << built.efi_count << " sectors at sector " << built.efi_sector << ").\n";
    return 0;
  }

 private:
  // Whether the image boots as it is (the builder's default entry states
  // the boot image's emulation) and what telvaro is for; a name that
  // telvaro refuses is never put into a command.
  void TellWhatBoots(const BootImage& boot, const BuiltImage& built) {
    const std::string press = "press " + std::to_string(boot.media_type) + " at its menu";
    const bool name_taken = JudgeImageName(line_.output, files_).error == 0;
    if (built.default_media == boot.media_type) {
      out_
          << "It boots as it is, from a CD and from a USB stick: its boot catalog's default entry serves OSBOOT.IMG as "
          << "a " << boot.media_name << ", as telvaro writes it when you " << press << ".\n";
      out_ << "telvaro is for another emulation ("
           << (name_taken ? "telvaro " + line_.output + ", then another key at its menu"
                          : "once the image has a name that telvaro takes; see the warning above")
           << ") or for an image from another builder.\n";
      return;
    }
    if (name_taken)
      out_ << "Next: telvaro " << line_.output << "   and " << press << ".\n";
    else
      out_ << "Next: rename the image to a name that telvaro takes (see the warning above), then patch it with "
              "telvaro and "
           << press << ".\n";
  }

  void Warn(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) err_ << "prepare-iso: warning: " << w << "\n";
  }

  // Pads the image with zeros to whole cylinders of entry 1's geometry,
  // behind the ISO 9660 volume, which readers read by its own size.
  void PadToWholeCylinders(const std::string& image, const std::string& tool) {
    const std::int64_t size = files_.PathInfo(image).size;
    const std::uint64_t padded = WholeCylinders(static_cast<std::uint64_t>(size));
    if (padded >= static_cast<std::uint64_t>(kImageLengthLimit))
      Refuse("the image that " + tool + " built is " + std::to_string(size) +
             " bytes, and padded to whole cylinders of 255 heads and 63 sectors a track, as a stick needs it, " +
             std::to_string(padded) +
             "; telvaro takes images under 2147483648 bytes (2 GiB): put fewer files on this CD");
    if (!PadWithZeros(files_, image, static_cast<std::uint64_t>(size), padded))
      Refuse("cannot pad the image that " + tool + " built to whole cylinders");
  }

  // Writes the master boot record and the loader into the first 32 KiB,
  // which the builder must have left empty: boot code someone else put
  // there is never overwritten.
  void WriteSystemArea(const std::string& image, const BuiltImage& built, const std::string& tool,
                       std::int64_t efi_size, std::int64_t boot_size) {
    // The system area and behind it sector 16, the primary volume
    // descriptor, from which the disk signature comes.
    constexpr std::size_t kFront = kSystemAreaSize + iso9660::kSectorSize;
    const std::optional<std::vector<std::uint8_t>> front = ReadFront(files_, image, kFront);
    if (!front || front->size() != kFront || !IsEmpty(std::span(*front).first(kSystemAreaSize)))
      Refuse("the image that " + tool +
             " built is unusable and was removed: its system area (the first 32 KiB) is not empty, and prepare-iso "
             "does not overwrite what the builder put there");
    MasterBootRecord mbr;
    mbr.disk_signature = DiskSignature(std::span(*front).subspan(kSystemAreaSize));
    mbr.image_sectors = static_cast<std::uint32_t>((files_.PathInfo(image).size + 511) / 512);
    if (built.efi_sector != 0) mbr.efi = EfiPartition(built.efi_sector, static_cast<std::uint64_t>(efi_size));
    if (line_.writable) mbr.writable = WritableImage(built.boot_sector, static_cast<std::uint64_t>(boot_size));
    const std::vector<std::uint8_t> bytes = SystemArea(kUsbLoader, mbr);
    OpenResult opened = files_.Open(image, FileAccess::kWriteOnly);
    const bool written = opened.file.is_open() && files_.Seek(opened.file, 0) == FileFault::kNone &&
                         files_.Write(opened.file, bytes.data(), bytes.size()).count == bytes.size() &&
                         opened.file.Close() == FileFault::kNone;
    if (!written) Refuse("cannot write the system area of the image that " + tool + " built");
  }

  // The catalog's 16-bit count of 512-byte sectors states at most 65535
  // of them; for a larger EFI image each builder writes what it writes
  // (xorriso 0, genisoimage the count's low 16 bits).
  void WarnOfEfiCount(const BuiltImage& built, std::int64_t size, const std::string& tool) {
    const std::int64_t sectors = (size + 511) / 512;
    if (sectors <= 65535) return;
    err_ << "prepare-iso: warning: EFIBOOT.IMG is " << sectors
         << " 512-byte sectors, more than the boot catalog's count can state (65535); " << tool << " wrote "
         << built.efi_count << ", and UEFI firmware that trusts the count reads only that many\n";
  }

  void CheckOutput(const BootImage& boot, const std::optional<EfiInput>& efi, const FolderScan& folder) {
    const std::string& output = line_.output;
    if (output == "-") Refuse("OUTPUT '-' would be standard output; prepare-iso writes an image file: name one");
    const FileInfo info = files_.PathInfo(output);
    if (info.fault == FileFault::kNone && info.is_directory) Refuse("output '" + output + "' is a directory");
    // The image takes the output's place by a rename: over a device (a
    // stick's /dev/sdb, /dev/null) that would put a file in the device's
    // place, not the image onto the device.
    if (info.fault == FileFault::kNone && !info.is_regular)
      Refuse("output '" + output +
             "' is no regular file (a device, a pipe or a socket), and the image would take its place: name an "
             "image file, and write that to a stick afterwards (README.TXT, step 10)");
    const std::string outdir = FolderOf(output);
    const FileInfo dir = files_.PathInfo(outdir);
    if (dir.fault != FileFault::kNone || !dir.is_directory) Refuse("cannot write into '" + outdir + "'");
    if (info.fault == FileFault::kNone) {
      const Identity id = IdentityOf(info);
      if (id == IdentityOf(boot.info))
        Refuse("output '" + output + "' is the boot image '" + line_.boot_image +
               "'; writing it would destroy the boot image: name another output");
      if (efi)
        for (const EfiFile& file : efi->files)
          if (id == IdentityOf(file.info))
            Refuse("output '" + output + "' is the EFI image '" + file.path +
                   "'; writing it would destroy it: name another output");
      if (folder.files.count(id)) {
        std::string inner;
        for (std::size_t i = 0; i < folder.paths.size() && inner.empty(); ++i) {
          const FileInfo f = files_.PathInfo(line_.folder + "/" + folder.paths[i]);
          if (IdentityOf(f) == id) inner = folder.paths[i];
        }
        Refuse("output '" + output + "' is a hard link of '" + inner + "' in the folder '" + line_.folder +
               "'; the image would take that file's place on the CD: name another output");
      }
    }
    if (InsideFolder(files_, outdir, folder.folder))
      Refuse("output '" + output + "' lies inside the folder '" + line_.folder +
             "', which is read as the CD's contents: put the output elsewhere");
    // telvaro checks the name as typed, and the full path's length in bytes.
    const NameRefusal refusal = JudgeImageName(output, files_);
    if (refusal.error != 0)
      err_ << "prepare-iso: warning: telvaro will refuse the name " << output << ": " << refusal.reason
           << "; rename it before patching\n";
  }

  // TMPDIR, or /tmp; refused when it lies inside the folder, whose files
  // go onto the CD.
  std::string WorkParent(const FolderScan& folder) {
    std::optional<std::string> tmpdir = programs_.Variable("TMPDIR");
    const std::string parent = tmpdir && !tmpdir->empty() ? *tmpdir : "/tmp";
    if (InsideFolder(files_, parent, folder.folder))
      Refuse("TMPDIR '" + parent + "' lies inside the folder '" + line_.folder +
             "', whose files go onto the CD: set TMPDIR to a folder outside it");
    return parent;
  }

  // SOURCE_DATE_EPOCH, as reproducible builds set it: a number of seconds
  // since 1970, up to the last second that ISO 9660's dates hold. Nothing
  // when it is not set; a warning when it is no such number, which is then
  // not used, and taken out of the environment of the programs this run
  // starts (xorriso and mtools read it, and fail on what they cannot).
  std::optional<std::int64_t> SourceDateEpoch() {
    constexpr std::int64_t kLastSecondOf9999 = 253402300799;  // 9999-12-31 23:59:59 UTC
    const std::optional<std::string> value = programs_.Variable("SOURCE_DATE_EPOCH");
    if (!value) return std::nullopt;
    const bool digits = !value->empty() && value->size() <= 12 &&
                        std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits && std::stoll(*value) <= kLastSecondOf9999) return std::stoll(*value);
    removed_.push_back("SOURCE_DATE_EPOCH");
    if (digits)
      err_ << "prepare-iso: warning: SOURCE_DATE_EPOCH '" << *value
           << "' is past 9999-12-31 23:59:59, the last time ISO 9660 dates hold; the times of this run are used\n";
    else
      err_ << "prepare-iso: warning: SOURCE_DATE_EPOCH '" << *value
           << "' is no number of seconds since 1970; the times of this run are used\n";
    return std::nullopt;
  }

  void PutEfiImage(const EfiInput& efi, const std::string& work, const std::string& image,
                   std::optional<std::int64_t> epoch) {
    if (!efi.is_application && !efi.tree) {
      if (!CopyFile(files_, efi.files[0].path, image))
        Refuse("cannot copy the EFI image '" + efi.files[0].path + "' into the work folder '" + work + "'");
      return;
    }
    // The FAT volume's serial number: mtools' own is random, unless the
    // image is to be made again the same.
    std::optional<std::uint32_t> serial;
    if (epoch) serial = static_cast<std::uint32_t>(*epoch);
    if (efi.tree) {
      MakeUefiImage(files_, programs_, work, efi.tree->folders, StageEspFiles(files_, *efi.tree, work),
                    "root/EFIBOOT.IMG", "mtools.txt", serial, removed_);
      return;
    }
    // mtools gets only names made here: each application is copied first,
    // under its name in /EFI/BOOT.
    std::vector<UefiApplication> applications;
    for (const EfiFile& file : efi.files) {
      if (!CopyFile(files_, file.path, work + "/" + file.boot_file))
        Refuse("cannot copy the UEFI application '" + file.path + "' into the work folder '" + work + "'");
      applications.push_back({file.boot_file, file.path, file.info.size, ""});
    }
    MakeUefiImage(
        files_, programs_, work, {"EFI", "EFI/BOOT"}, applications, "root/EFIBOOT.IMG", "mtools.txt", serial, removed_);
  }

  std::string ReadText(const std::string& path) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadFront(files_, path, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

  const CommandLine& line_;
  WorkFileSystem& files_;
  Programs& programs_;
  LineWriter& out_;
  LineWriter& err_;
  std::vector<std::string> removed_;  // the variables the programs this run starts do not get
};

}  // namespace

int RunPrepareIso(const std::vector<std::string>& arguments, WorkFileSystem& files, Programs& programs,
                  TextStream& out_stream, TextStream& err_stream) {
  LineWriter out(out_stream), err(err_stream);
  const CommandLine line = ParseCommandLine(arguments);
  try {
    switch (line.request) {
      case CommandLine::Request::kHelp: out << UsageText(); return 0;
      case CommandLine::Request::kVersion: out << "prepare-iso " << kProgramVersion << "\n"; return 0;
      case CommandLine::Request::kUsageError: Refuse(line.usage_error, kWrongUsage);
      case CommandLine::Request::kCheck: return CheckImage(files, line.check_image, out);
      case CommandLine::Request::kBuild: break;
    }
    return Builder(line, files, programs, out, err)();
  } catch (const Refusal& refusal) {
    err << "prepare-iso: " << refusal.message << "\n";
    if (refusal.exit_status == kWrongUsage) err << UsageLine();
    return refusal.exit_status;
  } catch (const UserBreak&) {
    // Interrupted: the work files and the pending image are gone already.
    return kInterrupted;
  }
}

}  // namespace telvaro::prepare
