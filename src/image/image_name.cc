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

namespace {

// The file system calls one search may make. Case variants multiply from
// one folder level to the next (four variants in each of ten levels are a
// million paths); when the calls are spent, the search gives up and the
// name counts as missing.
constexpr int kSearchCalls = 512;

class CallBudget {
 public:
  explicit CallBudget(int calls) : left_(calls) {}
  bool Take() { return left_-- > 0; }
  bool Spent() const { return left_ <= 0; }

 private:
  int left_;
};

bool IsDotComponent(std::string_view part) { return part == "." || part == ".."; }

// The names in folder (a path ending in a slash, or empty for the current
// folder) that match part without regard to case: part itself first when it
// is there, then the others in directory order.
std::vector<std::string> CaseVariants(FileSystem& file_system, const std::string& folder, std::string_view part,
                                      CallBudget& budget) {
  std::vector<std::string> variants;
  if (!budget.Take()) return variants;
  std::vector<std::string> names = file_system.ListDirectory(folder.empty() ? "." : folder);
  bool typed_there = false;
  for (std::string& name : names) {
    if (name == part) {
      typed_there = true;
    } else if (SameIgnoringCase(name, part)) {
      variants.push_back(std::move(name));
    }
  }
  // A folder that may be searched but not read lists nothing; the typed
  // spelling may be there all the same.
  if (!typed_there && names.empty() && budget.Take())
    typed_there = file_system.PathInfo(folder + std::string(part)).fault == FileFault::kNone;
  if (typed_there) variants.insert(variants.begin(), std::string(part));
  return variants;
}

// Depth first through the case variants of parts[i] and those after it:
// the first path whose last component is an existing entry other than a
// folder.
std::optional<std::string> FindExistingFile(FileSystem& file_system, const std::vector<std::string_view>& parts,
                                            std::size_t i, const std::string& folder, CallBudget& budget) {
  std::string_view part = parts[i];
  bool last = i + 1 == parts.size();
  if (IsDotComponent(part)) {
    if (last) return std::nullopt;  // names a folder
    return FindExistingFile(file_system, parts, i + 1, folder + std::string(part) + "/", budget);
  }
  for (const std::string& variant : CaseVariants(file_system, folder, part, budget)) {
    std::string path = folder + variant;
    if (!last) {
      if (auto found = FindExistingFile(file_system, parts, i + 1, path + "/", budget)) return found;
    } else if (budget.Take()) {
      FileInfo info = file_system.PathInfo(path);
      if (info.fault == FileFault::kNone && !info.is_directory) return path;
    }
    if (budget.Spent()) break;
  }
  return std::nullopt;
}

// The one folder that part names in folder: part itself when it is a
// folder, otherwise its one case variant that is a folder; nothing when
// none or several are.
std::optional<std::string> OnlyFolder(FileSystem& file_system, const std::string& folder, std::string_view part,
                                      CallBudget& budget) {
  std::optional<std::string> only;
  for (const std::string& variant : CaseVariants(file_system, folder, part, budget)) {
    if (!budget.Take()) return std::nullopt;
    if (!file_system.PathInfo(folder + variant).is_directory) continue;
    if (variant == part) return variant;
    if (only) return std::nullopt;
    only = variant;
  }
  return only;
}

// Where the name goes when no file of it exists: each folder as typed or
// its one case variant. From a folder with none or several variants on,
// the spelling stays as typed: no such folder exists, and the open fails
// with 76 without creating anything. The file name itself takes the
// spelling of an existing folder (which the open refuses) or stays as typed.
std::string PlaceOfMissingFile(FileSystem& file_system, const std::vector<std::string_view>& parts,
                               std::string path, bool names_folder) {
  CallBudget budget(kSearchCalls);
  bool matching = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part(parts[i]);
    bool file_name = i + 1 == parts.size() && !names_folder;
    if (matching && !IsDotComponent(part)) {
      if (file_name) {
        std::vector<std::string> variants = CaseVariants(file_system, path, part, budget);
        if (!variants.empty()) part = variants.front();
      } else if (std::optional<std::string> folder = OnlyFolder(file_system, path, part, budget)) {
        part = *folder;
      } else {
        matching = false;
      }
    }
    path += part;
    if (!file_name) path += '/';
  }
  return path;
}

}  // namespace

std::string ResolveImagePath(std::string_view typed, FileSystem& file_system) {
  std::string path(typed);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (file_system.PathInfo(path).fault == FileFault::kNone) return path;

  std::vector<std::string_view> parts = Components(path);
  if (parts.empty()) return path;
  std::string root = path[0] == '/' ? "/" : "";
  bool names_folder = path.back() == '/';
  if (!names_folder) {
    CallBudget budget(kSearchCalls);
    if (std::optional<std::string> found = FindExistingFile(file_system, parts, 0, root, budget)) return *found;
  }
  return PlaceOfMissingFile(file_system, parts, root, names_folder);
}

}  // namespace telvaro
