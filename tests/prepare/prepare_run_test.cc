// SPDX-License-Identifier: MIT
// prepare-iso's run over the fake file system and programs: what it writes,
// what it refuses, and that the user's files, an existing OUTPUT and the
// work folder are as they must be on every end: a builder that fails
// before it writes or half-way, a hard link, a name with a newline, TMPDIR
// inside the folder, mtools and a name with "@@", a signal.
#include "prepare/prepare_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/break_flag.h"
#include "loader/usb_loader.h"
#include "prepare/system_area.h"
#include "prepare/uefi_image.h"
#include "support/fake_file_system.h"
#include "support/fake_programs.h"
#include "support/fake_text_stream.h"
#include "support/iso_fixture.h"
#include "support/pe_builder.h"

namespace telvaro::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kBuilder = "/usr/bin/xorriso";

Bytes Floppy() {
  Bytes bytes(1474560, 0);
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  return bytes;
}

// A PE32+ file of subsystem 10 for `machine`, of 512 bytes.
Bytes Application(std::uint16_t machine = pe::kMachineX64) {
  Bytes bytes = pe::BuildPe({machine, {}, {}});
  bytes.resize(512, 0);
  return bytes;
}

// The image as prepare-iso leaves it: the builder's, padded with zeros to
// whole cylinders, with the loader and the partition table in its system
// area.
Bytes Prepared(Bytes image, std::optional<prepare::Partition> efi = std::nullopt,
               std::optional<prepare::Partition> writable = std::nullopt) {
  image.resize(prepare::WholeCylinders(image.size()), 0);
  prepare::MasterBootRecord mbr;
  mbr.disk_signature = prepare::DiskSignature(std::span(image).subspan(16 * 2048, 2048));
  mbr.image_sectors = static_cast<std::uint32_t>((image.size() + 511) / 512);
  mbr.efi = efi;
  mbr.writable = writable;
  const Bytes area = prepare::SystemArea(kUsbLoader, mbr);
  std::copy(area.begin(), area.end(), image.begin());
  return image;
}

// Every file under the folders the tests use, with its bytes: what a run
// may change is compared with this.
std::map<std::string, Bytes> Snapshot(FakeFileSystem& files, const std::vector<std::string>& folders) {
  std::map<std::string, Bytes> found;
  for (const std::string& folder : folders)
    for (const std::string& name : files.Names(folder)) {
      const std::string path = folder + "/" + name;
      if (FakeFileSystem::File* file = files.Find(path))
        found[path] = file->data;
      else
        found[path] = {};
    }
  return found;
}

class PrepareRun : public ::testing::Test {
 protected:
  PrepareRun() {
    files.AddFolder("/tmp");
    files.AddFile("/fake/boot.img", Floppy());
    files.AddFolder("/fake/cd");
    files.AddFile("/fake/cd/one.txt", Bytes{'o', 'n', 'e'});
    files.AddFile("/fake/out.iso", Bytes{'o', 'l', 'd'});  // an earlier image, which a failure must leave alone
    ClearNotedBreak();
  }
  ~PrepareRun() override { ClearNotedBreak(); }

  // The builder writes `image` to the file after -o, then ends as `end` says.
  void Builder(Bytes image, ProgramEnd end = FakePrograms::Exited(0), std::string said = {}) {
    programs->Add(
        kBuilder, [image, end, said](const FakePrograms::Invocation& run, FakeFileSystem& fs, std::string& messages) {
          if (std::optional<std::string> output = run.PathAfter("-o"))
            if (FakeFileSystem::File* file = fs.Find(*output)) file->data = image;
          messages += said;
          return end;
        });
  }

  int Run(const std::vector<std::string>& arguments) {
    before = Snapshot(files, kFolders);
    out.Clear();
    err.Clear();
    return prepare::RunPrepareIso(arguments, files, *programs, out, err);
  }

