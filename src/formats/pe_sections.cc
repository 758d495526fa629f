// SPDX-License-Identifier: MIT
#include "formats/pe_sections.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/little_endian.h"
#include "formats/pe_header.h"

namespace telvaro::pe {

namespace {

constexpr std::size_t kSectionCountAt = 6;  // from the signature on
constexpr std::size_t kOptionalHeaderSizeAt = 20;
constexpr std::size_t kOptionalHeaderAt = 24;

// A character of a file name as shim's second stage has it: letters,
// digits, "_", "-" and ".".
bool NameCharacter(std::uint16_t unit) {
  return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9') || unit == '_' ||
         unit == '-' || unit == '.';
}

// The second-stage name of one UTF-16 string, or an empty one.
std::string SecondStageName(const std::u16string& text) {
  std::size_t slashes = 0;
  while (slashes < text.size() && text[slashes] == u'\\') ++slashes;
  if (slashes < 1 || slashes > 2) return "";
  std::string name;
  for (std::size_t i = slashes; i < text.size(); ++i) {
    if (!NameCharacter(text[i])) return "";
    name.push_back(static_cast<char>(text[i]));
  }
  const std::string upper = AsciiUpper(name);
  if (upper.size() <= 4 || !upper.ends_with(".EFI") || upper.starts_with("FB") || upper.starts_with("MM")) return "";
  return name;
}

}  // namespace

std::vector<PeSection> ReadSectionTable(std::span<const std::uint8_t> file) {
  const PeHeader header = ParsePeFile(file);
  if (header.kind == PeKind::kNoMzHeader || header.kind == PeKind::kNoPeSignature) return {};
  const std::uint64_t at = header.signature_offset;
  const std::span<const std::uint8_t> coff = file.subspan(at);
  const std::uint16_t count = ReadLittle16(coff, kSectionCountAt);
  const std::uint64_t table = at + kOptionalHeaderAt + ReadLittle16(coff, kOptionalHeaderSizeAt);
  if (table + std::uint64_t{count} * kSectionHeaderSize > file.size()) return {};
  std::vector<PeSection> sections;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::span<const std::uint8_t> row =
        file.subspan(table + std::size_t{i} * kSectionHeaderSize, kSectionHeaderSize);
    PeSection section;
    for (std::size_t c = 0; c < 8 && row[c] != 0; ++c) section.name.push_back(static_cast<char>(row[c]));
    const std::uint64_t offset = ReadLittle32(row, 20), size = ReadLittle32(row, 16);
    section.file_offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, file.size()));
    section.file_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, file.size() - section.file_offset));
    sections.push_back(section);
  }
  return sections;
}

std::optional<std::span<const std::uint8_t>> SectionData(std::span<const std::uint8_t> file, const std::string& name) {
  for (const PeSection& section : ReadSectionTable(file))
    if (section.name == name) return file.subspan(section.file_offset, section.file_size);
  return std::nullopt;
}

std::vector<std::string> SbatComponents(std::span<const std::uint8_t> sbat) {
  std::vector<std::string> components;
  std::string line;
  for (std::size_t i = 0; i <= sbat.size(); ++i) {
    const char c = i < sbat.size() ? static_cast<char>(sbat[i]) : '\n';
    if (c != '\n' && c != '\0') {
      line.push_back(c);
      continue;
    }
    if (!line.empty()) components.push_back(line.substr(0, line.find(',')));
    line.clear();
    if (c == '\0') break;
  }
  return components;
}

ShimFacts ReadShimFacts(std::span<const std::uint8_t> file) {
  ShimFacts facts;
  const std::optional<std::span<const std::uint8_t>> sbat = SectionData(file, ".sbat");
  if (!sbat) return facts;
  const std::vector<std::string> components = SbatComponents(*sbat);
  facts.is_shim = std::find(components.begin(), components.end(), "shim") != components.end();
  if (!facts.is_shim) return facts;
  // The file's UTF-16 strings: runs of code units at even offsets, ended
  // by a zero unit.
  std::u16string text;
  for (std::size_t i = 0; i + 1 < file.size(); i += 2) {
    const std::uint16_t unit = ReadLittle16(file, i);
    if (unit != 0 && unit < 0x80) {
      text.push_back(static_cast<char16_t>(unit));
      continue;
    }
    if (unit == 0) facts.second_stage = SecondStageName(text);
    text.clear();
    if (!facts.second_stage.empty()) break;
  }
  return facts;
}

}  // namespace telvaro::pe
