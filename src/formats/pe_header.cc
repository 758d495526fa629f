// SPDX-License-Identifier: MIT
#include "formats/pe_header.h"

#include <algorithm>

#include "core/little_endian.h"

namespace telvaro::pe {

namespace {

// Reads the few PE header fields that decide whether a file is a UEFI application, and words the
// reason when it is not. SignatureOffset finds where the PE signature should stand, and
// ParsePeHeader checks sizes and signatures in turn, recording in kind how far it got. A caller
// that holds only pieces of a file calls SignatureOffset first, fetches the bytes there and hands
// both pieces to ParsePeHeader; ParsePeFile does this for a file in memory. Both
// NotAnEfiApplication overloads share the check in NotAnApplication and then differ in the
// machines they accept.
constexpr std::size_t kSignatureOffsetAt = 60;  // e_lfanew
constexpr std::size_t kMachineAt = 4;           // from the signature on
constexpr std::size_t kMagicAt = 24;
// Takes bytes 92 and 93, the last two of kHeadersSize; a field read from further on needs a larger
// kHeadersSize, or the size check no longer covers it.
constexpr std::size_t kSubsystemAt = 24 + 68;

// Four upper-case hex digits and "h": "8664h", "014Ch".
std::string HexWord(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  // Fills from the right: for 014Ch the digits come as C, 4, 1, 0, so a leading zero stays.
  for (std::size_t i = 0; i < 4; ++i) text[3 - i] = kDigits[(value >> (4 * i)) & 0xF];
  return text + "h";
}

}  // namespace

std::optional<EfiMachine> FindEfiMachine(std::uint16_t machine) {
  for (const EfiMachine& row : kEfiMachines)
    if (row.machine == machine) return row;
  return std::nullopt;
}

bool BeginsWithMz(std::span<const std::uint8_t> file_start) {
  return file_start.size() >= 2 && file_start[0] == 'M' && file_start[1] == 'Z';
}

std::optional<std::uint32_t> SignatureOffset(std::span<const std::uint8_t> file_start, std::uint64_t file_size) {
  // Both lengths must reach 64 because e_lfanew takes bytes 60 to 63. The value returned is not
  // compared with the file size; that is left to the callers.
  if (file_size < kMzHeaderSize || file_start.size() < kMzHeaderSize || !BeginsWithMz(file_start)) return std::nullopt;
  return ReadLittle32(file_start, kSignatureOffsetAt);
}

PeHeader ParsePeHeader(std::span<const std::uint8_t> file_start, std::span<const std::uint8_t> at_signature,
                       std::uint64_t file_size) {
  PeHeader header;
  const std::optional<std::uint32_t> offset = SignatureOffset(file_start, file_size);
  if (!offset) return header;
  // Set before the checks below, so that each early return reports a missing signature.
  header.kind = PeKind::kNoPeSignature;
  header.signature_offset = *offset;
  // The sum is made in 64 bits: in 32 bits an e_lfanew of FFFFFFF0h plus 94 would wrap to 78 and
  // pass.
  if (std::uint64_t{*offset} + kHeadersSize > file_size || at_signature.size() < kHeadersSize) return header;
  if (at_signature[0] != 'P' || at_signature[1] != 'E' || at_signature[2] != 0 || at_signature[3] != 0) return header;
  header.machine = ReadLittle16(at_signature, kMachineAt);
  header.magic = ReadLittle16(at_signature, kMagicAt);
  header.subsystem = ReadLittle16(at_signature, kSubsystemAt);
  header.kind = header.magic == kPe32PlusMagic ? PeKind::kPe32Plus
                : header.magic == kPe32Magic   ? PeKind::kPe32
                                               : PeKind::kUnknownMagic;
  return header;
}

bool PeHeader::IsEfiApplication() const {
  if ((kind != PeKind::kPe32 && kind != PeKind::kPe32Plus) || subsystem != kEfiApplicationSubsystem) return false;
  const std::optional<EfiMachine> row = FindEfiMachine(machine);
  // A machine outside kEfiMachines has no magic to compare with and passes; a PE32+ file for 014Ch
  // does not.
  return !row || row->magic == magic;
}

PeHeader ParsePeFile(std::span<const std::uint8_t> file) {
  const std::optional<std::uint32_t> offset = SignatureOffset(file, file.size());
  std::span<const std::uint8_t> at_signature;
  // An offset at or past the end leaves the span empty, which ParsePeHeader reports as
  // kNoPeSignature. In a file of 200 bytes with offset 128, 72 bytes remain, too few as well.
  if (offset && *offset < file.size())
    at_signature = file.subspan(*offset, std::min<std::size_t>(kHeadersSize, file.size() - *offset));
  return ParsePeHeader(file, at_signature, file.size());
}

namespace {

std::string KindName(std::uint16_t magic) { return magic == kPe32Magic ? "PE32" : "PE32+"; }

// What keeps the file from being a UEFI application for any machine: its
// headers, its subsystem, and for a machine of kEfiMachines the kind of
// its optional header.
std::string NotAnApplication(const PeHeader& header) {
  switch (header.kind) {
    case PeKind::kNoMzHeader: return "no PE file (no MZ header)";
    case PeKind::kNoPeSignature: return "no PE file (no PE signature)";
    case PeKind::kUnknownMagic:
      return "a PE file, but neither PE32 nor PE32+ (its optional header's magic is " + HexWord(header.magic) + ")";
    case PeKind::kPe32:
    case PeKind::kPe32Plus: break;
  }
  if (header.subsystem != kEfiApplicationSubsystem)
    return "a " + KindName(header.magic) + " file of subsystem " + std::to_string(header.subsystem) +
           ", not 10 (EFI application)";
  const std::optional<EfiMachine> row = FindEfiMachine(header.machine);
  if (row && row->magic != header.magic)
    return "a " + KindName(header.magic) + " file for " + std::string(row->name) + " (" + HexWord(row->machine) +
           "), whose UEFI applications are " + KindName(row->magic) + " files";
  return "";
}

}  // namespace

std::string NotAnEfiApplication(const PeHeader& header, std::uint16_t wanted) {
  // Header faults come first, since machine is still 0 when no signature was found.
  if (std::string why = NotAnApplication(header); !why.empty()) return why;
  if (header.machine == wanted) return "";
  const std::optional<EfiMachine> row = FindEfiMachine(wanted);
  const std::string name = row ? std::string(row->name) : "machine type " + HexWord(wanted);
  const std::string boot_file = row ? std::string(row->boot_file) : "its boot file";
  return "an EFI application for machine type " + HexWord(header.machine) + ", not " + name + " (" + HexWord(wanted) +
         "), which " + boot_file + " must be";
}

std::string NotAnEfiApplication(const PeHeader& header) {
  if (std::string why = NotAnApplication(header); !why.empty()) return why;
  if (FindEfiMachine(header.machine)) return "";
  std::string names;
  // The separator is left out only before the first row: "x86-64 (8664h), ARM64 (AA64h), ...".
  for (const EfiMachine& row : kEfiMachines)
    names += std::string(names.empty() ? "" : ", ") + std::string(row.name) + " (" + HexWord(row.machine) + ")";
  return "an EFI application for machine type " + HexWord(header.machine) +
         ", which UEFI starts from no CD or stick (it does for " + names + ")";
}

}  // namespace telvaro::pe
