// SPDX-License-Identifier: MIT
#include "support/fake_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace telvaro::testing {

// Keeps a whole file system in memory, with names, folders, links, hard links and open handles, so
// that callers can be run against scripted failures. A name leads to an inode number in names_,
// and the number to a node in nodes_; an open handle holds the number, not the name. Operations
// that can be made to fail pass through TakeFault first, which counts the call, runs a planned
// action and hands out a planned fault. They then turn the path into a link-free name with Resolve
// and look up its node. Names are bound and unbound separately from nodes, which last while a name
// or a handle refers to them.
FakeFileSystem::FakeFileSystem() {
  Bind("/", Kind::kFolder);
  Bind("/fake", Kind::kFolder);
}

// Works on the text alone and looks up no node, so the result may name nothing.
// "/fake/./a//b/../c" becomes "/fake/a/c", and a ".." at the root stays at the root. The result
// starts with a slash and ends with one only when it is "/" itself, which the lookups in names_
// rely on.
std::string FakeFileSystem::Absolute(const std::string& path) const {
  std::string full = !path.empty() && path[0] == '/' ? path : current_directory_ + "/" + path;
  // Fold "." components and doubled or trailing slashes.
  std::string folded;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      std::size_t slash = folded.find_last_of('/');
      folded.resize(slash == std::string::npos ? 0 : slash);
    } else if (!part.empty() && part != ".") {
      folded += "/" + part;
    }
    // After the last part this moves start past full.size(), which ends the loop.
    start = end + 1;
  }
  return folded.empty() ? "/" : folded;
}

// Walks the name part by part and starts again from the root each time a link is replaced by its
// target. Links in the middle are followed in any case; follow_last decides only about the last
// part. A missing part does not stop the walk, so a name that is yet to be created resolves too,
// and callers must check NodeAt themselves. With 41 passes, a chain of 40 links still resolves and
// one of 41 does not.
std::optional<std::string> FakeFileSystem::Resolve(const std::string& path, bool follow_last) const {
  std::string pending = Absolute(path);
  for (int links = 0; links <= 40; ++links) {
    std::string walked;  // the name so far, no link in it; empty at the root
    bool followed = false;
    for (std::size_t at = 1; at < pending.size();) {
      std::size_t end = std::min(pending.find('/', at), pending.size());
      const std::string name = walked + "/" + pending.substr(at, end - at);
      at = end + 1;
      const bool last = end == pending.size();
      const Node* node = NodeAt(name);
      if (node && node->kind == Kind::kLink && (!last || follow_last)) {
        const std::string& target = node->target;
        std::string rest = last ? "" : pending.substr(end);
        // A relative target counts from the folder holding the link. With "/fake/l" leading to
        // "d", the path "/fake/l/x" has walked at "/fake" and rest at "/x", and becomes
        // "/fake/d/x". Absolute folds any ".." that the target brings in.
        pending = Absolute((target.starts_with('/') ? target : walked + "/" + target) + rest);
        followed = true;
        break;
      }
      walked = name;
    }
    if (!followed) return walked.empty() ? "/" : walked;
  }
  return std::nullopt;  // a loop of links, or too long a chain (ELOOP)
}

// Takes a name as Absolute or Resolve gives it; another spelling of the same path is not found.
// Links are not followed here.
FakeFileSystem::Node* FakeFileSystem::NodeAt(const std::string& full) {
  auto it = names_.find(full);
  return it == names_.end() ? nullptr : &nodes_.at(it->second);
}

const FakeFileSystem::Node* FakeFileSystem::NodeAt(const std::string& full) const {
  auto it = names_.find(full);
  return it == names_.end() ? nullptr : &nodes_.at(it->second);
}

namespace {

// The folder of an absolute name ("/" for "/" itself).
std::string ParentOf(const std::string& full) {
  // The minimum of 1 keeps the slash of the root: "/a" gives "/", while "/a/b" gives "/a".
  return full.substr(0, std::max<std::size_t>(1, full.find_last_of('/')));
}

}  // namespace