  // Nothing but `changed` differs from before the run, and no work file is left.
  void ExpectOnlyChanged(const std::map<std::string, Bytes>& changed) {
    std::map<std::string, Bytes> expected = before;
    for (const auto& [path, bytes] : changed) expected[path] = bytes;
    EXPECT_EQ(Snapshot(files, kFolders), expected) << err.str();
    EXPECT_EQ(files.Names("/tmp"), std::vector<std::string>{}) << "work files left in TMPDIR";
  }

  const std::vector<std::string> kFolders{"/fake", "/fake/cd"};
  FakeFileSystem files;
  std::unique_ptr<FakePrograms> programs = std::make_unique<FakePrograms>(files);
  std::map<std::string, Bytes> before;
  FakeTextStream out, err;
};

TEST_F(PrepareRun, WritesTheCheckedImageUnderOutputsName) {
  Builder(BuiltImage().bytes());
  EXPECT_EQ(Run({"boot.img", "cd", "out.iso"}), 0) << err.str();
  EXPECT_EQ(out.str(),
            "Wrote out.iso (boot image: 1.44MB floppy; built with xorriso).\n"
            "It boots as it is, from a CD and from a USB stick: its boot catalog's default entry serves OSBOOT.IMG as "
            "a 1.44MB floppy, as telvaro writes it when you press 2 at its menu.\n"
            "telvaro is for another emulation (telvaro out.iso, then another key at its menu) or for an image from "
            "another builder.\n");
  EXPECT_EQ(err.str(), "");
  ExpectOnlyChanged({{"/fake/out.iso", Prepared(BuiltImage().bytes())}});
  // One build: the builder writes the boot record and the catalog itself.
  ASSERT_EQ(programs->runs().size(), 1u);
  const std::vector<std::string>& argv = programs->runs()[0].argv;
  const std::vector<std::string> options{
      kBuilder, "-pacifier",    "interval=0.1", "-as", "mkisofs",     "-quiet", "-input-charset", "utf-8",
      "-J",     "-joliet-long", "-r",           "-c",  "BOOTCAT.BIN", "-b",     "OSBOOT.IMG",     "-o"};
  ASSERT_GE(argv.size(), options.size() + 3);
  EXPECT_EQ(
      std::vector<std::string>(argv.begin(), argv.begin() + static_cast<std::ptrdiff_t>(options.size())), options);
  // The image by its name alone, of under 20 bytes, in OUTPUT's folder.
  const std::string& image = argv[options.size()];
  EXPECT_TRUE(image.starts_with(".out.is.") && image.ends_with(".part")) << image;
  EXPECT_LE(image.size(), 19u) << image;
  EXPECT_EQ(programs->runs()[0].folder, "/fake");
  EXPECT_EQ(argv.back(), "/fake/cd");
}

// At a terminal the builder's progress shows on standard error while it
// runs, and its line is blanked before the lines that follow; redirected,
// the builder runs without looks and nothing of it is written.
TEST_F(PrepareRun, ShowsTheBuildersProgressOnlyAtATerminal) {
  const Bytes image = BuiltImage().bytes();
  programs->Add(kBuilder, [image](const FakePrograms::Invocation& run, FakeFileSystem& fs, std::string&) {
    FakeFileSystem::File* file = fs.Find(run.PathAfter("-o").value_or(""));
    if (!file) return FakePrograms::Exited(1);
    file->data.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2));
    if (run.while_running) {
      run.while_running(400);
      run.while_running(1400);
    }
    file->data = image;
    return FakePrograms::Exited(0);
  });
  err.SetTerminal(true);
  EXPECT_EQ(Run({"boot.img", "cd", "out.iso"}), 0) << err.str();
  ASSERT_EQ(err.writes().size(), 2u) << err.str();
  const std::string& line = err.writes()[0];
  EXPECT_TRUE(line.starts_with("\rprepare-iso: xorriso is writing the image: ") && line.ends_with("%")) << line;
  EXPECT_EQ(err.writes()[1], "\r" + std::string(line.size() - 1, ' ') + "\r");
  const std::string at_terminal = out.str();

  err.SetTerminal(false);
  EXPECT_EQ(Run({"boot.img", "cd", "out.iso"}), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(programs->runs().back().while_running);
  EXPECT_EQ(out.str(), at_terminal);
}

