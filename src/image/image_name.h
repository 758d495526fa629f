// The name of the image: the checks it must pass before the file system is
// consulted, and how it is matched to the names of a file system that
// tells upper from lower case.
#pragma once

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

// The path to open for a name as the user typed it: the spelling as typed
// when something of that name exists, otherwise each component matched to
// an existing entry without regard to case (the first in byte order where
// several match). Components that match nothing keep their spelling, so a
// missing file is created as typed. Backslashes count as slashes.
std::string ResolveImagePath(std::string_view typed, FileSystem& file_system);

}  // namespace telvaro