// Tells a missing parent (kNotFound) from one that is there but is no folder (kPathNotFound). Only
// the direct parent is looked at.
FileFault FakeFileSystem::ParentFault(const std::string& full) const {
  // A resolved name has no link above it.
  const Node* node = NodeAt(ParentOf(full));
  if (!node) return FileFault::kNotFound;
  return node->kind == Kind::kFolder ? FileFault::kNone : FileFault::kPathNotFound;
}

// Makes a new node with one name. A name already in use must be unbound first, or the old node
// would keep counting a name that no longer leads to it.
FakeFileSystem::Node& FakeFileSystem::Bind(const std::string& full, Kind kind) {
  const Node* parent = full == "/" ? nullptr : NodeAt(ParentOf(full));
  const std::uint64_t inode = next_inode_++;
  Node& node = nodes_[inode];
  node.kind = kind;
  node.inode = inode;
  // A new node lives on its parent's device, so whatever is added below a folder after SetDevice
  // inherits that number. The root, or a name without a parent, gets 1.
  node.device = parent ? parent->device : 1;
  node.names = 1;
  names_[full] = inode;
  return node;
}

// Takes away one name only: other hard links and open handles keep the node alive, and names below
// a folder are left in place. A name that is not bound is ignored.
void FakeFileSystem::Unbind(const std::string& full) {
  auto it = names_.find(full);
  if (it == names_.end()) return;
  const std::uint64_t inode = it->second;
  names_.erase(it);
  --nodes_.at(inode).names;
  DropIfUnused(inode);
}

// Both ways of losing a reference, Unbind and Close, end here. A removed file can therefore still
// be read and written through a handle opened earlier, as on POSIX systems.
void FakeFileSystem::DropIfUnused(std::uint64_t inode) {
  auto node = nodes_.find(inode);
  if (node == nodes_.end() || node->second.names > 0) return;
  for (const auto& [native, handle] : handles_)
    if (handle.node == inode) return;
  nodes_.erase(node);
}

// Does not follow a link at the path: a link or file there is replaced by the folder. An existing
// folder keeps its node and contents. Folders above it are not added.
void FakeFileSystem::AddFolder(const std::string& path) {
  const std::string full = Absolute(path);
  if (const Node* node = NodeAt(full); node && node->kind == Kind::kFolder) return;
  Unbind(full);
  Bind(full, Kind::kFolder);
}

// Only ListDirectory honours the mark; names inside the folder still resolve and open, and Names
// still lists them.
void FakeFileSystem::MakeUnlistable(const std::string& path) {
  AddFolder(path);
  NodeAt(Absolute(path))->unlistable = true;
}

// An existing file keeps its node and only its data is replaced, so its hard links and open
// handles see the new bytes, and settings such as readable or the bad stretches stay. Anything
// else at the name is replaced.
FakeFileSystem::File& FakeFileSystem::AddFile(const std::string& path, std::vector<std::uint8_t> data) {
  const std::string full = Absolute(path);
  Node* node = NodeAt(full);
  if (!node || node->kind != Kind::kFile) {
    Unbind(full);
    node = &Bind(full, Kind::kFile);
  }
  node->file.data = std::move(data);
  return node->file;
}

// The target is stored as given and need not exist; it is looked up anew on each Resolve.
void FakeFileSystem::AddLink(const std::string& path, std::string target) {
  const std::string full = Absolute(path);
  Unbind(full);
  Bind(full, Kind::kLink).target = std::move(target);
}

