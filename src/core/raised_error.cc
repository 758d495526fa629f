// SPDX-License-Identifier: MIT
#include "core/raised_error.h"

#include <string_view>

namespace telvaro {

namespace {

// FNV-1a of the file's base name, folded to 16 bits: the same for every
// build of the same source, whatever folder it was built in.
std::uint16_t FileCode(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

void RaiseError(ErrorNumber number, const char* file, unsigned line) {
  std::uint32_t location = static_cast<std::uint32_t>(FileCode(file)) << 16 | (line & 0xFFFF);
  throw RaisedError(number, location);
}

}  // namespace telvaro
