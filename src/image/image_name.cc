// SPDX-License-Identifier: MIT
#include "image/image_name.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/error_numbers.h"

namespace telvaro {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// "KYBD:" and its kin: devices that cannot take bytes for reading and writing.
bool IsDeviceName(std::string_view name, std::string_view device) {
  return name.size() >= 5 && name[4] == ':' && SameIgnoringCase(name.substr(0, 4), device);
}

// "C:" at the front of a name.
bool HasDriveLetter(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

bool IsForbiddenCharacter(unsigned char c) {
  static constexpr std::string_view kForbidden = "\"+,:;<=>[]|";
  return c < 0x20 || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

NameRefusal JudgeImageName(std::string_view name, FileSystem& file_system) {
  if (name.empty()) return {error::kBadFileNameOrNumber, "it is empty"};
  static constexpr std::array<std::string_view, 8> kDevices{
      "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3"};
  for (std::string_view device : kDevices)
    if (IsDeviceName(name, device)) return {error::kBadFileMode, "it names the device " + std::string(device)};
  if (IsDeviceName(name, "PIPE")) return {error::kDeviceUnavailable, "it names the device PIPE"};

  // A relative name is taken from the current directory, or after a drive
  // letter from that drive's own; a drive without one does not exist.
  std::string base;
  std::string_view rest = name;
  if (HasDriveLetter(name)) {
    std::optional<std::string> drive_directory = file_system.DriveDirectory(AsciiUpper(name[0]));
    if (!drive_directory)
      return {error::kDeviceUnavailable, "the drive " + std::string(name.substr(0, 2)) + " does not exist"};
    base = *drive_directory;
    rest.remove_prefix(2);
  } else {
    base = file_system.CurrentDirectory();
  }
  for (char c : rest)
    if (IsForbiddenCharacter(static_cast<unsigned char>(c)))
      return {error::kBadFileName, "it holds one of the characters \" + , : ; < = > [ ] | or a control character"};

  std::vector<std::string_view> components = Components(rest);
  for (std::string_view part : components) {
    if (part == "." || part == "..") continue;
    if (part[0] == '.') return {error::kBadFileName, "the part '" + std::string(part) + "' begins with a dot"};
    if (std::count(part.begin(), part.end(), '.') > 1)
      return {error::kBadFileName, "the part '" + std::string(part) + "' holds more than one dot"};
  }

  // The full path: the base's drive, if it has one, then the components.
  std::string_view base_view = base;
  std::string_view drive = HasDriveLetter(base_view) ? base_view.substr(0, 2) : std::string_view();
  std::vector<std::string_view> full;
  if (rest.empty() || !IsSeparator(rest[0])) full = Components(base_view.substr(drive.size()));
  for (std::string_view part : components) {
    if (part == ".") continue;
    if (part == "..") {
      if (full.empty()) return {error::kBadFileName, "a '..' in it climbs above the root"};
      full.pop_back();
      continue;
    }
    full.push_back(part);
  }
  std::size_t length = drive.size() + (full.empty() ? 1 : 0);
  for (std::string_view part : full) length += 1 + part.size();
  if (length > kLongestImagePath)
    return {error::kBadFileName, "its full path is " + std::to_string(length) + " bytes long, more than " +
                                     std::to_string(kLongestImagePath)};

  if (!components.empty() && !IsSeparator(rest.back()) &&
      components.back().find_first_of("*?") != std::string_view::npos)
    return {error::kBadFileName, "its file name holds * or ?"};
  return {};
}

ErrorNumber CheckImageName(std::string_view name, FileSystem& file_system) {
  return JudgeImageName(name, file_system).error;
}

namespace {

// The file system calls one search may make: a listing of a folder, or a
// look at one name in a folder that cannot be listed. Each folder on the
// way is listed once, and the listing tells which of its entries are
// folders, so only folders whose names match are looked into. Case variants
// multiply from one level to the next: with two variants in every level,
// a path eleven folders deep costs 4095 listings.
constexpr int kSearchCalls = 4096;

bool IsDotComponent(std::string_view part) { return part == "." || part == ".."; }

// The components with "." and ".." folded away as far as the text tells:
// "A/../B" is "B"; ".." at the front of a relative name stays, and at the
// root is the root.
std::vector<std::string_view> FoldedComponents(std::string_view path, bool absolute) {
  std::vector<std::string_view> folded;
  for (std::string_view part : Components(path)) {
    if (part == ".") continue;
    if (part != "..") {
      folded.push_back(part);
    } else if (!folded.empty() && folded.back() != "..") {
      folded.pop_back();
    } else if (!absolute) {
      folded.push_back(part);
    }
  }
  return folded;
}

// Every existing path that matches the typed one without regard to case,
// found level by level.
class CaseSearch {
 public:
  CaseSearch(FileSystem& file_system, std::string root) : file_system_(file_system), folders_{std::move(root)} {}

  // Takes the folders of this level into the names of the next that match
  // part; only folders go on, unless last. False when the calls are spent.
  bool Step(std::string_view part, bool last, bool folder_wanted) {
    if (IsDotComponent(part)) {  // ".." at the front: one folder, no variants
      for (std::string& folder : folders_) folder += std::string(part) + "/";
      return true;
    }
    std::vector<std::string> next;
    for (const std::string& folder : folders_) {
      if (calls_left_-- <= 0) return false;
      std::optional<std::vector<DirectoryEntry>> entries = file_system_.ListDirectory(folder.empty() ? "." : folder);
      if (!entries) {
        // A folder that may be searched but not read: the typed spelling
        // is the one variant to be seen.
        if (calls_left_-- <= 0) return false;
        FileInfo info = file_system_.PathInfo(folder + std::string(part));
        if (info.fault != FileFault::kNone) continue;
        entries = std::vector<DirectoryEntry>{{std::string(part), info.is_directory}};
      }
      for (const DirectoryEntry& entry : *entries) {
        if (!SameIgnoringCase(entry.name, part)) continue;
        if ((!last || folder_wanted) && !entry.is_directory) continue;
        next.push_back(folder + entry.name + (last ? "" : "/"));
      }
    }
    folders_ = std::move(next);
    return true;
  }

  // After the last step: the paths that match the whole name.
  const std::vector<std::string>& found() const { return folders_; }

 private:
  FileSystem& file_system_;
  std::vector<std::string> folders_;
  int calls_left_ = kSearchCalls;
};

}  // namespace

std::optional<std::string> ResolveImagePath(std::string_view typed, FileSystem& file_system) {
  std::string path(typed);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (file_system.PathInfo(path).fault == FileFault::kNone) return path;

  const bool absolute = !path.empty() && path[0] == '/';
  const bool names_folder = !path.empty() && path.back() == '/';
  std::vector<std::string_view> parts = FoldedComponents(path, absolute);
  if (parts.empty() || parts.back() == "..") return path;

  // The folders that match the path of the folder the name stands in, then
  // every entry that matches the whole name.
  CaseSearch search(file_system, absolute ? "/" : "");
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    if (!search.Step(parts[i], false, true)) return std::nullopt;
  const std::vector<std::string> parents = search.found();
  if (!search.Step(parts.back(), true, names_folder)) return std::nullopt;
  const std::vector<std::string>& matches = search.found();
  if (matches.size() == 1) return names_folder ? matches.front() + "/" : matches.front();
  if (matches.size() > 1) return std::nullopt;

  // Nothing of the name exists: a new file goes into the folder as typed
  // when it exists, otherwise into the one folder that matches.
  if (names_folder) return path;
  std::size_t slash = path.find_last_of('/');
  std::string typed_folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (file_system.PathInfo(typed_folder).is_directory) return path;
  if (parents.size() != 1) return std::nullopt;
  return parents.front() + std::string(parts.back());
}

}  // namespace telvaro