// Binds a second name to the same node, so data and settings are shared and Describe reports one
// link more. If existing does not lead to a file, one is put there first.
FakeFileSystem::File& FakeFileSystem::AddHardLink(const std::string& existing, const std::string& path) {
  std::optional<std::string> from = Resolve(existing, true);
  Node* node = from ? NodeAt(*from) : nullptr;
  if (!node || node->kind != Kind::kFile) {
    AddFile(existing);
    node = NodeAt(Absolute(existing));
  }
  const std::string full = Absolute(path);
  // Without this return, a file linked to its own only name would lose that name in Unbind, and
  // the node with it, while node still points there.
  if (NodeAt(full) == node) return node->file;  // a name it has already
  Unbind(full);
  names_[full] = node->inode;
  ++node->names;
  return node->file;
}

// Sets the number on the node itself, a link not being followed. Nodes already below a folder keep
// theirs. Rename refuses to move between different numbers.
void FakeFileSystem::SetDevice(const std::string& path, std::uint64_t device) {
  std::optional<std::string> full = Resolve(path, false);
  if (Node* node = full ? NodeAt(*full) : nullptr) node->device = device;
}

// Null for a folder, a missing name or a loop of links. The pointer is good only while the node
// lives.
FakeFileSystem::File* FakeFileSystem::Find(const std::string& path) {
  std::optional<std::string> full = Resolve(path, true);
  Node* node = full ? NodeAt(*full) : nullptr;
  return node && node->kind == Kind::kFile ? &node->file : nullptr;
}

// A link whose target is missing still exists, since the last part is not followed.
bool FakeFileSystem::Exists(const std::string& path) const {
  std::optional<std::string> full = Resolve(path, false);
  return full && NodeAt(*full);
}

// Gives what PathInfo or LinkInfo would, but is not counted and uses up no planned fault or
// action.
FileInfo FakeFileSystem::Peek(const std::string& path, bool follow_links) const {
  return Describe(Resolve(path, follow_links));
}

std::optional<std::string> FakeFileSystem::LinkTarget(const std::string& path) const {
  std::optional<std::string> full = Resolve(path, false);
  const Node* node = full ? NodeAt(*full) : nullptr;
  if (!node || node->kind != Kind::kLink) return std::nullopt;
  return node->target;
}
// Plans a fault for one call; it is erased once handed out. The skip counts down only on calls
// that no earlier entry has claimed: entries with skips 0 and 1 hit the first and third calls, not
// the first and second.
void FakeFileSystem::Fail(Call call, FileFault fault, int skip) {
  faults_.push_back({call, skip, fault, std::nullopt});
}

// The count in the entry is what marks it as a short write: WriteHere then stores at most that
// many bytes instead of failing.
void FakeFileSystem::ShortWrite(std::size_t count, int skip) {
  faults_.push_back({Call::kWrite, skip, FileFault::kNone, count});
}

// The count n starts from the moment of planning, so 1 means the next such call. The action runs
// inside that call, before its work.
void FakeFileSystem::During(Call call, int n, std::function<void(FakeFileSystem&)> action) {
  actions_.push_back({call, n, std::move(action)});
}

void FakeFileSystem::BreakDuring(Call call, int n, BreakKind kind) {
  During(call, n, [kind](FakeFileSystem&) { NoteBreak(kind); });
}

