// SPDX-License-Identifier: MIT
#include "prepare/esp_tree.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "core/ascii.h"
#include "prepare/file_copy.h"
#include "prepare/folder_scan.h"
#include "prepare/refusal.h"
#include "prepare/word_list.h"
#include "prepare/work_area.h"

namespace telvaro::prepare {

namespace {

constexpr const char* kEspExpected =
    "--efi DIR takes a folder laid out as the ESP, with EFI/BOOT/BOOTX64.EFI, BOOTAA64.EFI, BOOTIA32.EFI or "
    "BOOTRISCV64.EFI and their companions (grubx64.efi, mmx64.efi, ...) beside them";

// The boot folder as the ESP's paths start with it, in upper case.
constexpr std::string_view kBootFolder = "EFI/BOOT/";

// Walks the tree depth first and fills the EspTree it was given. It holds references to the path
// and the tree, so both must outlive it.
class EspWalk {
 public:
  EspWalk(WorkFileSystem& files, const std::string& dir, EspTree& tree) : files_(files), dir_(dir), tree_(tree) {}

  // `relative` is empty for the top folder and then grows, as "EFI", "EFI/BOOT". The steps after
  // each Refuse rely on it not returning: the entries are dereferenced right after the check.
  void Folder(const std::string& relative) {
    const std::string path = relative.empty() ? dir_ : dir_ + "/" + relative;
    std::optional<std::vector<DirectoryEntry>> entries = files_.ListDirectory(path);
    if (!entries) Refuse("'" + path + "' is not readable");
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : *entries) names.push_back(entry.name);
    // Sorting makes the result independent of the order in which the directory is listed. The
    // numbers of the staged files and the first refusal reported follow from it.
    std::sort(names.begin(), names.end());
    std::map<std::string, std::string> upper;  // FAT's name, in upper case -> the name
    for (const std::string& name : names) {
      const std::string inner = relative.empty() ? name : relative + "/" + name;
      const std::string at = dir_ + "/" + inner;
      if (!FatStoresName(name))
        Refuse("'" + at +
               "' has a name that FAT cannot store (it holds one of \" * : < > ? \\ | or a control "
               "character): rename it");
      // The map belongs to one folder, so equal names in different folders do not clash.
      // "Grub.cfg" and "grub.cfg" both become the key "GRUB.CFG"; the second insertion fails, and
      // earlier points to the first name for the message.
      if (auto [earlier, fresh] = upper.emplace(AsciiUpper(name), name); !fresh)
        Refuse("'" + dir_ + "/" + (relative.empty() ? "" : relative + "/") + earlier->second + "' and '" + at +
               "' differ only in case, and FAT takes them for one name: rename one");
      const FileInfo link = files_.LinkInfo(at);
      // For a link to a file the target's facts are taken, so that the size is that of the data to
      // copy. A link whose target cannot be examined has a fault and is refused below.
      const FileInfo info = link.is_link ? files_.PathInfo(at) : link;
      if (info.fault != FileFault::kNone) Refuse("'" + at + "' is not readable");
      // Following such links could also lead back to a parent folder, and the walk would not end.
      if (info.is_directory && link.is_link)
        Refuse("'" + at + "' is a symbolic link to a folder; put the folder itself into the ESP's tree");
      if (info.is_directory) {
        // The folder is added before its contents, which gives the parents-first order that
        // CopyEfiBootFolder needs to create them.
        tree_.folders.push_back(inner);
        Folder(inner);
      } else if (info.is_regular) {
        tree_.files.push_back({inner, at, info});
      } else {
        Refuse("'" + at + "' is neither a file nor a folder");
      }
    }
  }

 private:
  WorkFileSystem& files_;
  const std::string& dir_;
  EspTree& tree_;
};

// The folder of the tree that FAT takes for `wanted` ("EFI/BOOT"); empty
// when there is none.
std::string FolderAs(const EspTree& tree, const std::string& wanted) {
  // At most one folder can match, because the walk has already refused names in one folder that
  // differ only in case.
  for (const std::string& folder : tree.folders)
    if (AsciiUpper(folder) == wanted) return folder;
  return "";
}

}  // namespace

