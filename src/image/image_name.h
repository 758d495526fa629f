// SPDX-License-Identifier: MIT
// The name of the image: the checks it must pass before the file system is
// consulted, and how it is matched to the names of a file system that
// tells upper from lower case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/raised_error.h"
#include "image/file_system.h"

namespace telvaro {

// The longest full path an image may have, "." and ".." folded away.
inline constexpr std::size_t kLongestImagePath = 129;

// 0 when the name passes every check, otherwise the error number of the
// first check that fails. The file system tells the current directory and,
// for a name with a drive letter, that drive's current directory.
ErrorNumber CheckImageName(std::string_view name, FileSystem& file_system);

// The same checks, with what the first that fails found, in words ("the
// part 'a.b.iso' holds more than one dot"); error 0 and no words when the
// name passes. The checks judge letters in either case alike, so a name
// as typed is judged as its upper-cased command tail is.
struct NameRefusal {
  ErrorNumber error = 0;
  std::string reason;
};
NameRefusal JudgeImageName(std::string_view name, FileSystem& file_system);

// The path to open for a name as the user typed it, backslashes counting as
// slashes, letters compared with a to z taken as A to Z and no other byte
// folded:
// - the spelling as typed, when something of that name exists;
// - otherwise the one existing entry whose whole path matches;
// - when none matches, the place of a new file: in the folder as typed
//   when it exists, otherwise in the one folder whose path matches.
// Nothing when several entries (or, for a new file, several folders)
// match, or when the search has spent its bounded number of file system
// calls before it could tell: the open then fails with 76 and creates
// nothing.
std::optional<std::string> ResolveImagePath(std::string_view typed, FileSystem& file_system);

}  // namespace telvaro
