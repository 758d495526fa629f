// SPDX-License-Identifier: MIT
// The files prepare-iso makes while it works, each removed again on every
// end of the run unless it is kept: a private work folder under TMPDIR, and
// the image under a temporary name in OUTPUT's own folder until it takes
// OUTPUT's name.
#pragma once

#include <cstddef>
#include <string>

#include "prepare/work_file_system.h"

namespace telvaro::prepare {

// The longest name the builder is given for the image it writes; it runs in
// the image's folder and writes to the name alone. xorriso 1.5.4 writes an
// image with up to three times the thread switches, and a third more time,
// when its -o argument has 20 bytes or more, whatever the folder.
inline constexpr std::size_t kBuilderOutputName = 19;

// A new name in the folder of the path `near`: a dot, near's own name, a
// dot and six random letters, then `suffix`; near's name cut, at the start
// of a UTF-8 character, where the whole would pass `longest` bytes (at most
// the 255 bytes a name may have). The caller makes it with exclusive
// creation and tries another when it is taken.
std::string TemporaryNameBeside(const std::string& near, const std::string& suffix, std::size_t longest = 255);

// The private work folder: made in `parent` as prepare-iso.XXXXXX, only
// for this user; removed with all it holds when this goes.
class WorkFolder {
 public:
  // Refuses with a line naming `parent` when no folder can be made there.
  WorkFolder(WorkFileSystem& files, const std::string& parent);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  WorkFileSystem& files_;
  std::string path_;
};

// The image while it is being built and checked: an empty file made with
// exclusive creation beside OUTPUT, under a name of at most
// kBuilderOutputName bytes; Keep() renames it over OUTPUT, and otherwise it
// is removed when this goes, OUTPUT left as it was.
class PendingOutput {
 public:
  // Refuses with a line naming the folder when the file cannot be made.
  PendingOutput(WorkFileSystem& files, const std::string& output);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& path() const { return path_; }
  // Gives the image OUTPUT's name; refuses when the rename fails.
  void Keep();

 private:
  WorkFileSystem& files_;
  std::string output_;
  std::string path_;
  bool kept_ = false;
};

// Removes a file, or a folder with all it holds (links themselves, never
// what they name); what cannot be removed stays.
void RemoveTree(WorkFileSystem& files, const std::string& path);

// The folder part of a path ("." for a bare name), and the last part.
std::string FolderOf(const std::string& path);
std::string LastPartOf(const std::string& path);

}  // namespace telvaro::prepare
