#include "platform/windows/file_system_windows.h"

#include <algorithm>
#include <utility>

#include "platform/windows/device_names.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_faults.h"

namespace telvaro {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileFault LastFault() { return FaultOfWin32Error(GetLastError()); }

// What the attributes and the size of a file on a disk tell, or the fault
// of the call that was to find them.
FileInfo DiskFileInfo(bool found, DWORD attributes, DWORD size_high, DWORD size_low) {
  FileInfo info;
  if (!found) {
    info.fault = LastFault();
    return info;
  }
  info.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_directory;
  info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(size_high) << 32) | size_low);
  return info;
}

FileInfo DeviceInfo() {
  FileInfo info;
  info.is_character_device = true;
  return info;
}

// The largest piece one ReadFile or WriteFile moves.
constexpr std::size_t kLargestTransfer = 1u << 30;

}  // namespace

WindowsFileSystem::~WindowsFileSystem() {
  for (auto& [id, file] : files_) CloseHandle(file.handle);
}

WindowsFileSystem::OpenFile* WindowsFileSystem::Find(int handle) {
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : &it->second;
}

OpenResult WindowsFileSystem::Open(const std::string& path, FileAccess access) {
  DWORD desired = access == FileAccess::kReadWrite ? GENERIC_READ | GENERIC_WRITE
                  : access == FileAccess::kWriteOnly ? GENERIC_WRITE
                                                     : GENERIC_READ;
  // A reserved device name stands for a console, a printer or a serial
  // port, whose length counts as 0 and which the length test refuses: the
  // null device stands in for it, so that no device is touched.
  bool device = IsWindowsDeviceName(path);
  std::wstring name = device ? std::wstring(L"NUL") : WideOf(path);
  HANDLE handle = CreateFileW(name.c_str(), desired, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {-1, LastFault()};
  int id = next_handle_++;
  files_[id] = OpenFile{handle, access, device};
  return {id, FileFault::kNone};
}

FileFault WindowsFileSystem::Create(const std::string& path) {
  HANDLE handle = CreateFileW(WideOf(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastFault();
  return CloseHandle(handle) ? FileFault::kNone : LastFault();
}

FileInfo WindowsFileSystem::PathInfo(const std::string& path) {
  if (IsWindowsDeviceName(path)) return DeviceInfo();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  bool found = GetFileAttributesExW(WideOf(path).c_str(), GetFileExInfoStandard, &data);
  return DiskFileInfo(found, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
}

std::optional<std::vector<DirectoryEntry>> WindowsFileSystem::ListDirectory(const std::string& path) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(WideOf(path + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  do {
    DirectoryEntry entry{Utf8Of(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
    if (entry.name != "." && entry.name != "..") entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return entries;
}

std::string WindowsFileSystem::CurrentDirectory() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring directory(length, L'\0');
  DWORD written = length ? GetCurrentDirectoryW(length, directory.data()) : 0;
  if (written == 0 || written >= length) return "C:\\";
  directory.resize(written);
  return Utf8Of(directory);
}

std::optional<std::string> WindowsFileSystem::DriveDirectory(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  UINT type = GetDriveTypeW(root);
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return std::nullopt;
  // "D:" alone is the drive's current directory.
  const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
  DWORD length = GetFullPathNameW(drive, 0, nullptr, nullptr);
  if (length == 0) return std::nullopt;
  std::wstring directory(length, L'\0');
  DWORD written = GetFullPathNameW(drive, length, directory.data(), nullptr);
  if (written == 0 || written >= length) return std::nullopt;
  directory.resize(written);
  // "D:\\GAMES", as the current directory is written; the root keeps its separator.
  if (directory.size() > 3 && (directory.back() == L'\\' || directory.back() == L'/')) directory.pop_back();
  return Utf8Of(directory);
}

FileInfo WindowsFileSystem::Info(int handle) {
  FileInfo info;
  OpenFile* file = Find(handle);
  if (!file) {
    info.fault = FileFault::kOther;
    return info;
  }
  if (file->device) return DeviceInfo();
  switch (GetFileType(file->handle)) {
    case FILE_TYPE_CHAR:
      return DeviceInfo();
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION data{};
      bool found = GetFileInformationByHandle(file->handle, &data);
      return DiskFileInfo(found, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
    }
    default:  // a pipe: no length
      return info;
  }
}

FileFault WindowsFileSystem::Seek(int handle, std::int64_t offset) {
  OpenFile* file = Find(handle);
  if (!file) return FileFault::kOther;
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN) ? FileFault::kNone : LastFault();
}

TransferResult WindowsFileSystem::Read(int handle, void* buffer, std::size_t size) {
  TransferResult result;
  OpenFile* file = Find(handle);
  if (!file) return {0, FileFault::kOther};
  auto* at = static_cast<char*>(buffer);
  while (result.count < size) {
    DWORD piece = static_cast<DWORD>(std::min(size - result.count, kLargestTransfer)), moved = 0;
    if (!ReadFile(file->handle, at + result.count, piece, &moved, nullptr)) {
      DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) result.fault = FaultOfWin32Error(error);
      break;
    }
    if (moved == 0) break;  // the end of the file
    result.count += moved;
  }
  return result;
}

TransferResult WindowsFileSystem::Write(int handle, const void* bytes, std::size_t size) {
  TransferResult result;
  OpenFile* file = Find(handle);
  if (!file) return {0, FileFault::kOther};
  const auto* at = static_cast<const char*>(bytes);
  while (result.count < size) {
    DWORD piece = static_cast<DWORD>(std::min(size - result.count, kLargestTransfer)), moved = 0;
    if (!WriteFile(file->handle, at + result.count, piece, &moved, nullptr)) {
      result.fault = LastFault();
      break;
    }
    if (moved == 0) break;
    result.count += moved;
  }
  return result;
}

FileFault WindowsFileSystem::Flush(int handle) {
  OpenFile* file = Find(handle);
  if (!file) return FileFault::kOther;
  // A read-only handle has nothing to hand over (and FlushFileBuffers
  // refuses it); devices and pipes have no storage behind them.
  if (file->device || file->access == FileAccess::kReadOnly) return FileFault::kNone;
  if (FlushFileBuffers(file->handle)) return FileFault::kNone;
  DWORD error = GetLastError();
  return error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE ? FileFault::kNone
                                                                          : FaultOfWin32Error(error);
}

FileFault WindowsFileSystem::Close(int handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return FileFault::kOther;
  HANDLE file = it->second.handle;
  files_.erase(it);
  return CloseHandle(file) ? FileFault::kNone : LastFault();
}

}  // namespace telvaro