// The advice after a build: the image boots as it is when the builder's
// default entry states the boot image's emulation, else telvaro's key; a
// name telvaro refuses (two dots) is never put into a command.
TEST_F(PrepareRun, AdviceSaysWhatBootsAndNeverNamesARefusedName) {
  Bytes key_1 = BuiltImage().bytes();
  key_1[21 * 2048 + 33] = 0x01;  // the default entry's media type: a 1.2MB floppy
  struct Case {
    const char* what;
    Bytes image;
    const char* output;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"boots, a name telvaro refuses",
       BuiltImage().bytes(),
       "out.x.iso",
       {"It boots as it is, from a CD and from a USB stick: its boot catalog's default entry serves OSBOOT.IMG as a "
        "1.44MB floppy, as telvaro writes it when you press 2 at its menu.",
        "telvaro is for another emulation (once the image has a name that telvaro takes; see the warning above) or "
        "for an image from another builder."}},
      {"another emulation", key_1, "out.iso", {"Next: telvaro out.iso   and press 2 at its menu."}},
      {"another emulation, a name telvaro refuses",
       key_1,
       "out.x.iso",
       {"Next: rename the image to a name that telvaro takes (see the warning above), then patch it with telvaro and "
        "press 2 at its menu."}},
  };
  for (const Case& c : cases) {
    programs = std::make_unique<FakePrograms>(files);
    Builder(c.image);
    EXPECT_EQ(Run({"boot.img", "cd", c.output}), 0) << c.what << ": " << err.str();
    std::string expected = "Wrote " + std::string(c.output) + " (boot image: 1.44MB floppy; built with xorriso).\n";
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(out.str(), expected) << c.what;
    EXPECT_EQ(out.str().find("telvaro out.x.iso"), std::string::npos) << c.what;
  }
}

// --writable: the loader's settings block names OSBOOT.IMG's sectors (its
// extent 22 times 4, the floppy's 2880), and --check reads it back; a block
// that names another place is read-only in effect.
TEST_F(PrepareRun, WritableNamesOsbootImgInTheSettingsBlock) {
  Builder(BuiltImage(false, 1474560).bytes());
  EXPECT_EQ(Run({"--writable", "boot.img", "cd", "out.iso"}), 0) << err.str();
  EXPECT_NE(out.str().find("From a USB stick or a hard disk, writes to the emulated floppy go to OSBOOT.IMG on the "
                           "stick (--writable); from a CD it stays read-only.\n"),
            std::string::npos)
      << out.str();
  const Bytes written = Prepared(BuiltImage(false, 1474560).bytes(), std::nullopt, prepare::Partition{88, 2880});
  ExpectOnlyChanged({{"/fake/out.iso", written}});

  struct Case {
    const char* what;
    Bytes image;
    const char* line;
  };
  Bytes elsewhere = written;
  elsewhere[0x203] = 92;
  Bytes longer = written;
  longer[0x208] = 0x0C;
  const Case cases[] = {
      {"writable", written,
       "stick emulation: writable: writes to the emulated drive go to OSBOOT.IMG's 512-byte sectors 88 to 2967 (from "
       "a CD it stays read-only)\n"},
      {"read-only", Prepared(BuiltImage(false, 1474560).bytes()),
       "stick emulation: read-only (writes to the emulated drive fail as on a CD; prepare-iso --writable makes them "
       "go to OSBOOT.IMG)\n"},
      {"another place", elsewhere,
       "stick emulation: read-only in effect: the settings block names 512-byte sectors 92 to 2971 for writes, not "
       "OSBOOT.IMG's (88 to 2967), and the loader writes only where the boot catalog's default entry points\n"},
      {"another length", longer,
       "stick emulation: writable, but the settings block names 512-byte sectors 88 to 3223 for writes, and "
       "OSBOOT.IMG's are 88 to 2967\n"},
      {"no loader", BuiltImage(false, 1474560).bytes(),
       "stick emulation: none (the system area holds no loader of prepare-iso)\n"},
  };
  for (const Case& c : cases) {
    files.AddFile("/fake/check.iso", c.image);
    EXPECT_EQ(Run({"--check", "check.iso"}), 0) << c.what << ": " << err.str();
    EXPECT_NE(out.str().find(c.line), std::string::npos) << c.what << ":\n" << out.str();
  }
}

