// SPDX-License-Identifier: MIT
// Whole files read and copied through the file-system seam.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/file_system.h"

namespace telvaro::prepare {

// Up to `count` bytes from the start of a file; nothing when it cannot be
// opened or read.
std::optional<std::vector<std::uint8_t>> ReadFront(FileSystem& files, const std::string& path, std::size_t count);

// Copies `from` into a new file `to`, which must not exist yet; false when
// that cannot be done (a part copied may stay behind in `to`).
bool CopyFile(FileSystem& files, const std::string& from, const std::string& to);

// Appends zeros to the file `path` of `size` bytes until it is `padded`
// bytes long; false when that cannot be done.
bool PadWithZeros(FileSystem& files, const std::string& path, std::uint64_t size, std::uint64_t padded);

}  // namespace telvaro::prepare
