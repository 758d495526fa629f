// SPDX-License-Identifier: MIT
// The PE check of a UEFI application: files built in memory, from no MZ
// header to an x86-64 EFI application, each with the phrase prepare-iso
// uses for it; the headers read in two pieces as from a file on disk; the
// machines' boot file names.
#include "formats/pe_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/little_endian.h"
#include "support/printing.h"

namespace telvaro::pe {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A PE file as a linker lays out its start: the MZ header, e_lfanew, and at
// e_lfanew the signature, the COFF header and the optional header through
// the subsystem, the file `size` bytes long (at least what that needs).
struct PeLayout {
  // The value goes into e_lfanew as well as deciding where the headers are put. The default 0x80
  // leaves room behind the 64-byte MZ header, and the file then has 128 + 94 = 222 bytes.
  std::uint32_t signature_at = 0x80;
  std::uint16_t machine = kMachineX64;
  std::uint16_t magic = kPe32PlusMagic;
  std::uint16_t subsystem = kEfiApplicationSubsystem;
  // Another value is taken as it is, even where the headers don't fit: signature_at 64 with size
  // 64 + 94 - 1 gives 157 bytes, one too few for the subsystem.
  std::size_t size = 0;  // 0: just long enough
  std::array<std::uint8_t, 4> signature{'P', 'E', 0, 0};
};

Bytes PeFile(const PeLayout& layout) {
  // The 94 bytes of kHeadersSize reach from the signature through the subsystem: 24 + 68 + 2, the
  // offsets used below.
  const std::size_t needed = layout.signature_at + kHeadersSize;
  Bytes file(layout.size != 0 ? layout.size : needed, 0);
  // The two letters and e_lfanew at offset 60 are written without asking for the length, so a size
  // other than 0 has to be at least 64.
  file[0] = 'M';
  file[1] = 'Z';
  WriteLittle32(std::span(file).subspan<60, 4>(), layout.signature_at);
  // A field that doesn't fit whole is left out rather than cut. In the 157-byte file the subsystem
  // would take bytes 156 and 157, so it is not written and the file simply ends too early.
  auto put16 = [&](std::size_t at, std::uint16_t value) {
    if (at + 2 <= file.size()) WriteLittle16(std::span(file).subspan(at).first<2>(), value);
  };
  // The signature goes in byte by byte, as far as the file reaches, so a case can spoil a single
  // one of its four bytes.
  for (std::size_t i = 0; i < 4 && layout.signature_at + i < file.size(); ++i)
    file[layout.signature_at + i] = layout.signature[i];
  put16(layout.signature_at + 4, layout.machine);
  // The optional header follows the 4 bytes of the signature and the 20 of the COFF header, and
  // its magic comes first in it.
  put16(layout.signature_at + 24, layout.magic);
  // The subsystem is 68 bytes into the optional header for PE32 and PE32+ alike, so one offset
  // serves both values of magic.
  put16(layout.signature_at + 24 + 68, layout.subsystem);
  return file;
}

// One file with the verdict on it: kind is what the parse must find, why is what must be said when
// a boot file for the machine `wanted` is asked for. An empty why means the file is accepted.
struct PeCase {
  const char* label;
  Bytes file;
  std::uint16_t wanted;
  PeKind kind;
  std::string why;  // NotAnEfiApplication's phrase
};

// GoogleTest finds this function by the type of its argument and prints the label with a failing
// case, not the bytes of the whole file.
void PrintTo(const PeCase& c, std::ostream* os) { *os << c.label; }

class PeCases : public ::testing::TestWithParam<PeCase> {};

TEST_P(PeCases, SaysWhatTheFileIs) {
  const PeCase& c = GetParam();
  const PeHeader header = ParsePeFile(c.file);
  EXPECT_EQ(header.kind, c.kind);
  EXPECT_EQ(NotAnEfiApplication(header, c.wanted), c.why);
  // IsEfiApplication isn't told which machine is wanted, so it holds for an application of the
  // wrong machine too. An ARM64 application where x86-64 is wanted gets a phrase, and the answer
  // is still true.
  EXPECT_EQ(header.IsEfiApplication(), c.why.empty() || c.why.starts_with("an EFI application for machine type"));
}

// Zeros behind as much of MZ as fits, so sizes 0 and 1 work too. From 64 bytes on there is an
// e_lfanew, and it is 0.
Bytes Mz(std::size_t size) {
  Bytes file(size, 0);
  if (size >= 1) file[0] = 'M';
  if (size >= 2) file[1] = 'Z';
  return file;
}

const std::string kNoMz = "no PE file (no MZ header)";
const std::string kNoSignature = "no PE file (no PE signature)";

// The MZ header counts only when its 64 bytes are all there: 63 bytes that begin with MZ are
// kNoMzHeader, and with 64 the verdict moves on to kNoPeSignature. Headers that the file cuts off
// by one byte are reported like a wrong signature, not as a kind of their own.
INSTANTIATE_TEST_SUITE_P(
    NoPeFile, PeCases,
    ::testing::Values(
        PeCase{"Empty", {}, kMachineX64, PeKind::kNoMzHeader, kNoMz},
        PeCase{"MzAloneIn63Bytes", Mz(63), kMachineX64, PeKind::kNoMzHeader, kNoMz},
        PeCase{"ZmInsteadOfMz", Bytes{'Z', 'M', 0, 0}, kMachineX64, PeKind::kNoMzHeader, kNoMz},
        PeCase{"LowerCaseMz",
               [] {
                 // The file is complete but for the two letters, so nothing else can be the cause
                 // of the verdict.
                 Bytes f = PeFile({});
                 f[0] = 'm';
                 f[1] = 'z';
                 return f;
               }(),
               kMachineX64, PeKind::kNoMzHeader, kNoMz},
        PeCase{"MzHeaderOnly", Mz(64), kMachineX64, PeKind::kNoPeSignature, kNoSignature},
        PeCase{"EndsOneByteBeforeTheSubsystemsEnd", PeFile({.signature_at = 64, .size = 64 + kHeadersSize - 1}),
               kMachineX64, PeKind::kNoPeSignature, kNoSignature},
        PeCase{"SignaturePe01", PeFile({.signature = {'P', 'E', 0, 1}}), kMachineX64, PeKind::kNoPeSignature,
               kNoSignature},
        PeCase{"SignatureLowerCase", PeFile({.signature = {'p', 'e', 0, 0}}), kMachineX64, PeKind::kNoPeSignature,
               kNoSignature},
        PeCase{"ELfanewAtTheMzHeader",
               [] {
                 Bytes f = PeFile({});
                 // e_lfanew was 0x80, in little-endian order the bytes 80 00 00 00, so clearing
                 // the first one makes it 0. The signature is then looked for at the letters MZ,
                 // while the real one still stands at 0x80.
                 f[60] = 0;
                 return f;
               }(),
               kMachineX64, PeKind::kNoPeSignature, kNoSignature},
        PeCase{"ELfanewNear4GiB",
               [] {
                 Bytes f = PeFile({});
                 // Added up in 32 bits, 0xFFFFFFF0 + 94 would wrap round to 78, which lies within
                 // the 222 bytes of this file. The check of the end has to hold without that wrap.
                 WriteLittle32(std::span(f).subspan<60, 4>(), 0xFFFFFFF0u);
                 return f;
               }(),
               kMachineX64, PeKind::kNoPeSignature, kNoSignature}),
    LabelOf<PeCase>);

// The cases fix which reason is told when several apply. A magic that doesn't suit the file's own
// machine comes before the wanted machine: PE32+ for IA-32 is reported as such though x86-64 is
// wanted. A wrong subsystem comes before a wrong machine as well. Machine 0 has no magic to be
// compared with, so that file gets as far as the machine. Headers that end exactly with the file,
// 64 + 94 = 158 bytes, are accepted.
INSTANTIATE_TEST_SUITE_P(
    PeFiles, PeCases,
    ::testing::Values(
        PeCase{"Pe32ForX64", PeFile({.magic = kPe32Magic}), kMachineX64, PeKind::kPe32,
               "a PE32 file for x86-64 (8664h), whose UEFI applications are PE32+ files"},
        PeCase{"RomImageMagic", PeFile({.magic = 0x107}), kMachineX64, PeKind::kUnknownMagic,
               "a PE file, but neither PE32 nor PE32+ (its optional header's magic is 0107h)"},
        PeCase{
            "Ia32Application", PeFile({.machine = kMachineI386, .magic = kPe32Magic}), kMachineI386, PeKind::kPe32, ""},
        PeCase{"Pe32PlusForIa32", PeFile({.machine = kMachineI386}), kMachineI386, PeKind::kPe32Plus,
               "a PE32+ file for IA-32 (014Ch), whose UEFI applications are PE32 files"},
        PeCase{"Pe32ForArm64", PeFile({.machine = kMachineArm64, .magic = kPe32Magic}), kMachineArm64, PeKind::kPe32,
               "a PE32 file for ARM64 (AA64h), whose UEFI applications are PE32+ files"},
        PeCase{"Pe32OfAnotherSubsystem", PeFile({.machine = kMachineI386, .magic = kPe32Magic, .subsystem = 2}),
               kMachineI386, PeKind::kPe32, "a PE32 file of subsystem 2, not 10 (EFI application)"},
        PeCase{"Ia32ApplicationForX64", PeFile({.machine = kMachineI386, .magic = kPe32Magic}), kMachineX64,
               PeKind::kPe32,
               "an EFI application for machine type 014Ch, not x86-64 (8664h), which BOOTX64.EFI must be"},
        PeCase{"WindowsConsoleProgram", PeFile({.subsystem = 3}), kMachineX64, PeKind::kPe32Plus,
               "a PE32+ file of subsystem 3, not 10 (EFI application)"},
        PeCase{"EfiBootServiceDriver", PeFile({.subsystem = 11}), kMachineX64, PeKind::kPe32Plus,
               "a PE32+ file of subsystem 11, not 10 (EFI application)"},
        PeCase{"SubsystemCheckedBeforeMachine", PeFile({.machine = kMachineArm64, .subsystem = 65535}), kMachineX64,
               PeKind::kPe32Plus, "a PE32+ file of subsystem 65535, not 10 (EFI application)"},
        PeCase{"Arm64Application", PeFile({.machine = kMachineArm64}), kMachineX64, PeKind::kPe32Plus,
               "an EFI application for machine type AA64h, not x86-64 (8664h), which BOOTX64.EFI must be"},
        PeCase{"Ia32MachineWithFourDigits", PeFile({.machine = kMachineI386}), kMachineX64, PeKind::kPe32Plus,
               "a PE32+ file for IA-32 (014Ch), whose UEFI applications are PE32 files"},
        PeCase{"UnknownMachine0", PeFile({.machine = 0}), kMachineX64, PeKind::kPe32Plus,
               "an EFI application for machine type 0000h, not x86-64 (8664h), which BOOTX64.EFI must be"},
        PeCase{"X64Application", PeFile({}), kMachineX64, PeKind::kPe32Plus, ""},
        PeCase{"X64ApplicationHeadersAtTheEnd", PeFile({.signature_at = 64}), kMachineX64, PeKind::kPe32Plus, ""},
        PeCase{"X64ApplicationUnalignedELfanew", PeFile({.signature_at = 0x41, .size = 4096}), kMachineX64,
               PeKind::kPe32Plus, ""},
        PeCase{"Arm64ApplicationForArm64", PeFile({.machine = kMachineArm64}), kMachineArm64, PeKind::kPe32Plus, ""},
        PeCase{"X64ApplicationForArm64", PeFile({}), kMachineArm64, PeKind::kPe32Plus,
               "an EFI application for machine type 8664h, not ARM64 (AA64h), which BOOTAA64.EFI must be"},
        PeCase{"RiscVApplicationForIa32", PeFile({.machine = kMachineRiscV64}), kMachineI386, PeKind::kPe32Plus,
               "an EFI application for machine type 5064h, not IA-32 (014Ch), which BOOTIA32.EFI must be"}),
    LabelOf<PeCase>);

// --efi takes an application for any machine that has a boot file.
TEST(PeHeader, AnyMachineWithABootFile) {
  // Without a second argument no particular machine is wanted. Each row is paired with its own
  // magic, since a PE32+ file for IA-32, say, would be refused.
  for (const EfiMachine& row : kEfiMachines)
    EXPECT_EQ(NotAnEfiApplication(ParsePeFile(PeFile({.machine = row.machine, .magic = row.magic}))), "") << row.name;
  // The first 43 characters end behind "01C4h, ", so this compares the start of the phrase and
  // leaves the list of machines to the next check.
  EXPECT_EQ(NotAnEfiApplication(ParsePeFile(PeFile({.machine = 0x01C4, .magic = kPe32Magic}))).substr(0, 43),
            "an EFI application for machine type 01C4h, ")
      << "a machine without a boot file, whichever its kind";
  // The text names four machines in a fixed order, so it has to change along with the list that
  // the phrase gives.
  EXPECT_EQ(NotAnEfiApplication(ParsePeFile(PeFile({.machine = 0x01C4}))),
            "an EFI application for machine type 01C4h, which UEFI starts from no CD or stick (it does for x86-64 "
            "(8664h), ARM64 (AA64h), IA-32 (014Ch), RISC-V 64 (5064h))");
  // The subsystem is judged here too, although ARM64 has a boot file and no machine is asked for.
  EXPECT_EQ(NotAnEfiApplication(ParsePeFile(PeFile({.machine = kMachineArm64, .subsystem = 11}))),
            "a PE32+ file of subsystem 11, not 10 (EFI application)");
  EXPECT_EQ(NotAnEfiApplication(ParsePeFile(Mz(10))), kNoMz);
}

TEST(PeHeader, ReadsTheFieldsFromTheirOffsets) {
  // The two bytes of each field differ, so a swapped byte order would show. The machine 0x1234 and
  // the subsystem 0x0A0B come back as they stand, for the parse reads the fields and leaves the
  // judging to NotAnEfiApplication.
  const PeHeader header =
      ParsePeFile(PeFile({.signature_at = 0x100, .machine = 0x1234, .magic = 0x20B, .subsystem = 0x0A0B}));
  EXPECT_EQ(header.signature_offset, 0x100u);
  EXPECT_EQ(header.machine, 0x1234);
  EXPECT_EQ(header.magic, 0x20B);
  EXPECT_EQ(header.subsystem, 0x0A0B);
}

// A file read in two pieces, as from disk: the first 64 bytes, then the 94
// at e_lfanew, a mebibyte behind them.
TEST(PeHeader, TwoPiecesOfALargeFileGiveWhatTheWholeFileGives) {
  const std::uint32_t distant = 1 << 20;
  const Bytes file = PeFile({.signature_at = distant, .machine = kMachineRiscV64, .size = distant + 4096});
  const std::span<const std::uint8_t> start = std::span(file).first(kMzHeaderSize);
  // An ASSERT, because the second piece is cut out at this offset. The file's size goes in along
  // with the 64 bytes, which can't tell by themselves whether the headers fit.
  ASSERT_EQ(SignatureOffset(start, file.size()), distant);
  const PeHeader pieces = ParsePeHeader(start, std::span(file).subspan(distant, kHeadersSize), file.size());
  const PeHeader whole = ParsePeFile(file);
  EXPECT_EQ(pieces.kind, PeKind::kPe32Plus);
  EXPECT_EQ(pieces.machine, kMachineRiscV64);
  // The same file parsed at once is the measure for the two pieces, so both ways in must keep to
  // the same rules.
  EXPECT_EQ(pieces.kind, whole.kind);
  EXPECT_EQ(pieces.machine, whole.machine);
  EXPECT_EQ(pieces.subsystem, whole.subsystem);
  // Fewer than the 94 bytes at e_lfanew, though the file holds them, are no
  // headers.
  EXPECT_EQ(ParsePeHeader(start, std::span(file).subspan(distant, kHeadersSize - 1), file.size()).kind,
            PeKind::kNoPeSignature);
  // The size, not the bytes given, tells where the file ends.
  EXPECT_EQ(ParsePeHeader(start, std::span(file).subspan(distant, kHeadersSize), distant + kHeadersSize - 1).kind,
            PeKind::kNoPeSignature);
}

TEST(PeHeader, BeginsWithMzLooksAtTwoBytesOnly) {
  EXPECT_TRUE(BeginsWithMz(Bytes{'M', 'Z'}));
  EXPECT_FALSE(BeginsWithMz(Bytes{'M'}));
  EXPECT_FALSE(BeginsWithMz(Bytes{0xEB, 0x3C, 0x90}));  // a FAT boot sector's jump
  // The letters alone are no MZ header: e_lfanew at offset 60 lies far behind these two bytes, so
  // there is no offset to return.
  EXPECT_FALSE(SignatureOffset(Bytes{'M', 'Z'}, 2).has_value());
}

TEST(EfiMachines, EachMachineHasItsOwnBootFile) {
  std::set<std::string_view> files;
  for (const EfiMachine& row : kEfiMachines) {
    // The insertion reports false for a name already in the set, which is how two machines sharing
    // a boot file would be found.
    EXPECT_TRUE(files.insert(row.boot_file).second) << row.boot_file;
    // The way back from the machine number must end at the same row. With two rows for one
    // machine, one of them would get the other's file name and fail.
    EXPECT_EQ(FindEfiMachine(row.machine)->boot_file, row.boot_file);
  }
  // The loop compares the table with itself, so a misspelt name would pass there. These lines pin
  // the names themselves.
  EXPECT_EQ(FindEfiMachine(kMachineX64)->boot_file, "BOOTX64.EFI");
  EXPECT_EQ(FindEfiMachine(kMachineArm64)->boot_file, "BOOTAA64.EFI");
  EXPECT_EQ(FindEfiMachine(kMachineI386)->boot_file, "BOOTIA32.EFI");
  EXPECT_EQ(FindEfiMachine(kMachineRiscV64)->boot_file, "BOOTRISCV64.EFI");
  EXPECT_FALSE(FindEfiMachine(0x01C4).has_value());  // ARMv7 Thumb-2: no entry
}

}  // namespace
}  // namespace telvaro::pe