// A FOLDER that is a symbolic link, with a slash behind it or without, is
// the folder it names: the builder is given that folder, whose files the
// scan read, never the link (which would put the link itself on the CD).
TEST_F(PrepareRun, FolderThatIsALinkIsTheFolderItNames) {
  files.AddLink("/fake/cdfiles", "cd");
  files.AddLink("/fake/again", "/fake/cdfiles/");
  for (const std::string folder : {"cdfiles", "cdfiles/", "/fake/again", "./cd/"}) {
    programs = std::make_unique<FakePrograms>(files);
    Builder(BuiltImage().bytes());
    EXPECT_EQ(Run({"boot.img", folder, "out.iso"}), 0) << folder << ": " << err.str();
    ASSERT_EQ(programs->runs().size(), 1u) << folder;
    EXPECT_EQ(programs->runs()[0].argv.back(), "/fake/cd") << folder;
  }
}

// A builder that fails, before it writes or half-way through, or that
// writes an image telvaro cannot use: OUTPUT stays as it was, and the
// temporary image and the work folder are gone.
TEST_F(PrepareRun, AFailedBuildLeavesOutputAsItWas) {
  struct Case {
    const char* what;
    Bytes image;
    ProgramEnd end;
    const char* message;
  };
  Bytes half = BuiltImage().bytes();
  half.resize(half.size() / 2);
  Bytes terminator_in_17 = BuiltImage().bytes();
  terminator_in_17[17 * 2048] = 0xFF;
  Bytes isohybrid = BuiltImage().bytes();  // boot code of the builder's own in the system area
  isohybrid[0] = 0x33;
  const Case cases[] = {
      {"fails before it writes", {}, FakePrograms::Exited(1), "xorriso failed; no image written"},
      {"writes half an image and fails", half, FakePrograms::Exited(1), "xorriso failed; no image written"},
      {"is killed half-way", half, FakePrograms::Killed(9), "xorriso failed; no image written"},
      {"writes an unusable image", terminator_in_17, FakePrograms::Exited(0),
       "the image that xorriso built is unusable and was removed: sector 17 is the volume descriptor set "
       "terminator"},
      {"puts boot code into the system area", isohybrid, FakePrograms::Exited(0),
       "its system area (the first 32 KiB) is not empty, and prepare-iso does not overwrite what the builder put "
       "there"},
  };
  for (const Case& c : cases) {
    programs = std::make_unique<FakePrograms>(files);
    Builder(c.image, c.end, "xorriso: something went wrong\n");
    EXPECT_EQ(Run({"boot.img", "cd", "out.iso"}), 1) << c.what;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << c.what << ": " << err.str();
    EXPECT_NE(err.str().find("something went wrong"), std::string::npos) << c.what << ": " << err.str();
    ExpectOnlyChanged({});
  }
}

TEST_F(PrepareRun, RefusesAnOutputThatIsAnInputByIdentity) {
  Builder(BuiltImage().bytes());
  files.AddHardLink("/fake/cd/one.txt", "/fake/link.iso");
  files.AddLink("/fake/boot-link.iso", "boot.img");
  struct Case {
    const char* output;
    const char* message;
  };
  const Case cases[] = {
      {"link.iso", "output 'link.iso' is a hard link of 'one.txt' in the folder 'cd'"},
      {"boot-link.iso", "output 'boot-link.iso' is the boot image 'boot.img'"},
      {"./boot.img", "output './boot.img' is the boot image 'boot.img'"},
      {"cd/out.iso", "output 'cd/out.iso' lies inside the folder 'cd'"},
      {"-", "OUTPUT '-' would be standard output"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run({"boot.img", "cd", c.output}), 1) << c.output;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << c.output << ": " << err.str();
    ExpectOnlyChanged({});
  }
  EXPECT_TRUE(programs->runs().empty());
}

