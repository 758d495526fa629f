// SPDX-License-Identifier: MIT
// The folder whose files go onto the CD, read through once before the
// build: the names telvaro would take for its own, the names Joliet would
// make equal, and the least size of the image.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "prepare/work_file_system.h"

namespace telvaro::prepare {

// Whether a name holds BOOTCAT or OSBOOT in any case: telvaro takes the
// first such name in an image for its own files, so none may stand on the
// CD beside BOOTCAT.BIN and OSBOOT.IMG.
bool ContainsBootName(const std::string& text);

// A file's identity: its device and inode.
using Identity = std::pair<std::uint64_t, std::uint64_t>;
inline Identity IdentityOf(const FileInfo& info) { return {info.device, info.inode}; }

// Joliet (with -joliet-long) keeps the first 103 characters of a name.
inline constexpr std::size_t kJolietNameCharacters = 103;

struct FolderScan {
  Identity folder;                 // the folder's own identity
  std::set<Identity> files;        // every file in it, by identity (hard links once)
  std::vector<std::string> paths;  // the same files, a path each, for messages
  std::int64_t data_sectors = 0;   // the files' data in whole 2048-byte sectors, hard links once
};

// Reads the folder (as given in `folder`, shown as `shown` in messages) and
// refuses, with the line that says why, when it cannot be read, when it
// holds a name that the image's own files take (own_names, in its top
// level, in any case), a name or a link target that contains BOOTCAT or
// OSBOOT in any case, or two names of one folder that agree in their first
// 103 characters.
FolderScan ScanFolder(WorkFileSystem& files, const std::string& folder, const std::string& shown,
                      const std::vector<std::string>& own_names);

}  // namespace telvaro::prepare
