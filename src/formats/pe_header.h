// SPDX-License-Identifier: MIT
// The headers of a PE file as far as they tell whether it is a UEFI
// application and for which machine: the MZ header and its e_lfanew (byte
// 60), the "PE\0\0" signature there, the COFF header's machine (signature +
// 4), and the optional header's magic (signature + 24) and subsystem
// (signature + 24 + 68).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace telvaro::pe {

// The MZ header's bytes, through e_lfanew at 60.
inline constexpr std::size_t kMzHeaderSize = 64;
// The bytes from the signature on that the check reads: the signature (4),
// the COFF header (20) and the optional header through its subsystem (70).
inline constexpr std::size_t kHeadersSize = 94;

inline constexpr std::uint16_t kPe32Magic = 0x10B;      // 32-bit images
inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;  // 64-bit images
inline constexpr std::uint16_t kEfiApplicationSubsystem = 10;

inline constexpr std::uint16_t kMachineX64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;
inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineRiscV64 = 0x5064;

// How far a file is a PE image, in the order the checks go.
enum class PeKind {
  kNoMzHeader,     // shorter than 64 bytes, or not "MZ" at its start
  kNoPeSignature,  // no "PE\0\0" at e_lfanew, or the file ends before the subsystem
  kUnknownMagic,   // a PE file whose optional header's magic is neither 10Bh nor 20Bh
  kPe32,           // magic 10Bh
  kPe32Plus,       // magic 20Bh
};

// What the headers say. The fields behind the kind that was reached stay 0.
struct PeHeader {
  PeKind kind = PeKind::kNoMzHeader;
  std::uint32_t signature_offset = 0;  // e_lfanew
  std::uint16_t machine = 0;
  std::uint16_t magic = 0;
  std::uint16_t subsystem = 0;

  // A PE32 or PE32+ file of subsystem 10, for whichever machine, and of
  // the kind its machine's applications are when the machine is one of
  // kEfiMachines'.
  bool IsEfiApplication() const;
};

// A machine that UEFI starts from a removable medium, the name of the file
// in /EFI/BOOT that it starts, and the optional header its applications
// have: PE32 on a 32-bit machine, PE32+ on a 64-bit one.
struct EfiMachine {
  std::uint16_t machine;
  std::string_view name;       // as the refusal names it: "x86-64"
  std::string_view boot_file;  // "BOOTX64.EFI"
  std::uint16_t magic;
};

inline constexpr std::array<EfiMachine, 4> kEfiMachines{{
    {kMachineX64, "x86-64", "BOOTX64.EFI", kPe32PlusMagic},
    {kMachineArm64, "ARM64", "BOOTAA64.EFI", kPe32PlusMagic},
    {kMachineI386, "IA-32", "BOOTIA32.EFI", kPe32Magic},
    {kMachineRiscV64, "RISC-V 64", "BOOTRISCV64.EFI", kPe32PlusMagic},
}};

// The table's row for a machine type; nothing for a machine not in it.
std::optional<EfiMachine> FindEfiMachine(std::uint16_t machine);

// True when the file begins with "MZ", whatever its length: the bytes that
// tell an application from a FAT image.
bool BeginsWithMz(std::span<const std::uint8_t> file_start);

// e_lfanew, where the PE signature should stand: from the file's first
// bytes (at least 64 of them, or all of a shorter file) and its size.
// Nothing when the file has no MZ header.
std::optional<std::uint32_t> SignatureOffset(std::span<const std::uint8_t> file_start, std::uint64_t file_size);

// The headers from the file's first bytes (as for SignatureOffset) and the
// bytes from e_lfanew on (up to kHeadersSize of them; fewer only where the
// file ends), with the file's size.
PeHeader ParsePeHeader(std::span<const std::uint8_t> file_start, std::span<const std::uint8_t> at_signature,
                       std::uint64_t file_size);

// The headers of a file held whole in memory.
PeHeader ParsePeFile(std::span<const std::uint8_t> file);

// What keeps the file from being a UEFI application for `wanted` (one of
// kEfiMachines' machines), as a phrase that follows "is": for example "no
// PE file (no MZ header)", or "an EFI application for machine type AA64h,
// not x86-64 (8664h), which BOOTX64.EFI must be". Empty when it is one.
std::string NotAnEfiApplication(const PeHeader& header, std::uint16_t wanted);

// As above, for any machine of kEfiMachines: an application for a machine
// that has no boot file there ("machine type 01C4h") is refused too.
std::string NotAnEfiApplication(const PeHeader& header);

}  // namespace telvaro::pe
