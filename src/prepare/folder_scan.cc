// SPDX-License-Identifier: MIT
#include "prepare/folder_scan.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/ascii.h"
#include "core/iso9660.h"
#include "prepare/refusal.h"

namespace telvaro::prepare {

// The name may stand anywhere in the text: "my-osboot2.img" counts as well.
bool ContainsBootName(const std::string& text) {
  const std::string upper = AsciiUpper(text);
  return upper.find("BOOTCAT") != std::string::npos || upper.find("OSBOOT") != std::string::npos;
}

namespace {

// The first `count` characters of a UTF-8 name (a byte that starts no
// character counts as one).
std::string FirstCharacters(const std::string& name, std::size_t count) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are taken along with the byte before
  // them, so no character is cut. For "aéb" and a count of 2, at goes to 1 and then over the two
  // bytes of é to 3. A shorter name comes back whole.
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < name.size(); ++n) {
    ++at;
    while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
  }
  return name.substr(0, at);
}

// Walks the folder depth first and adds to the caller's scan. `shown` is held by reference and
// serves only for messages.
class Walk {
 public:
  Walk(WorkFileSystem& files, const std::string& shown) : files_(files), shown_(shown) {}

  void Folder(const std::string& path, const std::string& relative, FolderScan& scan) {
    std::optional<std::vector<DirectoryEntry>> entries = files_.ListDirectory(path);
    if (!entries) {
      if (relative.empty()) Refuse("folder '" + shown_ + "' is not readable");
      Refuse("'" + relative + "' in '" + shown_ + "' is not readable");
    }
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : *entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    std::map<std::string, std::string> joliet;  // first 103 characters -> the name
    for (const std::string& name : names) {
      const std::string inner = relative.empty() ? name : relative + "/" + name;
      const std::string at = path + "/" + name;
      if (ContainsBootName(name))
        Refuse("'" + inner + "' in '" + shown_ +
               "' has a name containing BOOTCAT or OSBOOT (any case); telvaro takes the first such name in the "
               "image: rename it");
      // The size is in bytes, and a name with fewer than 103 bytes also has fewer than 103
      // characters, so Joliet keeps it whole. A name of exactly 103 must take part: a longer one
      // may begin with all of it. The map is new for each folder, so only names side by side are
      // compared.
      if (name.size() >= kJolietNameCharacters) {
        auto [earlier, fresh] = joliet.emplace(FirstCharacters(name, kJolietNameCharacters), inner);
        if (!fresh)
          Refuse("'" + earlier->second + "' and '" + inner + "' in '" + shown_ + "' share their first " +
                 std::to_string(kJolietNameCharacters) +
                 " characters, which is all of a name that Joliet keeps: the two would get the same name on the "
                 "CD; shorten or rename one");
      }
      // This looks at the entry itself. Links are not followed, so they add no files or sectors
      // and cannot make the walk run in a circle.
      const FileInfo info = files_.LinkInfo(at);
      if (info.fault != FileFault::kNone) continue;  // gone meanwhile
      if (info.is_link) {
        // Rock Ridge stores a link's target as text in its directory
        // record, where telvaro's search for the names finds it as well.
        std::optional<std::string> target = files_.ReadLink(at);
        if (target && ContainsBootName(*target))
          Refuse("'" + inner + "' in '" + shown_ + "' is a symbolic link to '" + *target +
                 "', which contains BOOTCAT or OSBOOT (any case); Rock Ridge stores the target in the image as "
                 "text, and telvaro would take it for the name: remove the link or change its target");
      } else if (info.is_directory) {
        Folder(at, inner, scan);
      } else if (info.is_regular && scan.files.insert(IdentityOf(info)).second) {
        // Reached only for an identity not seen before. Of several hard links the first in walk
        // order gives the path, and the data counts once.
        scan.paths.push_back(inner);
        // Rounds up to whole sectors: 0 bytes take none, 1 and 2048 bytes take one, 2049 take two.
        scan.data_sectors += (info.size + iso9660::kSectorSize - 1) / iso9660::kSectorSize;
      }
    }
  }

 private:
  WorkFileSystem& files_;
  const std::string& shown_;
};

}  // namespace

FolderScan ScanFolder(WorkFileSystem& files, const std::string& folder, const std::string& shown,
                      const std::vector<std::string>& own_names) {
  // PathInfo is used here, unlike in the walk, so FOLDER itself may be a link to a directory.
  const FileInfo info = files.PathInfo(folder);
  if (info.fault != FileFault::kNone || !info.is_directory) Refuse("folder '" + shown + "' is not a directory");
  FolderScan scan;
  scan.folder = IdentityOf(info);
  // The image's own files first: a name of theirs, in any case, in the top
  // folder.
  std::optional<std::vector<DirectoryEntry>> top = files.ListDirectory(folder);
  if (!top) Refuse("folder '" + shown + "' is not readable");
  // Only the entry's name is put in upper case, so own_names must already be in upper case, or a
  // clash goes unnoticed.
  for (const std::string& own : own_names)
    for (const DirectoryEntry& entry : *top)
      if (AsciiUpper(entry.name) == own)
        Refuse("folder '" + shown + "' already holds '" + entry.name + "'; " + own +
               " is written by prepare-iso: remove or rename that file");
  // Comes after the check of the top folder, so that a clash with the image's own files is
  // reported before anything the walk would refuse.
  Walk(files, shown).Folder(folder, "", scan);
  return scan;
}

}  // namespace telvaro::prepare
