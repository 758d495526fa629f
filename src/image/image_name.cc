#include "image/image_name.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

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

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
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

ErrorNumber CheckImageName(std::string_view name, FileSystem& file_system) {
  if (name.empty()) return error::kBadFileNameOrNumber;
  static constexpr std::array<std::string_view, 8> kDevices{"KYBD", "SCRN", "CONS", "COM1",
                                                            "COM2", "LPT1", "LPT2", "LPT3"};
  for (std::string_view device : kDevices)
    if (IsDeviceName(name, device)) return error::kBadFileMode;
  if (IsDeviceName(name, "PIPE")) return error::kDeviceUnavailable;

  // A relative name is taken from the current directory, or after a drive
  // letter from that drive's own; a drive without one does not exist.
  std::string base;
  std::string_view rest = name;
  if (HasDriveLetter(name)) {
    std::optional<std::string> drive_directory = file_system.DriveDirectory(Upper(name[0]));
    if (!drive_directory) return error::kDeviceUnavailable;
    base = *drive_directory;
    rest.remove_prefix(2);
  } else {
    base = file_system.CurrentDirectory();
  }
  for (char c : rest)
    if (IsForbiddenCharacter(static_cast<unsigned char>(c))) return error::kBadFileName;

  std::vector<std::string_view> components = Components(rest);
  for (std::string_view part : components) {
    if (part == "." || part == "..") continue;
    if (part[0] == '.') return error::kBadFileName;
    if (std::count(part.begin(), part.end(), '.') > 1) return error::kBadFileName;
  }

  // The full path: the base's drive, if it has one, then the components.
  std::string_view base_view = base;
  std::string_view drive = HasDriveLetter(base_view) ? base_view.substr(0, 2) : std::string_view();
  std::vector<std::string_view> full;
  if (rest.empty() || !IsSeparator(rest[0])) full = Components(base_view.substr(drive.size()));
  for (std::string_view part : components) {
    if (part == ".") continue;
    if (part == "..") {
      if (full.empty()) return error::kBadFileName;  // above the root
      full.pop_back();
      continue;
    }
    full.push_back(part);
  }
  std::size_t length = drive.size() + (full.empty() ? 1 : 0);
  for (std::string_view part : full) length += 1 + part.size();
  if (length > kLongestImagePath) return error::kBadFileName;

  if (!components.empty() && !IsSeparator(rest.back()) &&
      components.back().find_first_of("*?") != std::string_view::npos)
    return error::kBadFileName;
  return 0;
}

std::string ResolveImagePath(std::string_view typed, FileSystem& file_system) {
  std::string path(typed);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (file_system.PathInfo(path).fault == FileFault::kNone) return path;

  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts = Components(path);
  std::string resolved = absolute ? "/" : "";
  bool matching = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part(parts[i]);
    if (matching && part != "." && part != ".." && file_system.PathInfo(resolved + part).fault != FileFault::kNone) {
      std::vector<std::string> names = file_system.ListDirectory(resolved.empty() ? "." : resolved);
      std::sort(names.begin(), names.end());
      auto match = std::find_if(names.begin(), names.end(),
                                [&](const std::string& n) { return SameIgnoringCase(n, part); });
      if (match != names.end()) {
        part = *match;
      } else {
        matching = false;
      }
    }
    resolved += part;
    if (i + 1 < parts.size() || (!path.empty() && path.back() == '/')) resolved += '/';
  }
  return resolved.empty() ? path : resolved;
}

}  // namespace telvaro
