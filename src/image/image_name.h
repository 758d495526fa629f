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

// The path to open for a name as the user typed it, backslashes counting as
// slashes: the spelling as typed when something of that name exists;
// otherwise the first existing file among the case variants of the whole
// path, found depth first with the typed spelling of each component before
// the others in directory order (the search is bounded); otherwise the place
// for a new file, where each folder is as typed or is its one case variant.
// Where a folder has none or several variants, the rest keeps the typed
// spelling: the open then finds no such folder and creates nothing.
std::string ResolveImagePath(std::string_view typed, FileSystem& file_system);

}  // namespace telvaro
