// SPDX-License-Identifier: MIT
// What prepare-iso asks of the file system beyond what the image needs: a
// link described as itself, a link's target, a private folder, the files it
// makes and removes again, and the rename that puts a finished image in
// place. The same seam as the image's, extended; none of the calls raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/file_system.h"

namespace telvaro {

// FileSystem is a virtual base, so that a system's file system can take the
// image's calls from its own implementation of FileSystem.
class WorkFileSystem : public virtual FileSystem {
 public:
  // As PathInfo, but a symbolic link is described itself (is_link), not the
  // file it names.
  virtual FileInfo LinkInfo(const std::string& path) = 0;
  // The target of a symbolic link, byte for byte; nothing when path is no link.
  virtual std::optional<std::string> ReadLink(const std::string& path) = 0;
  // The absolute path of what path names, with every symbolic link on the
  // way and at its end followed and no "." or ".." left; nothing when path
  // names nothing.
  virtual std::optional<std::string> RealPath(const std::string& path) = 0;
  // A new folder that only this user may enter; kExists when the name is taken.
  virtual FileFault MakeDirectory(const std::string& path) = 0;
  // Removes a file, or a folder that is empty; a symbolic link goes itself,
  // what it names stays.
  virtual FileFault Remove(const std::string& path) = 0;
  // Sets a file's or a folder's modification and access times to `seconds`
  // since 1970 (UTC).
  virtual FileFault SetTimes(const std::string& path, std::int64_t seconds) = 0;
  // Gives the file `from` the name `to` in one step, replacing what `to`
  // named: a reader sees the old file or the new one, never a part. It
  // fails between two devices (file systems); a folder replaces only an
  // empty folder.
  virtual FileFault Rename(const std::string& from, const std::string& to) = 0;
};

}  // namespace telvaro
