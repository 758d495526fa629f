// SPDX-License-Identifier: MIT
// prepare-iso's file system of this machine, through POSIX calls: the
// image's calls and the ones of its work.
#pragma once

#include "platform/posix/file_system_posix.h"
#include "prepare/work_file_system.h"

namespace telvaro {

class PosixWorkFileSystem final : public PosixFileSystem, public WorkFileSystem {
 public:
  FileInfo LinkInfo(const std::string& path) override;
  std::optional<std::string> ReadLink(const std::string& path) override;
  std::optional<std::string> RealPath(const std::string& path) override;
  FileFault SetTimes(const std::string& path, std::int64_t seconds) override;
  FileFault MakeDirectory(const std::string& path) override;
  FileFault Remove(const std::string& path) override;
  FileFault Rename(const std::string& from, const std::string& to) override;
};

}  // namespace telvaro