// Every path is used byte for byte: "boot.img\n" is a name of its own.
TEST_F(PrepareRun, ANameWithANewlineIsThatName) {
  Builder(BuiltImage().bytes());
  EXPECT_EQ(Run({"boot.img", "cd", "boot.img\n"}), 0) << err.str();
  ExpectOnlyChanged({{"/fake/boot.img\n", Prepared(BuiltImage().bytes())}});
}

TEST_F(PrepareRun, RefusesATmpdirInsideTheFolder) {
  Builder(BuiltImage().bytes());
  files.AddFolder("/fake/cd/tmp");
  programs->SetVariable("TMPDIR", "/fake/cd/tmp");
  EXPECT_EQ(Run({"boot.img", "cd", "out.iso"}), 1);
  EXPECT_NE(err.str().find("TMPDIR '/fake/cd/tmp' lies inside the folder 'cd'"), std::string::npos) << err.str();
  ExpectOnlyChanged({});
  EXPECT_EQ(files.Names("/fake/cd/tmp"), std::vector<std::string>{});
}

// mtools is given the names the run made in its work folder, never the
// user's: a name with "@@" (mtools' offset syntax) works as any other.
TEST_F(PrepareRun, MtoolsGetsOnlyTheWorkFoldersNames) {
  Builder(BuiltImage(true).bytes());
  files.AddFile("/fake/my@@app.efi", Application());
  files.AddFolder("/fake/t@@mp");
  programs->SetVariable("TMPDIR", "/fake/t@@mp");  // the work folder's own name holds "@@" too
  for (const char* tool : {"mformat", "mmd", "mcopy"}) programs->Add(std::string("/usr/bin/") + tool);
  EXPECT_EQ(Run({"--efi", "my@@app.efi", "boot.img", "cd", "out.iso"}), 0) << err.str();
  EXPECT_NE(out.str().find("The CD boots on UEFI too, on x86-64 machines (EFIBOOT.IMG, 2880 sectors at sector 23)."),
            std::string::npos)
      << out.str();
  ASSERT_EQ(programs->runs().size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    for (const std::string& argument : programs->runs()[i].argv)
      EXPECT_EQ(argument.find("@@"), std::string::npos) << argument;
    EXPECT_EQ(programs->runs()[i].Extra("MTOOLS_SKIP_CHECK"), std::optional<std::string>("1"));
    EXPECT_TRUE(programs->runs()[i].folder.starts_with("/fake/t@@mp/prepare-iso.")) << programs->runs()[i].folder;
  }
  // EFIBOOT.IMG, as large as prepare-iso makes it for the application, is
  // the EFh partition from its sector 23 on.
  const std::uint64_t efi_size = static_cast<std::uint64_t>(prepare::UefiImageSectors({512})) * 512;
  ExpectOnlyChanged({{"/fake/out.iso", Prepared(BuiltImage(true).bytes(), prepare::EfiPartition(23, efi_size))}});
}

// One application for each of two machines: one FAT image, each
// application under its machine's boot file name, one EFh partition.
TEST_F(PrepareRun, ApplicationsForTwoMachinesShareOneFatImage) {
  Builder(BuiltImage(true).bytes());
  files.AddFile("/fake/x64.efi", Application(0x8664));
  Bytes arm = Application(0xAA64);
  arm.resize(612);
  files.AddFile("/fake/arm.efi", arm);
  for (const char* tool : {"mformat", "mmd", "mcopy"}) programs->Add(std::string("/usr/bin/") + tool);
  EXPECT_EQ(Run({"--efi", "arm.efi", "--efi=x64.efi", "boot.img", "cd", "out.iso"}), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("The CD boots on UEFI too, on x86-64 and ARM64 machines (EFIBOOT.IMG, 2880 sectors at "
                           "sector 23)."),
            std::string::npos)
      << out.str();
  ASSERT_EQ(programs->runs().size(), 5u);
  const std::vector<std::vector<std::string>> copies{programs->runs()[2].argv, programs->runs()[3].argv};
  EXPECT_EQ(copies[0], (std::vector<std::string>{
                           "/usr/bin/mcopy", "-i", "root/EFIBOOT.IMG", "BOOTAA64.EFI", "::/EFI/BOOT/BOOTAA64.EFI"}));
  EXPECT_EQ(
      copies[1],
      (std::vector<std::string>{"/usr/bin/mcopy", "-i", "root/EFIBOOT.IMG", "BOOTX64.EFI", "::/EFI/BOOT/BOOTX64.EFI"}));
  const std::uint64_t efi_size = static_cast<std::uint64_t>(prepare::UefiImageSectors({612, 512})) * 512;
  ExpectOnlyChanged({{"/fake/out.iso", Prepared(BuiltImage(true).bytes(), prepare::EfiPartition(23, efi_size))}});
}