bool FatStoresName(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    // The cast matters where char is signed: a byte such as 0xC3 of a UTF-8 name would be
    // negative, hence below 0x20, and the name would be refused.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
           std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos;
  });
}

EspTree ScanEspFolder(WorkFileSystem& files, const std::string& dir) {
  EspTree tree;
  EspWalk(files, dir, tree).Folder("");
  // Needs the finished walk. The folder's own spelling is kept, since paths built from it must
  // match the user's files.
  tree.boot_folder = FolderAs(tree, "EFI/BOOT");
  if (tree.boot_folder.empty()) Refuse("'" + dir + "' holds no folder EFI/BOOT; " + kEspExpected);
  std::vector<std::string> in_boot;  // the names of the boot folder's files, in upper case
  for (const EspFile& file : tree.files) {
    if (!AsciiUpper(file.esp_path).starts_with(kBootFolder)) continue;
    // The whole rest of the path is tested, so a subfolder's name counts too:
    // "EFI/BOOT/osboot.d/a.cfg" is refused.
    if (ContainsBootName(file.esp_path.substr(kBootFolder.size())))
      Refuse("'" + file.source +
             "' has a name containing BOOTCAT or OSBOOT (any case); EFI/BOOT goes onto the CD too, and telvaro "
             "takes the first such name in the image: rename it");
    // Only files directly in the boot folder count, as shim starts its second stage from its own
    // folder. The search starts at position 9, after "EFI/BOOT/": "EFI/BOOT/fonts/a.pf2" has a
    // further slash and is left out.
    if (file.esp_path.find('/', kBootFolder.size()) == std::string::npos)
      in_boot.push_back(AsciiUpper(LastPartOf(file.esp_path)));
  }
  for (const pe::EfiMachine& machine : pe::kEfiMachines) {
    const auto boot = std::find_if(tree.files.begin(), tree.files.end(), [&](const EspFile& file) {
      return AsciiUpper(file.esp_path) == std::string(kBootFolder) + std::string(machine.boot_file);
    });
    // A machine without a boot file is no error by itself; the tree needs one for at least one
    // machine.
    if (boot == tree.files.end()) continue;
    // The whole file is read, not just its headers, because the shim facts are taken from the same
    // bytes.
    const std::optional<std::vector<std::uint8_t>> bytes =
        ReadFront(files, boot->source, static_cast<std::size_t>(boot->info.size));
    if (!bytes) Refuse("'" + boot->source + "' is not readable");
    const std::string why = pe::NotAnEfiApplication(pe::ParsePeFile(*bytes), machine.machine);
    if (!why.empty()) Refuse("'" + boot->source + "' is " + why);
    const pe::ShimFacts shim = pe::ReadShimFacts(*bytes);
    // Both sides are in upper case, so a second stage named "grubx64.efi" is satisfied by a file
    // "GRUBX64.EFI".
    if (!shim.second_stage.empty() &&
        std::find(in_boot.begin(), in_boot.end(), AsciiUpper(shim.second_stage)) == in_boot.end())
      Refuse(ShimWithoutSecondStage("'" + boot->source + "'", shim, "'" + dir + "/" + tree.boot_folder + "'"));
    tree.machines.push_back(machine);
  }
  if (tree.machines.empty()) Refuse("'" + dir + "/" + tree.boot_folder + "' holds no boot file; " + kEspExpected);
  return tree;
}

std::string ShimWithoutSecondStage(const std::string& shown, const pe::ShimFacts& shim, const std::string& where) {
  if (!shim.is_shim || shim.second_stage.empty()) return "";
  return shown + " is shim, which starts " + shim.second_stage + " from its own folder, and " + where + " holds no " +
         shim.second_stage + "; give --efi DIR, a folder laid out as the ESP, with " + shim.second_stage +
         " (the signed second stage, GRUB say) beside shim in DIR/EFI/BOOT";
}