int FakeFileSystem::Calls(Call call) const {
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

// Must come before a caller looks up nodes or handles, because the action may change, close or
// remove them. The action also runs before the faults are searched, so a fault it plans can hit
// this same call.
std::optional<FakeFileSystem::Fault> FakeFileSystem::TakeFault(Call call) {
  ++calls_[call];
  for (auto it = actions_.begin(); it != actions_.end(); ++it) {
    if (it->call != call || --it->calls_left > 0) continue;
    // Moved out and erased before it runs, since the action may plan further actions and so
    // invalidate the iterator. The break lets at most one action run per call.
    std::function<void(FakeFileSystem&)> action = std::move(it->action);
    actions_.erase(it);
    action(*this);
    break;
  }
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call) continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    Fault fault = *it;
    faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

// Finds the earliest bad byte in the range from offset up to offset + size and returns how much
// gets through before it, with its fault; nothing when no stretch overlaps. Among stretches that
// start equally early, the one listed first wins.
std::optional<TransferResult> FakeFileSystem::BadStretch(const std::vector<File::BadBytes>& bad, std::int64_t offset,
                                                         std::size_t size) {
  std::optional<TransferResult> first;
  std::int64_t first_bad = 0;
  for (const File::BadBytes& b : bad) {
    if (b.offset >= offset + static_cast<std::int64_t>(size) || b.offset + b.length <= offset) continue;
    const std::int64_t at = std::max(b.offset, offset);
    if (first && at >= first_bad) continue;
    // Transfer stops at the start of the granule holding the bad byte; a granule of 0 lets nothing
    // through. For offset 1000, a bad byte at 2500 and a granule of 512, through is 2048 and the
    // count 1048. At offset 2100 it would be negative, hence the floor of 0 below.
    const std::int64_t through = b.granule == 0 ? offset : at / b.granule * b.granule;
    first = TransferResult{static_cast<std::size_t>(std::max<std::int64_t>(0, through - offset)), b.fault};
    first_bad = at;
  }
  return first;
}

FileInfo FakeFileSystem::Describe(const std::string& full, const Node& node) const {
  FileInfo info;
  info.device = node.device;
  info.inode = node.inode;
  info.links = static_cast<std::uint64_t>(node.names);
  switch (node.kind) {
    case Kind::kFolder:
      info.is_directory = true;
      // Its name in its folder, "." in itself and ".." in each folder in it.
      info.links = 2;
      for (const std::string& child : ChildrenOf(full))
        if (NodeAt(child)->kind == Kind::kFolder) ++info.links;
      break;
    case Kind::kFile:
      info.size = static_cast<std::int64_t>(node.file.data.size());
      info.is_regular = !node.file.character_device;
      break;
    case Kind::kLink:
      info.is_link = true;
      info.size = static_cast<std::int64_t>(node.target.size());
      break;
  }
  return info;
}

// No name at all means that Resolve gave up on the links, which is kOther. For a missing node the
// fault of the parent comes first, so a name below a file reports kPathNotFound.
FileInfo FakeFileSystem::Describe(const std::optional<std::string>& full) const {
  FileInfo info;
  if (!full) {
    info.fault = FileFault::kOther;
    return info;
  }
  if (const Node* node = NodeAt(*full)) return Describe(*full, *node);
  const FileFault parent = ParentFault(*full);
  info.fault = parent != FileFault::kNone ? parent : FileFault::kNotFound;
  return info;
}

// The order of the checks decides which fault is reported when several apply. Permissions are
// looked at only here, so changing readable or writable later does not affect a handle already
// open.
OpenResult FakeFileSystem::Open(const std::string& path, FileAccess access) {
  if (auto fault = TakeFault(Call::kOpen)) return {OpenFile(), fault->fault};
  std::optional<std::string> full = Resolve(path, true);
  if (!full) return {OpenFile(), FileFault::kOther};
  const Node* node = NodeAt(*full);
  // A folder never gets a handle. Opened for reading it still reports kNone, so a caller has to
  // test the returned file for being open as well as the fault.
  if (node && node->kind == Kind::kFolder)
    return {OpenFile(), access == FileAccess::kReadOnly ? FileFault::kNone : FileFault::kOther};
  if (FileFault parent = ParentFault(*full); parent != FileFault::kNone) return {OpenFile(), parent};
  if (!node) return {OpenFile(), FileFault::kNotFound};
  bool wants_read = access != FileAccess::kWriteOnly, wants_write = access != FileAccess::kReadOnly;
  if ((wants_read && !node->file.readable) || (wants_write && !node->file.writable))
    return {OpenFile(), FileFault::kAccessDenied};
  std::intptr_t handle = next_handle_++;
  handles_[handle] = Handle{node->inode, access, 0};
  return {OpenFile(*this, handle), FileFault::kNone};
}

// Makes the file but opens no handle; a link at the name, even one that leads nowhere, gives
// kExists.
FileFault FakeFileSystem::Create(const std::string& path) {
  if (auto fault = TakeFault(Call::kCreate)) return fault->fault;
  // As an exclusive creation, a link at the name is not followed.
  std::optional<std::string> full = Resolve(path, false);
  if (!full) return FileFault::kOther;
  if (NodeAt(*full)) return FileFault::kExists;
  if (FileFault parent = ParentFault(*full); parent != FileFault::kNone) return parent;
  Bind(*full, Kind::kFile);
  return FileFault::kNone;
}

FileInfo FakeFileSystem::PathInfo(const std::string& path) {
  if (auto fault = TakeFault(Call::kPathInfo)) {
    FileInfo info;
    info.fault = fault->fault;
    return info;
  }
  return Describe(Resolve(path, true));
}

FileInfo FakeFileSystem::LinkInfo(const std::string& path) {
  if (auto fault = TakeFault(Call::kLinkInfo)) {
    FileInfo info;
    info.fault = fault->fault;
    return info;
  }
  return Describe(Resolve(path, false));
}

FileFault FakeFileSystem::SetTimes(const std::string& path, std::int64_t seconds) {
  std::optional<std::string> full = Resolve(path, true);
  if (!full || !NodeAt(*full)) return FileFault::kNotFound;
  // Recorded under the path as the caller spelled it, not under the resolved name.
  times_set_[path] = seconds;
  return FileFault::kNone;
}

std::optional<std::string> FakeFileSystem::RealPath(const std::string& path) {
  std::optional<std::string> full = Resolve(path, true);
  if (!full || !NodeAt(*full)) return std::nullopt;
  return full;
}

// A planned fault shows only as no result; its kind is lost, just as for a path that is not a
// link.
std::optional<std::string> FakeFileSystem::ReadLink(const std::string& path) {
  if (TakeFault(Call::kReadLink)) return std::nullopt;
  return LinkTarget(path);
}

std::optional<std::string> FakeFileSystem::DriveDirectory(char letter) {
  auto it = drives_.find(letter);
  if (it == drives_.end()) return std::nullopt;
  return it->second;
}

// Sorted by name with files and folders mixed, unlike ListDirectory, and neither counted nor open
// to faults.
std::vector<std::string> FakeFileSystem::Names(const std::string& folder) const {
  std::vector<std::string> names;
  std::optional<std::string> full = Resolve(folder, true);
  if (!full) return names;
  for (const DirectoryEntry& entry : EntriesOf(*full)) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<DirectoryEntry>> FakeFileSystem::ListDirectory(const std::string& path) {
  if (TakeFault(Call::kListDirectory)) return std::nullopt;
  std::optional<std::string> full = Resolve(path, true);
  const Node* node = full ? NodeAt(*full) : nullptr;
  if (!node || node->kind != Kind::kFolder || node->unlistable) return std::nullopt;
  return EntriesOf(*full);
}

// Returns the full names directly inside the folder, in sorted order. It relies on names_ being
// ordered, which puts all names below a folder in one run.
std::vector<std::string> FakeFileSystem::ChildrenOf(const std::string& full) const {
  const std::string prefix = full == "/" ? "/" : full + "/";
  std::vector<std::string> children;
  auto it = names_.lower_bound(prefix);
  while (it != names_.end() && it->first.starts_with(prefix)) {
    const std::string& name = it->first;
    const std::size_t slash = name.find('/', prefix.size());
    if (name.size() == prefix.size()) {
      ++it;  // the root itself
    } else if (slash == std::string::npos) {
      children.push_back(name);
      ++it;
    } else {
      // Past the names in that folder: they run from "folder/" up to "folder0".
      it = names_.lower_bound(name.substr(0, slash) + "0");
    }
  }
  return children;
}

std::vector<DirectoryEntry> FakeFileSystem::EntriesOf(const std::string& full) const {
  std::vector<DirectoryEntry> files, folders;
  // The root's name already ends in the slash that other folders need added, so one character is
  // cut for "/" and size + 1 for the rest.
  const std::size_t cut = full == "/" ? 1 : full.size() + 1;
  for (const std::string& child : ChildrenOf(full)) {
    // A link counts as what it leads to.
    const bool is_directory = Describe(Resolve(child, true)).is_directory;
    (is_directory ? folders : files).push_back({child.substr(cut), is_directory});
  }
  files.insert(files.end(), folders.begin(), folders.end());
  return files;
}

FileFault FakeFileSystem::MakeDirectory(const std::string& path) {
  if (auto fault = TakeFault(Call::kMakeDirectory)) return fault->fault;
  std::optional<std::string> full = Resolve(path, false);
  if (!full) return FileFault::kOther;
  if (NodeAt(*full)) return FileFault::kExists;
  if (FileFault parent = ParentFault(*full); parent != FileFault::kNone) return parent;
  Bind(*full, Kind::kFolder);
  return FileFault::kNone;
}

// Removes files, links and empty folders alike. A link goes itself, its target staying as it was.
FileFault FakeFileSystem::Remove(const std::string& path) {
  if (auto fault = TakeFault(Call::kRemove)) return fault->fault;
  std::optional<std::string> full = Resolve(path, false);
  if (!full) return FileFault::kOther;
  const Node* node = NodeAt(*full);
  if (!node) {
    const FileFault parent = ParentFault(*full);
    return parent != FileFault::kNone ? parent : FileFault::kNotFound;
  }
  // The root is busy; a folder with names in it is not empty (ENOTEMPTY).
  if (node->kind == Kind::kFolder && (*full == "/" || !ChildrenOf(*full).empty())) return FileFault::kOther;
  Unbind(*full);
  return FileFault::kNone;
}

// Neither last part is followed, so links are moved or replaced themselves. All checks come before
// the first change, so a refused rename leaves the names as they were.
FileFault FakeFileSystem::Rename(const std::string& from, const std::string& to) {
  if (auto fault = TakeFault(Call::kRename)) return fault->fault;
  std::optional<std::string> source = Resolve(from, false), target = Resolve(to, false);
  if (!source || !target) return FileFault::kOther;
  const Node* moved = NodeAt(*source);
  if (!moved) {
    const FileFault parent = ParentFault(*source);
    return parent != FileFault::kNone ? parent : FileFault::kNotFound;
  }
  if (FileFault parent = ParentFault(*target); parent != FileFault::kNone) return parent;
  const Node* replaced = NodeAt(*target);
  if (replaced == moved) return FileFault::kNone;  // one name, or two names of one file: nothing changes
  const bool folder = moved->kind == Kind::kFolder;
  if (*source == "/" || (folder && target->starts_with(*source + "/"))) return FileFault::kOther;  // into itself
  if (replaced) {
    if (folder && replaced->kind != Kind::kFolder) return FileFault::kPathNotFound;                 // ENOTDIR
    if (!folder && replaced->kind == Kind::kFolder) return FileFault::kOther;                       // EISDIR
    if (replaced->kind == Kind::kFolder && !ChildrenOf(*target).empty()) return FileFault::kOther;  // ENOTEMPTY
  }
  // The parent is known to exist, as ParentFault has passed for the target.
  if (NodeAt(ParentOf(*target))->device != moved->device) return FileFault::kOther;  // EXDEV
  // The replaced node loses its name before the new binding overwrites the entry, so its name
  // count stays right and open handles to it go on working.
  Unbind(*target);
  // The name, and for a folder every name in it: those run from
  // "folder/" up to "folder0".
  std::vector<std::pair<std::string, std::uint64_t>> moving = {{*target, names_.at(*source)}};
  names_.erase(*source);
  auto first = names_.lower_bound(*source + "/"), last = names_.lower_bound(*source + "0");
  // Only names move; nodes, inode numbers and handles stay. With "/fake/a" renamed to "/fake/b",
  // "/fake/a/x" keeps "/x" and becomes "/fake/b/x".
  for (auto it = first; it != last; ++it) moving.emplace_back(*target + it->first.substr(source->size()), it->second);
  names_.erase(first, last);
  for (auto& [name, inode] : moving) names_[name] = inode;
  return FileFault::kNone;
}

// Null for a file that is closed or unknown here. The pointer does not outlive Close, so callers
// fetch it after TakeFault, whose action may close the file.
FakeFileSystem::Handle* FakeFileSystem::HandleOf(const OpenFile& file) {
  if (!file.is_open()) return nullptr;
  auto it = handles_.find(file.native());
  return it == handles_.end() ? nullptr : &it->second;
}

FileInfo FakeFileSystem::Info(const OpenFile& file) {
  FileInfo info;
  if (auto fault = TakeFault(Call::kInfo)) {
    info.fault = fault->fault;
    return info;
  }
  Handle* handle = HandleOf(file);
  if (!handle) {
    info.fault = FileFault::kOther;
    return info;
  }
  // The name can be empty because Open gives handles to files only, and the name matters just for
  // counting a folder's subfolders. It works after the file's name is removed too.
  return Describe(std::string(), nodes_.at(handle->node));
}

// follows_at is the offset at which the next transfer can go on without a seek. A planned fault
// sets it to -1, so that the next ReadAt or WriteAt at a real offset has to seek again.
FileFault FakeFileSystem::Seek(const OpenFile& file, std::int64_t offset) {
  auto fault = TakeFault(Call::kSeek);
  Handle* handle = HandleOf(file);
  if (fault) {
    if (handle) handle->follows_at = -1;
    return fault->fault;
  }
  if (!handle) return FileFault::kOther;
  if (offset < 0) return FileFault::kOther;
  handle->offset = handle->follows_at = offset;
  return FileFault::kNone;
}

// Seeks only when the handle is not already there: a ReadAt of 2048 bytes at 0 that succeeds in
// full lets one at 2048 go without a counted seek. The true in the result marks a failure of the
// move, not of the transfer.
std::optional<TransferResult> FakeFileSystem::MoveBefore(const OpenFile& file, std::int64_t offset) {
  Handle* handle = HandleOf(file);
  if (handle && handle->follows_at == offset) return std::nullopt;
  FileFault fault = Seek(file, offset);
  if (fault == FileFault::kNone) return std::nullopt;
  return TransferResult{0, fault, true};
}

TransferResult FakeFileSystem::ReadAt(const OpenFile& file, std::int64_t offset, void* buffer, std::size_t size) {
  if (std::optional<TransferResult> refused = MoveBefore(file, offset)) return *refused;
  return Read(file, buffer, size);
}

TransferResult FakeFileSystem::WriteAt(const OpenFile& file, std::int64_t offset, const void* bytes, std::size_t size) {
  if (std::optional<TransferResult> refused = MoveBefore(file, offset)) return *refused;
  return Write(file, bytes, size);
}

// Looks the handle up again after the transfer, as an action may have closed it. After a fault the
// position counts as unknown, even though offset has advanced by the bytes that got through.
TransferResult FakeFileSystem::Read(const OpenFile& open, void* buffer, std::size_t size) {
  TransferResult result = ReadHere(open, buffer, size);
  if (Handle* handle = HandleOf(open)) handle->follows_at = result.fault == FileFault::kNone ? handle->offset : -1;
  return result;
}

TransferResult FakeFileSystem::ReadHere(const OpenFile& open, void* buffer, std::size_t size) {
  if (auto fault = TakeFault(Call::kRead)) return {0, fault->fault};
  Handle* handle = HandleOf(open);
  if (!handle || handle->access == FileAccess::kWriteOnly) return {0, FileFault::kOther};
  const File& file = nodes_.at(handle->node).file;
  const auto& data = file.data;
  std::int64_t offset = handle->offset;
  // Logs the size asked for, not the size delivered; reads refused above are not logged.
  reads_.push_back({offset, size});
  // Clipped to the end of the data: of 5000 bytes, 2048 asked for at 4096 give 904, and at or past
  // the end 0 with no fault.
  std::size_t count = offset >= static_cast<std::int64_t>(data.size())
                          ? 0
                          : std::min(size, data.size() - static_cast<std::size_t>(offset));
  std::optional<TransferResult> bad = BadStretch(file.unreadable, offset, count);
  if (bad) count = bad->count;
  if (count > 0) std::memcpy(buffer, data.data() + offset, count);
  handle->offset += static_cast<std::int64_t>(count);
  return {count, bad ? bad->fault : FileFault::kNone};
}

TransferResult FakeFileSystem::Write(const OpenFile& open, const void* bytes, std::size_t size) {
  TransferResult result = WriteHere(open, bytes, size);
  if (Handle* handle = HandleOf(open)) handle->follows_at = result.fault == FileFault::kNone ? handle->offset : -1;
  return result;
}

// A planned fault without a count fails outright and writes nothing, while one with a count only
// shortens the write and reports no fault of its own.
TransferResult FakeFileSystem::WriteHere(const OpenFile& open, const void* bytes, std::size_t size) {
  auto fault = TakeFault(Call::kWrite);
  if (fault && !fault->short_count) return {0, fault->fault};
  Handle* handle = HandleOf(open);
  if (!handle || handle->access == FileAccess::kReadOnly) return {0, FileFault::kOther};
  std::size_t count = fault ? std::min(size, *fault->short_count) : size;
  File& file = nodes_.at(handle->node).file;
  // Looked for in the shortened count, so a bad stretch beyond a short write is not reached and
  // does not fault.
  std::optional<TransferResult> bad = BadStretch(file.unwritable, handle->offset, count);
  if (bad) count = bad->count;
  auto& data = file.data;
  std::size_t offset = static_cast<std::size_t>(handle->offset);
  // Writing past the end fills the gap with zeros: 10 bytes at 150 in a file of 100 make it 160
  // long, with bytes 100 to 149 zero.
  if (data.size() < offset + count) data.resize(offset + count);
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  std::copy(from, from + count, data.begin() + static_cast<std::ptrdiff_t>(offset));
  // Logs only the bytes that were stored, so a write cut short shows at its real length.
  if (count > 0) writes_.push_back({handle->offset, std::vector<std::uint8_t>(from, from + count)});
  handle->offset += static_cast<std::int64_t>(count);
  return {count, bad ? bad->fault : FileFault::kNone};
}

// Writes reach the node's data at once, so there is nothing to move here; only a planned fault or
// a missing handle matters.
FileFault FakeFileSystem::Flush(const OpenFile& file) {
  if (auto fault = TakeFault(Call::kFlush)) return fault->fault;
  return HandleOf(file) ? FileFault::kNone : FileFault::kOther;
}

FileFault FakeFileSystem::Close(const OpenFile& file) {
  auto fault = TakeFault(Call::kClose);
  Handle* handle = HandleOf(file);
  if (!handle) return FileFault::kOther;
  // Copied out because erasing the handle ends the life of what it points to. The erase must also
  // come before DropIfUnused, which keeps the node while any handle still refers to it.
  const std::uint64_t inode = handle->node;
  handles_.erase(file.native());
  DropIfUnused(inode);
  return fault ? fault->fault : FileFault::kNone;  // released even when the close reports a failure
}

}  // namespace telvaro::testing
