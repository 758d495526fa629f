// SPDX-License-Identifier: MIT
#include "prepare/work_area.h"

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "prepare/refusal.h"

namespace telvaro::prepare {

namespace {

// Makes the run's temporary files and sees to their removal. WorkFolder and PendingOutput each try
// random names, up to this many, until an exclusive creation succeeds, and their destructors
// remove what was made, unless Keep() has renamed the image. A constructor that refuses has made
// nothing, so nothing is left behind. The path helpers work on the text alone and ask the file
// system nothing.
constexpr int kTries = 100;
constexpr std::size_t kNameMax = 255;  // bytes of one name (NAME_MAX)

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  // The array's size counts its closing zero byte, so the last letter is at sizeof - 2, index 61
  // of 62 letters.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (int i = 0; i < 6; ++i) letters += kLetters[pick(random)];
  return letters;
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "a/b/" is b's folder a
  if (end == 0) return ".";
  std::size_t slash = path.find_last_of('/', end - 1);
  if (slash == std::string::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  // Runs of slashes count as one: "a//b" gives "a", and "/b" and "//b" both give "/".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastPartOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 0) return "";
  std::size_t start = path.find_last_of('/', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  // For "/" the start equals the end, so the last part is empty.
  return path.substr(start, end - start);
}

std::string TemporaryNameBeside(const std::string& near, const std::string& suffix, std::size_t longest) {
  std::string name = LastPartOf(near);
  longest = std::min(longest, kNameMax);
  // The bytes left for near's name. With longest 19 and ".part", the dots, letters and suffix take
  // 13 and leave 6, so "debian.iso" becomes ".debian.XXXXXX.part". The inner min keeps the
  // subtraction from wrapping when even those do not fit.
  const std::size_t room = longest - std::min(longest, 1 + 1 + 6 + suffix.size());
  if (name.size() > room) {
    // name[cut] is the first byte dropped; while it continues a character, the cut moves back to
    // that character's start. With room 6 and a two-byte letter at bytes 5 and 6, five bytes stay.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    name.resize(cut);
  }
  return Joined(FolderOf(near), "." + name + "." + RandomLetters() + suffix);
}

WorkFolder::WorkFolder(WorkFileSystem& files, const std::string& parent) : files_(files) {
  for (int i = 0; i < kTries; ++i) {
    std::string path = Joined(parent, "prepare-iso." + RandomLetters());
    FileFault made = files_.MakeDirectory(path);
    if (made == FileFault::kNone) {
      path_ = std::move(path);
      return;
    }
    // Only a taken name is worth another try; any other fault would most likely repeat.
    if (made != FileFault::kExists) break;
  }
  Refuse("cannot make a work folder in '" + parent + "' (TMPDIR, or /tmp): set TMPDIR to a folder you can write");
}

WorkFolder::~WorkFolder() { RemoveTree(files_, path_); }

PendingOutput::PendingOutput(WorkFileSystem& files, const std::string& output) : files_(files), output_(output) {
  for (int i = 0; i < kTries; ++i) {
    std::string path = TemporaryNameBeside(output, ".part", kBuilderOutputName);
    FileFault made = files_.Create(path);
    if (made == FileFault::kNone) {
      path_ = std::move(path);
      return;
    }
    if (made != FileFault::kExists) break;
  }
  Refuse("cannot write into '" + FolderOf(output) + "'");
}

PendingOutput::~PendingOutput() {
  if (!kept_) files_.Remove(path_);
}

void PendingOutput::Keep() {
  // A failed rename throws before kept_ is set, so the destructor still removes the temporary
  // file.
  if (files_.Rename(path_, output_) != FileFault::kNone) Refuse("cannot give the image the name '" + output_ + "'");
  kept_ = true;
}

void RemoveTree(WorkFileSystem& files, const std::string& path) {
  // Asks about the link itself, so a link to a folder is removed as a link and not entered.
  const FileInfo info = files.LinkInfo(path);
  if (info.fault != FileFault::kNone) return;
  if (info.is_directory && !info.is_link) {
    // The contents go first, as a folder must be empty to be removed. When it cannot be listed,
    // the removal below is still tried.
    if (std::optional<std::vector<DirectoryEntry>> entries = files.ListDirectory(path))
      for (const DirectoryEntry& entry : *entries) RemoveTree(files, path + "/" + entry.name);
  }
  files.Remove(path);
}

}  // namespace telvaro::prepare
