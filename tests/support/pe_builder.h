// SPDX-License-Identifier: MIT
// PE files built in memory for the tests: a UEFI application's headers
// (PE32+, subsystem 10) for a machine, sections with their raw data, and
// UTF-16 strings in its data, as shim keeps the names of the files it
// loads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/little_endian.h"
#include "formats/pe_header.h"
#include "formats/pe_sections.h"

namespace telvaro::pe {

struct PeBuild {
  std::uint16_t machine = kMachineX64;
  std::vector<std::pair<std::string, std::string>> sections;  // name, raw data
  std::vector<std::u16string> strings;                        // UTF-16 strings behind the sections, each ended by 0
};

// The file: the MZ header, the signature at 64, the COFF header with the
// sections' count, a 240-byte optional header, the section table, then
// each section's data and the strings, at even offsets.
inline std::vector<std::uint8_t> BuildPe(const PeBuild& build) {
  constexpr std::size_t kOptionalSize = 240;
  constexpr std::size_t kTable = 64 + 24 + kOptionalSize;
  std::vector<std::uint8_t> file(kTable + build.sections.size() * kSectionHeaderSize, 0);
  file[0] = 'M';
  file[1] = 'Z';
  auto put16 = [&](std::size_t at, std::uint16_t v) { WriteLittle16(std::span(file).subspan(at).first<2>(), v); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { WriteLittle32(std::span(file).subspan(at).first<4>(), v); };
  put32(60, 64);
  file[64] = 'P';
  file[65] = 'E';
  put16(64 + 4, build.machine);
  put16(64 + 6, static_cast<std::uint16_t>(build.sections.size()));
  put16(64 + 20, kOptionalSize);
  put16(64 + 24, kPe32PlusMagic);
  put16(64 + 24 + 68, kEfiApplicationSubsystem);
  for (std::size_t i = 0; i < build.sections.size(); ++i) {
    const auto& [name, data] = build.sections[i];
    const std::size_t row = kTable + i * kSectionHeaderSize;
    std::copy(name.begin(), name.end(), file.begin() + static_cast<std::ptrdiff_t>(row));
    put32(row + 16, static_cast<std::uint32_t>(data.size()));
    put32(row + 20, static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), data.begin(), data.end());
    if (file.size() % 2 != 0) file.push_back(0);
  }
  for (const std::u16string& text : build.strings) {
    for (const char16_t unit : text) {
      file.push_back(static_cast<std::uint8_t>(unit));
      file.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    file.insert(file.end(), {0, 0});
  }
  return file;
}

// shim as Debian builds it: its .sbat section, its helpers' names and,
// unless empty, its second stage's ("\\grubx64.efi").
inline std::vector<std::uint8_t> BuildShim(std::uint16_t machine, const std::u16string& second_stage) {
  PeBuild build{
      machine,
      {{".text", std::string(64, '\xC3')},
       {".sbat",
        "sbat,1,SBAT Version,sbat,1,https://example.org/SBAT.md\nshim,4,UEFI shim,shim,1,"
        "https://example.org/shim\nshim.debian,1,Debian,shim,16.1,https://example.org/\n"}},
      {u"\\fbx64.efi", u"Could not get image for bootx64.efi: %r", u"\\EFI\\BOOT\\fbx64.efi", u"\\mmx64.efi"}};
  if (!second_stage.empty()) build.strings.push_back(second_stage);
  return BuildPe(build);
}

}  // namespace telvaro::pe
