// SPDX-License-Identifier: MIT
#include "prepare/command_line.h"

#include <string_view>

namespace telvaro::prepare {

namespace {

// Turns the argument list into one CommandLine and holds the two usage texts. ParseCommandLine
// walks the arguments once from left to right, storing options as they come and collecting paths,
// and judges the number of paths only at the end, when it is known whether --check was given.
// Wrong usage is not thrown or printed here: UsageError packs the message into a result whose
// request says so, and the caller has to look at the request before it uses the other fields.
CommandLine UsageError(std::string what) {
  CommandLine line;
  line.request = CommandLine::Request::kUsageError;
  line.usage_error = std::move(what);
  return line;
}

}  // namespace

// The first argument that settles the matter wins: --help after an unknown option is still a usage
// error, while an unknown option after --help is not looked at. For a build, the request keeps the
// value a new CommandLine has.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<std::string> paths;
  bool check = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Everything behind the first -- is taken as a path without being looked at, a second -- or a
    // name such as -x.img included.
    if (a == "--") {
      paths.insert(paths.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    if (a == "-h" || a == "--help") {
      line.request = CommandLine::Request::kHelp;
      return line;
    }
    if (a == "--version") {
      line.request = CommandLine::Request::kVersion;
      return line;
    }
    if (a == "--check") {
      // Only noted here, since the image may stand before or after the option: both "--check
      // a.iso" and "a.iso --check" work.
      check = true;
      continue;
    }
    if (a == "--pad-floppy") {
      line.pad_floppy = true;
      continue;
    }
    if (a == "--writable") {
      line.writable = true;
      continue;
    }
    if (a == "--tool" || a == "--efi") {
      // The value is the next argument whatever it looks like, so "--tool --check" makes --check
      // the tool's name. Without this test a trailing --tool would read past the end of the list.
      if (i + 1 >= arguments.size()) return UsageError(a + " needs a value");
      // The increment steps over the value, which would otherwise be parsed again as a path. A
      // repeated --tool replaces the earlier name, while each --efi adds to the list in the order
      // given.
      if (a == "--tool")
        line.tool = arguments[++i];
      else
        line.efi.push_back(arguments[++i]);
      continue;
    }
    // The prefix has 7 characters, so "--tool=mkisofs" leaves "mkisofs"; an empty value is taken
    // as it is, without the error of the two-argument form.
    if (a.starts_with("--tool=")) {
      line.tool = a.substr(7);
      continue;
    }
    if (a.starts_with("--efi=")) {
      // The prefix has 6 characters. Both forms of --efi add to the same list, so they can be
      // mixed.
      line.efi.push_back(a.substr(6));
      continue;
    }
    // This must come after the known options, since it catches whatever else begins with a dash. A
    // single "-" is short enough to pass and counts as a path.
    if (a.size() > 1 && a[0] == '-')
      return UsageError(
          "unknown option '" + a + "' (a path that begins with '-' goes after '--', or write it as ./" + a + ")");
    paths.push_back(a);
  }
  // --check decides the path count: one image instead of three paths. Options such as --writable
  // that came with it stay set in the result.
  if (check) {
    if (paths.size() != 1) return UsageError("--check takes one image, got " + std::to_string(paths.size()));
    line.request = CommandLine::Request::kCheck;
    line.check_image = paths[0];
    return line;
  }
  if (paths.size() != 3) return UsageError("expected 3 arguments, got " + std::to_string(paths.size()));
  // The order of the paths is the only thing that tells them apart: boot image, folder, output.
  // Whether they exist is not asked here.
  line.boot_image = paths[0];
  line.folder = paths[1];
  line.output = paths[2];
  return line;
}

// The short form, which ends in a line break as UsageText does; the messages of UsageError have
// none.
std::string UsageLine() {
  return "Usage: prepare-iso [--tool NAME] [--efi EFI]... [--pad-floppy] [--writable] [--] BOOT-IMAGE FOLDER "
         "OUTPUT.iso   (see prepare-iso --help)\n";
}

std::string UsageText() {
  // The raw string starts right behind its opening parenthesis, so no blank line comes first, and
  // line breaks and indentation are printed as they stand. A closing parenthesis directly followed
  // by a double quote would end it early, so the text must not contain that pair. The sizes,
  // sectors and option names are written out by hand and have to be changed together with the
  // parser above and the floppy rules in boot_image.cc.
  return R"(Usage: prepare-iso [--tool NAME] [--efi EFI]... [--pad-floppy] [--writable] [--]
                   BOOT-IMAGE FOLDER OUTPUT.iso
       prepare-iso --check IMAGE
       prepare-iso --help | --version

Builds OUTPUT.iso from the files of FOLDER plus, in the image's root
directory, BOOTCAT.BIN (an El Torito boot catalog) and OSBOOT.IMG (a copy
of BOOT-IMAGE). It boots as it is, from a CD and from a USB stick, with
the emulation BOOT-IMAGE calls for; "telvaro OUTPUT.iso" gives it another.
FOLDER is read, never changed. OUTPUT.iso is written under a temporary name beside it and takes
its name only once the image is checked: on any failure an existing
OUTPUT.iso stays as it was. It is padded with zeros to whole cylinders of
255 heads and 63 sectors a track, the geometry its partition table states
for a USB stick.

BOOT-IMAGE is one of:
  a floppy image of 1228800 bytes           (1.2MB floppy,  telvaro key 1)
  a floppy image of 1474560 bytes           (1.44MB floppy, telvaro key 2)
  a floppy image of 2949120 bytes           (2.88MB floppy, telvaro key 3)
  a hard disk image that starts with a master boot record (55 AA at offset
  510) holding a partition                  (hard disk,     telvaro key 4)
An image whose partition table describes it (a partition active, all from
sector 1 on, the geometry of their ends covering the image) is a hard disk
image, whatever its size. Else a boot sector's BIOS parameter block (BPB)
names the floppy: a CD emulates only the three above (80 cylinders, 2
heads, 15, 18 or 36 sectors a track), and any other (360KB, 720KB, DMF's
1.68MB) is refused, as is a FAT volume without a partition table that is
no floppy (a superfloppy). Without a BPB, an image of exactly one of the
floppy sizes is that floppy. An image shorter than the floppy its BPB
names, or without a BPB one smaller than 2949120 bytes whose partition
table does not describe it, is refused: it is most likely a floppy image
cut short.

Options:
  --efi EFI    also boot on UEFI machines: EFI is a FAT image (FAT12, FAT16
               or FAT32) that holds one or more of /EFI/BOOT/BOOTX64.EFI
               (x86-64), BOOTAA64.EFI (ARM64), BOOTIA32.EFI (IA-32) and
               BOOTRISCV64.EFI (RISC-V 64), or a UEFI application (a PE
               file of subsystem 10, PE32 for IA-32, PE32+ for the others)
               for one of these machines, which goes into a FAT image of
               its own under its machine's name (needs mtools). Give --efi
               once for each machine's application,
               e.g. --efi BOOTX64.EFI --efi BOOTAA64.EFI; a FAT image
               goes alone. The image gets it as EFIBOOT.IMG, and the
               boot catalog a section entry for it.
  --efi DIR    DIR is a folder laid out as the ESP: EFI/BOOT/BOOTX64.EFI
               (or another machine's boot file) with its companions
               beside it (shim's grubx64.efi and mmx64.efi, say), and any
               other files under DIR. It goes into a FAT image sized to
               its files, under their names (needs mtools), and its
               EFI/BOOT onto the CD too, where FOLDER must hold nothing.
               A folder goes alone. shim is refused, as a file, in a
               folder or in a FAT image, when the file it starts
               (grubx64.efi, grubaa64.efi, ...) is not beside it.
  --pad-floppy a floppy image cut short is taken as its floppy: its copy on
               the CD, OSBOOT.IMG, is padded with zeros to the size of the
               floppy its BPB names, or without a BPB of the smallest one
               it fits (1228800, 1474560 or 2949120 bytes). BOOT-IMAGE
               itself stays as it is; a hard disk image is never padded.
  --writable   from a USB stick or a hard disk, the emulated floppy or disk
               takes writes: the booted system's INT 13h writes go to
               OSBOOT.IMG's own sectors on the stick, and nowhere else (a
               flasher's backup saved to A:, say). From a CD it stays
               read-only. Without --writable, writes fail as on a CD
               (write-protected).
  --tool NAME  the ISO builder: xorriso (as "xorriso -as mkisofs"),
               genisoimage or mkisofs. Default: the first of these installed.
  --check IMAGE
               reads IMAGE, changes nothing, and tells what telvaro will
               find in it, whether the emulation from a stick takes writes,
               and whether the default entry's emulation is OSBOOT.IMG's
               (by its size and its BPB): exit status 0 when the image
               boots as it is, or when telvaro can patch it (with the key to
               press); 1 when it does not boot as it is (with the key that
               makes it boot) or telvaro cannot patch it.
  --           ends the options: the arguments after it are paths.

FOLDER must not hold any file or folder whose name contains "bootcat" or
"osboot" in any case, nor a symbolic link whose target does: telvaro takes
the first such name in the image. telvaro takes images under 2 GiB
(2147483648 bytes). Work files go into a private folder under TMPDIR (or
/tmp).

Exit status: 0 when the image was written, 1 when refused or failed,
2 on wrong usage, 130 when interrupted.
)";
}

}  // namespace telvaro::prepare
