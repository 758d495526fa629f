// SPDX-License-Identifier: MIT
// The section table of a PE file held whole in memory, and what two kinds
// of boot program say in it: the components a .sbat section names (its
// CSV lines, the component's name first), and shim's name for the second
// stage it loads from its own folder ("\grubx64.efi"), a UTF-16 string in
// its data. The COFF header gives the number of sections (signature + 6)
// and the optional header's size (signature + 20); the table follows the
// optional header, 40 bytes a section: the name (8 bytes, padded with
// zeros), then at 16 the size of its raw data and at 20 its file offset.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace telvaro::pe {

inline constexpr std::size_t kSectionHeaderSize = 40;

struct PeSection {
  std::string name;  // ".sbat": up to 8 bytes, without the padding
  std::uint32_t file_offset = 0;
  std::uint32_t file_size = 0;  // of the raw data; within the file
};

// The sections of a PE file, in the table's order; empty when the file has
// no PE signature or its table does not lie inside it. A section whose raw
// data runs past the end of the file is cut at the end.
std::vector<PeSection> ReadSectionTable(std::span<const std::uint8_t> file);

// The raw data of the first section of that name; nothing when there is none.
std::optional<std::span<const std::uint8_t>> SectionData(std::span<const std::uint8_t> file, const std::string& name);

// The components that a .sbat section's lines name, their first field
// ("sbat", "shim", "shim.debian"), in order; a line of zeros ends it.
std::vector<std::string> SbatComponents(std::span<const std::uint8_t> sbat);

// What a boot program is as far as shim goes.
struct ShimFacts {
  bool is_shim = false;      // its .sbat section names the component "shim"
  std::string second_stage;  // the file it loads from its own folder ("grubx64.efi"); empty when not found
};

// shim is told by its .sbat section. Its second stage is the first UTF-16
// string of the file that is a file name behind one or two backslashes
// ("\\grubx64.efi") and not one of shim's own helpers, which it names the
// same way: fb*.efi (the fallback) and mm*.efi (the key manager).
ShimFacts ReadShimFacts(std::span<const std::uint8_t> file);

}  // namespace telvaro::pe
