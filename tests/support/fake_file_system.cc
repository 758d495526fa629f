#include "support/fake_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace telvaro::testing {

FakeFileSystem::FakeFileSystem() {
  folders_.insert("/");
  folders_.insert("/fake");
}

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
    start = end + 1;
  }
  return folded.empty() ? "/" : folded;
}

void FakeFileSystem::AddFolder(const std::string& path) { folders_.insert(Absolute(path)); }

FakeFileSystem::File& FakeFileSystem::AddFile(const std::string& path, std::vector<std::uint8_t> data) {
  File& file = files_[Absolute(path)];
  file.data = std::move(data);
  return file;
}

FakeFileSystem::File* FakeFileSystem::Find(const std::string& path) {
  auto it = files_.find(Absolute(path));
  return it == files_.end() ? nullptr : &it->second;
}

bool FakeFileSystem::Exists(const std::string& path) const {
  std::string full = Absolute(path);
  return files_.count(full) > 0 || folders_.count(full) > 0;
}

void FakeFileSystem::Fail(Call call, FileFault fault, int skip) {
  faults_.push_back({call, skip, fault, std::nullopt});
}

void FakeFileSystem::ShortWrite(std::size_t count, int skip) {
  faults_.push_back({Call::kWrite, skip, FileFault::kNone, count});
}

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