void CheckFolderLeavesEfiBoot(WorkFileSystem& files, const std::string& folder, const std::string& shown) {
  // The folders' names in any case: ISO 9660's own names are upper case.
  std::string path = folder, inner;
  // Goes down one level at a time, because the spelling on disk is known only from the listing.
  // For "efi/Boot", inner becomes "efi" and then "efi/Boot", so messages show the user's own
  // names. A level that is absent ends the check, as nothing can collide.
  for (const char* part : {"EFI", "BOOT"}) {
    std::optional<std::vector<DirectoryEntry>> entries = files.ListDirectory(path);
    if (!entries) return;
    const auto found = std::find_if(
        entries->begin(), entries->end(), [&](const DirectoryEntry& entry) { return AsciiUpper(entry.name) == part; });
    if (found == entries->end()) return;
    inner += (inner.empty() ? "" : "/") + found->name;
    path += "/" + found->name;
    if (!found->is_directory)
      Refuse("folder '" + shown + "' holds '" + inner + "', where the CD gets the ESP's EFI/BOOT: rename or remove it");
  }
  std::optional<std::vector<DirectoryEntry>> held = files.ListDirectory(path);
  // An empty EFI/BOOT is accepted: it holds no file that could meet one of the ESP's.
  if (!held || held->empty()) return;
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : *held) names.push_back("'" + inner + "/" + entry.name + "'");
  std::sort(names.begin(), names.end());
  const bool one = names.size() == 1;
  Refuse("folder '" + shown + "' already holds " + ListInWords(names) +
         "; EFI/BOOT on the CD is the ESP's, from --efi: put " + (one ? "that file" : "those files") +
         " into the ESP's EFI/BOOT, or remove " + (one ? "it" : "them"));
}

std::vector<UefiApplication> StageEspFiles(WorkFileSystem& files, const EspTree& tree, const std::string& work) {
  std::vector<UefiApplication> staged;
  for (const EspFile& file : tree.files) {
    // The number comes from the files staged so far, starting at esp-1, so names are unique within
    // a run. CopyFile needs that, since its target must not exist yet. The original path travels
    // along as esp_path.
    const std::string name = "esp-" + std::to_string(staged.size() + 1);
    if (!CopyFile(files, file.source, work + "/" + name))
      Refuse("cannot copy '" + file.source + "' into the work folder '" + work + "'");
    staged.push_back({name, file.source, file.info.size, file.esp_path});
  }
  return staged;
}

void CopyEfiBootFolder(WorkFileSystem& files, const EspTree& tree, const std::string& root,
                       std::optional<std::int64_t> epoch) {
  // Paths are cut after the boot folder as the user spelled it and put under upper-case EFI/BOOT:
  // "efi/boot/grubx64.efi" becomes root/EFI/BOOT/grubx64.efi. An exact comparison is enough,
  // because the prefix and the paths come from the same walk.
  const std::string prefix = tree.boot_folder + "/";
  // Parents come before children here, and the subfolders follow in the walk's order, so each
  // folder is made inside one that exists.
  std::vector<std::string> made{root + "/EFI", root + "/EFI/BOOT"};
  for (const std::string& folder : tree.folders)
    if (folder.starts_with(prefix)) made.push_back(root + "/EFI/BOOT/" + folder.substr(prefix.size()));
  for (const std::string& folder : made)
    if (files.MakeDirectory(folder) != FileFault::kNone)
      Refuse("cannot make the folder '" + folder + "' in the work folder");
  for (const EspFile& file : tree.files) {
    if (!file.esp_path.starts_with(prefix)) continue;
    const std::string to = root + "/EFI/BOOT/" + file.esp_path.substr(prefix.size());
    if (!CopyFile(files, file.source, to)) Refuse("cannot copy '" + file.source + "' into the work folder");
    made.push_back(to);
  }
  if (!epoch) return;
  // Times are set only after all the copying, because creating a file in a folder changes that
  // folder's modification time.
  for (const std::string& path : made)
    if (files.SetTimes(path, *epoch) != FileFault::kNone)
      Refuse("cannot set the times of '" + path + "' in the work folder to SOURCE_DATE_EPOCH");
}

}  // namespace telvaro::prepare