// A folder laid out as the ESP: its folders made with mmd and its files
// copied as esp-N to their places, and the ESP's EFI/BOOT in the builder's
// folder of prepare-iso's own files; FOLDER holding EFI/BOOT files of its
// own is refused before any work.
TEST_F(PrepareRun, AFolderLaidOutAsTheEspGoesIntoTheFatImageAndOntoTheCd) {
  for (const char* folder : {"/fake/esp", "/fake/esp/EFI", "/fake/esp/EFI/BOOT", "/fake/esp/EFI/debian"})
    files.AddFolder(folder);
  files.AddFile("/fake/esp/EFI/BOOT/BOOTX64.EFI", pe::BuildShim(pe::kMachineX64, u"\\\\grubx64.efi"));
  files.AddFile("/fake/esp/EFI/BOOT/grubx64.efi", Application());
  files.AddFile("/fake/esp/EFI/debian/grub.cfg");
  for (const char* tool : {"mformat", "mmd", "mcopy"}) programs->Add(std::string("/usr/bin/") + tool);
  std::vector<std::string> on_cd;  // the builder's folder of prepare-iso's files, EFI/BOOT in it
  programs->Add(kBuilder, [&](const FakePrograms::Invocation& run, FakeFileSystem& fs, std::string&) {
    const std::string root = run.argv[run.argv.size() - 2];
    on_cd = fs.Names(root + "/EFI/BOOT");
    if (FakeFileSystem::File* file = fs.Find(run.PathAfter("-o").value_or(""))) file->data = BuiltImage(true).bytes();
    return FakePrograms::Exited(0);
  });
  EXPECT_EQ(Run({"--efi", "esp", "boot.img", "cd", "out.iso"}), 0) << err.str();
  EXPECT_EQ(on_cd, (std::vector<std::string>{"BOOTX64.EFI", "grubx64.efi"}));
  ASSERT_EQ(programs->runs().size(), 6u);
  EXPECT_EQ(
      programs->runs()[1].argv,
      (std::vector<std::string>{"/usr/bin/mmd", "-i", "root/EFIBOOT.IMG", "::/EFI", "::/EFI/BOOT", "::/EFI/debian"}));
  EXPECT_EQ(programs->runs()[3].argv,
            (std::vector<std::string>{"/usr/bin/mcopy", "-i", "root/EFIBOOT.IMG", "esp-2", "::/EFI/BOOT/grubx64.efi"}));
  EXPECT_EQ(programs->runs()[4].argv,
            (std::vector<std::string>{"/usr/bin/mcopy", "-i", "root/EFIBOOT.IMG", "esp-3", "::/EFI/debian/grub.cfg"}));

  files.AddFolder("/fake/cd/EFI");
  files.AddFolder("/fake/cd/EFI/BOOT");
  files.AddFile("/fake/cd/EFI/BOOT/grub.cfg");
  EXPECT_EQ(Run({"--efi", "esp", "boot.img", "cd", "out.iso"}), 1);
  EXPECT_EQ(err.str(),
            "prepare-iso: folder 'cd' already holds 'EFI/BOOT/grub.cfg'; EFI/BOOT on the CD is the ESP's, from --efi: "
            "put that file into the ESP's EFI/BOOT, or remove it\n");
}