std::optional<FakeFileSystem::Fault> FakeFileSystem::TakeFault(Call call) {
  ++calls_[call];
  for (auto it = actions_.begin(); it != actions_.end(); ++it) {
    if (it->call != call || --it->calls_left > 0) continue;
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

std::optional<TransferResult> FakeFileSystem::BadStretch(const std::vector<File::BadBytes>& bad,
                                                        std::int64_t offset, std::size_t size) {
  std::optional<TransferResult> first;
  std::int64_t first_bad = 0;
  for (const File::BadBytes& b : bad) {
    if (b.offset >= offset + static_cast<std::int64_t>(size) || b.offset + b.length <= offset) continue;
    const std::int64_t at = std::max(b.offset, offset);
    if (first && at >= first_bad) continue;
    const std::int64_t through = b.granule == 0 ? offset : at / b.granule * b.granule;
    first = TransferResult{static_cast<std::size_t>(std::max<std::int64_t>(0, through - offset)), b.fault};
    first_bad = at;
  }
  return first;
}

OpenResult FakeFileSystem::Open(const std::string& path, FileAccess access) {
  if (auto fault = TakeFault(Call::kOpen)) return {OpenFile(), fault->fault};
  std::string full = Absolute(path);
  std::string parent = full.substr(0, std::max<std::size_t>(1, full.find_last_of('/')));
  if (folders_.count(full)) return {OpenFile(), access == FileAccess::kReadOnly ? FileFault::kNone : FileFault::kOther};
  if (!folders_.count(parent))
    return {OpenFile(), files_.count(parent) ? FileFault::kPathNotFound : FileFault::kNotFound};
  auto it = files_.find(full);
  if (it == files_.end()) return {OpenFile(), FileFault::kNotFound};
  bool wants_read = access != FileAccess::kWriteOnly, wants_write = access != FileAccess::kReadOnly;
  if ((wants_read && !it->second.readable) || (wants_write && !it->second.writable))
    return {OpenFile(), FileFault::kAccessDenied};
  std::intptr_t handle = next_handle_++;
  handles_[handle] = Handle{full, access, 0};
  return {OpenFile(*this, handle), FileFault::kNone};
}

FileFault FakeFileSystem::Create(const std::string& path) {
  if (auto fault = TakeFault(Call::kCreate)) return fault->fault;
  std::string full = Absolute(path);
  if (Exists(full)) return FileFault::kExists;
  files_[full] = File{};
  return FileFault::kNone;
}

FileInfo FakeFileSystem::PathInfo(const std::string& path) {
  ++calls_[Call::kPathInfo];
  return InfoOf(path);
}

FileInfo FakeFileSystem::InfoOf(const std::string& path) const {
  std::string full = Absolute(path);
  FileInfo info;
  if (folders_.count(full)) {
    info.is_directory = true;
  } else if (auto it = files_.find(full); it != files_.end()) {
    info.size = static_cast<std::int64_t>(it->second.data.size());
    info.is_regular = !it->second.character_device;
  } else {
    info.fault = FileFault::kNotFound;
  }
  return info;
}

std::optional<std::string> FakeFileSystem::DriveDirectory(char letter) {
  auto it = drives_.find(letter);
  if (it == drives_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeFileSystem::Names(const std::string& folder) const {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : EntriesOf(Absolute(folder))) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<DirectoryEntry>> FakeFileSystem::ListDirectory(const std::string& path) {
  ++calls_[Call::kListDirectory];
  std::string full = Absolute(path);
  if (!folders_.count(full) || unlistable_.count(full)) return std::nullopt;
  return EntriesOf(full);
}

std::vector<DirectoryEntry> FakeFileSystem::EntriesOf(const std::string& full) const {
  std::string prefix = full == "/" ? "/" : full + "/";
  std::vector<DirectoryEntry> entries;
  auto collect = [&](const std::string& entry, bool is_directory) {
    if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
        entry.find('/', prefix.size()) == std::string::npos)
      entries.push_back({entry.substr(prefix.size()), is_directory});
  };
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it)
    collect(it->first, false);
  for (auto it = folders_.lower_bound(prefix); it != folders_.end() && it->starts_with(prefix); ++it)
    collect(*it, true);
  return entries;
}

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
  return InfoOf(handle->path);
}

FileFault FakeFileSystem::Seek(const OpenFile& file, std::int64_t offset) {
  if (auto fault = TakeFault(Call::kSeek)) return fault->fault;
  Handle* handle = HandleOf(file);
  if (!handle) return FileFault::kOther;
  if (offset < 0) return FileFault::kOther;
  handle->offset = offset;
  return FileFault::kNone;
}

TransferResult FakeFileSystem::Read(const OpenFile& open, void* buffer, std::size_t size) {
  if (auto fault = TakeFault(Call::kRead)) return {0, fault->fault};
  Handle* handle = HandleOf(open);
  if (!handle || handle->access == FileAccess::kWriteOnly) return {0, FileFault::kOther};
  const File& file = files_[handle->path];
  const auto& data = file.data;
  std::int64_t offset = handle->offset;
  reads_.push_back({offset, size});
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
  auto fault = TakeFault(Call::kWrite);
  if (fault && !fault->short_count) return {0, fault->fault};
  Handle* handle = HandleOf(open);
  if (!handle || handle->access == FileAccess::kReadOnly) return {0, FileFault::kOther};
  std::size_t count = fault ? std::min(size, *fault->short_count) : size;
  File& file = files_[handle->path];
  std::optional<TransferResult> bad = BadStretch(file.unwritable, handle->offset, count);
  if (bad) count = bad->count;
  auto& data = file.data;
  std::size_t offset = static_cast<std::size_t>(handle->offset);
  if (data.size() < offset + count) data.resize(offset + count);
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  std::copy(from, from + count, data.begin() + static_cast<std::ptrdiff_t>(offset));
  if (count > 0) writes_.push_back({handle->offset, std::vector<std::uint8_t>(from, from + count)});
  handle->offset += static_cast<std::int64_t>(count);
  return {count, bad ? bad->fault : FileFault::kNone};
}

FileFault FakeFileSystem::Flush(const OpenFile& file) {
  if (auto fault = TakeFault(Call::kFlush)) return fault->fault;
  return HandleOf(file) ? FileFault::kNone : FileFault::kOther;
}

FileFault FakeFileSystem::Close(const OpenFile& file) {
  auto fault = TakeFault(Call::kClose);
  if (!HandleOf(file)) return FileFault::kOther;
  handles_.erase(file.native());
  return fault ? fault->fault : FileFault::kNone;  // released even when the close reports a failure
}

}  // namespace telvaro::testing