// With SOURCE_DATE_EPOCH the files prepare-iso makes for the CD carry its
// time, and the FAT image its serial number, so that the same inputs give
// the same image; a value that is no number of seconds (or one past 9999)
// is not used, and the programs it starts do not get it.
TEST_F(PrepareRun, SourceDateEpochGivesTheTimesOfTheFilesItMakes) {
  files.AddFile("/fake/x64.efi", Application(0x8664));
  for (const char* tool : {"mformat", "mmd", "mcopy"}) programs->Add(std::string("/usr/bin/") + tool);
  Builder(BuiltImage(true).bytes());
  programs->SetVariable("SOURCE_DATE_EPOCH", "1700000000");
  EXPECT_EQ(Run({"--efi", "x64.efi", "boot.img", "cd", "out.iso"}), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(programs->runs().size(), 4u);
  EXPECT_EQ(programs->runs()[0].argv, (std::vector<std::string>{"/usr/bin/mformat", "-i", "root/EFIBOOT.IMG", "-v",
                                                                "EFIBOOT", "-N", "6553F100", "::"}));
  // The work folder's names, which lie in a folder of a random name.
  for (const std::string name : {"root/OSBOOT.IMG", "root/EFIBOOT.IMG", "root"}) {
    const auto set = std::find_if(files.times_set().begin(), files.times_set().end(), [&](const auto& entry) {
      return entry.first.ends_with("/" + name);
    });
    ASSERT_NE(set, files.times_set().end()) << name;
    EXPECT_EQ(set->second, 1700000000) << name;
  }

  for (const FakePrograms::Invocation& run : programs->runs())
    EXPECT_FALSE(run.Removed("SOURCE_DATE_EPOCH")) << run.argv[0];

  // A value it does not use is taken out of the environment of every
  // program it starts, the builder's and mtools'.
  const std::string kNoNumber = "' is no number of seconds since 1970; the times of this run are used\n";
  const std::string kPast9999 =
      "' is past 9999-12-31 23:59:59, the last time ISO 9660 dates hold; the times of this run are used\n";
  for (const auto& [value, why] :
       {std::pair<std::string, std::string>{"", kNoNumber},
        {"now", kNoNumber},
        {"-1", kNoNumber},
        {"1700000000.5", kNoNumber},
        {"9999999999999", kNoNumber},
        {"253402300800", kPast9999},
        {"999999999999", kPast9999}}) {
    programs = std::make_unique<FakePrograms>(files);
    for (const char* tool : {"mformat", "mmd", "mcopy"}) programs->Add(std::string("/usr/bin/") + tool);
    Builder(BuiltImage(true).bytes());
    programs->SetVariable("SOURCE_DATE_EPOCH", value);
    EXPECT_EQ(Run({"--efi", "x64.efi", "boot.img", "cd", "out.iso"}), 0) << err.str();
    EXPECT_EQ(err.str(), "prepare-iso: warning: SOURCE_DATE_EPOCH '" + value + why);
    ASSERT_EQ(programs->runs().size(), 4u) << value;
    EXPECT_EQ(std::count(programs->runs()[0].argv.begin(), programs->runs()[0].argv.end(), "-N"), 0) << value;
    for (const FakePrograms::Invocation& run : programs->runs())
      EXPECT_TRUE(run.Removed("SOURCE_DATE_EPOCH")) << value << ": " << run.argv[0];
  }

  // The last second of 9999 is used.
  programs = std::make_unique<FakePrograms>(files);
  Builder(BuiltImage().bytes());
  programs->SetVariable("SOURCE_DATE_EPOCH", "253402300799");
  EXPECT_EQ(Run({"boot.img", "cd", "out.iso"}), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(programs->runs().size(), 1u);
  EXPECT_FALSE(programs->runs()[0].Removed("SOURCE_DATE_EPOCH"));
}

// What --efi refuses before any work, each with a line that says why.
TEST_F(PrepareRun, RefusesEfiFilesThatCannotShareTheImage) {
  Builder(BuiltImage(true).bytes());
  files.AddFile("/fake/x64.efi", Application(0x8664));
  files.AddFile("/fake/x64-2.efi", Application(0x8664));
  files.AddFile("/fake/arm.efi", Application(0xAA64));
  files.AddFile("/fake/thumb.efi", Application(0x01C4));
  struct Case {
    std::vector<std::string> efi;
    std::string message;
    bool needs_mtools = true;
  };
  const Case cases[] = {
      {{"x64.efi", "arm.efi", "x64-2.efi"},
       "'x64.efi' and 'x64-2.efi' are both UEFI applications for x86-64, and the CD holds one BOOTX64.EFI: give "
       "--efi one of them"},
      {{"thumb.efi"},
       "'thumb.efi' is an EFI application for machine type 01C4h, which UEFI starts from no CD or stick"},
      {{"x64.efi", "arm.efi"},
       "putting the UEFI applications 'x64.efi' and 'arm.efi' into a FAT image needs mtools (Debian: apt-get install "
       "mtools)",
       false},
      {{"arm.efi", "boot.img"},
       "'boot.img' is neither a FAT image holding a boot file of /EFI/BOOT nor a UEFI "
       "application"},
  };
  for (const Case& c : cases) {
    programs = std::make_unique<FakePrograms>(files);
    Builder(BuiltImage(true).bytes());
    if (c.needs_mtools)
      for (const char* tool : {"mformat", "mmd", "mcopy"}) programs->Add(std::string("/usr/bin/") + tool);
    std::vector<std::string> arguments;
    for (const std::string& efi : c.efi) arguments.insert(arguments.end(), {"--efi", efi});
    arguments.insert(arguments.end(), {"boot.img", "cd", "out.iso"});
    EXPECT_EQ(Run(arguments), 1) << c.message;
    EXPECT_NE(err.str().find("prepare-iso: " + c.message), std::string::npos) << err.str();
    const std::string said = err.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(programs->runs().empty());
    ExpectOnlyChanged({});
  }
}

// A signal while the builder runs: the run ends with 130 once the builder
// has ended, OUTPUT as it was.
TEST_F(PrepareRun, ASignalDuringTheBuildEndsTheRunWithoutAnImage) {
  programs->Add(kBuilder, [](const FakePrograms::Invocation& run, FakeFileSystem& fs, std::string&) {
    if (FakeFileSystem::File* file = fs.Find(run.PathAfter("-o").value_or(""))) file->data = BuiltImage().bytes();
    NoteBreak(BreakKind::kEnd);
    return FakePrograms::Killed(15);
  });
  EXPECT_EQ(Run({"boot.img", "cd", "out.iso"}), 130);
  ExpectOnlyChanged({});
}

TEST_F(PrepareRun, CheckTellsWhatTelvaroFinds) {
  files.AddFile("/fake/built.iso", BuiltImage(true, 1474560).bytes());
  EXPECT_EQ(Run({"--check", "built.iso"}), 0) << err.str();
  const std::string text = out.str();
  for (const char* line :
       {"BOOTCAT.BIN: the name at byte 41061, its extent at byte 41030: sector 21\n",
        "OSBOOT.IMG: the name at byte 41153, its extent at byte 41122: sector 22\n",
        "sector 17: the El Torito boot record, the catalog at sector 21\n",
        "EFI section: no emulation, 2880 sectors at sector 23\n",
        "UEFI machines: none (the FAT image at sector 23 is no FAT image)\n",
        "OSBOOT.IMG: 1474560 bytes, a 1.44MB floppy by its size (its boot sector holds no BPB): telvaro's key 2\n",
        "The image boots as it is: its default entry's 1.44MB floppy emulation (telvaro's key 2) is OSBOOT.IMG's.\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  ExpectOnlyChanged({});
  EXPECT_EQ(Run({"--check", "boot.img"}), 1);
  EXPECT_NE(err.str().find("telvaro cannot patch 'boot.img'"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace telvaro::testing
