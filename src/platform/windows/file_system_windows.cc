// SPDX-License-Identifier: MIT
#include "platform/windows/file_system_windows.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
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

// A console, a printer, a serial port: neither a file nor a folder, of
// length 0.
FileInfo DeviceInfo() { return FileInfo{}; }

// The largest piece one ReadFile or WriteFile moves.
constexpr std::size_t kLargestTransfer = 1u << 30;

// An open file's tag: the access in its low two bits, and this bit for a
// reserved device name opened as the null device.
constexpr std::uint32_t kAccessBits = 3;
constexpr std::uint32_t kDeviceBit = 4;

std::uint32_t TagOf(FileAccess access, bool device) {
  return static_cast<std::uint32_t>(access) | (device ? kDeviceBit : 0);
}
FileAccess AccessOf(const OpenFile& file) { return static_cast<FileAccess>(file.tag() & kAccessBits); }
bool IsDevice(const OpenFile& file) { return (file.tag() & kDeviceBit) != 0; }
HANDLE HandleOf(const OpenFile& file) { return reinterpret_cast<HANDLE>(file.native()); }

}  // namespace

OpenResult WindowsFileSystem::Open(const std::string& path, FileAccess access) {
  DWORD desired = access == FileAccess::kReadWrite   ? GENERIC_READ | GENERIC_WRITE
                  : access == FileAccess::kWriteOnly ? GENERIC_WRITE
                                                     : GENERIC_READ;
  // A reserved device name stands for a console, a printer or a serial
  // port, whose length counts as 0 and which the length test refuses: the
  // null device stands in for it, so that no device is touched.
  bool device = IsWindowsDeviceName(path);
  std::wstring name = device ? std::wstring(L"NUL") : WideOf(path);
  HANDLE handle = CreateFileW(name.c_str(), desired, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {OpenFile(), LastFault()};
  return {OpenFile(*this, reinterpret_cast<std::intptr_t>(handle), TagOf(access, device)), FileFault::kNone};
}

FileFault WindowsFileSystem::Create(const std::string& path) {
  HANDLE handle =
      CreateFileW(WideOf(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

FileInfo WindowsFileSystem::Info(const OpenFile& file) {
  FileInfo info;
  if (!file.is_open()) {
    info.fault = FileFault::kOther;
    return info;
  }
  if (IsDevice(file)) return DeviceInfo();
  switch (GetFileType(HandleOf(file))) {
    case FILE_TYPE_CHAR: return DeviceInfo();
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION data{};
      bool found = GetFileInformationByHandle(HandleOf(file), &data);
      return DiskFileInfo(found, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
    }
    default:  // a pipe: no length
      return info;
  }
}

FileFault WindowsFileSystem::Seek(const OpenFile& file, std::int64_t offset) {
  if (!file.is_open()) return FileFault::kOther;
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return SetFilePointerEx(HandleOf(file), to, nullptr, FILE_BEGIN) ? FileFault::kNone : LastFault();
}

namespace {

// Where a transfer goes: at the file's own position (offset nullptr), or
// at an offset from its start, through an OVERLAPPED that names it, which a
// handle opened for synchronous transfers takes as the place of the call.
OVERLAPPED* PlaceAt(OVERLAPPED& overlapped, const std::int64_t* offset, std::size_t done) {
  if (!offset) return nullptr;
  const std::uint64_t at = static_cast<std::uint64_t>(*offset) + done;
  overlapped = OVERLAPPED{};
  overlapped.Offset = static_cast<DWORD>(at);
  overlapped.OffsetHigh = static_cast<DWORD>(at >> 32);
  return &overlapped;
}

// An offset that names no place: one before the start, or one on a device
// that has none.
bool RefusesOffset(DWORD error) { return error == ERROR_NEGATIVE_SEEK || error == ERROR_SEEK_ON_DEVICE; }

TransferResult ReadAll(const OpenFile& file, void* buffer, std::size_t size, const std::int64_t* offset) {
  TransferResult result;
  if (!file.is_open()) return {0, FileFault::kOther};
  OVERLAPPED overlapped{};
  auto* at = static_cast<char*>(buffer);
  while (result.count < size) {
    DWORD piece = static_cast<DWORD>(std::min(size - result.count, kLargestTransfer)), moved = 0;
    if (!ReadFile(HandleOf(file), at + result.count, piece, &moved, PlaceAt(overlapped, offset, result.count))) {
      DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) result.fault = FaultOfWin32Error(error);
      result.offset_refused = RefusesOffset(error);
      break;
    }
    if (moved == 0) break;  // the end of the file
    result.count += moved;
  }
  return result;
}

TransferResult WriteAll(const OpenFile& file, const void* bytes, std::size_t size, const std::int64_t* offset) {
  TransferResult result;
  if (!file.is_open()) return {0, FileFault::kOther};
  OVERLAPPED overlapped{};
  const auto* at = static_cast<const char*>(bytes);
  while (result.count < size) {
    DWORD piece = static_cast<DWORD>(std::min(size - result.count, kLargestTransfer)), moved = 0;
    if (!WriteFile(HandleOf(file), at + result.count, piece, &moved, PlaceAt(overlapped, offset, result.count))) {
      DWORD error = GetLastError();
      result.fault = FaultOfWin32Error(error);
      result.offset_refused = RefusesOffset(error);
      break;
    }
    if (moved == 0) break;
    result.count += moved;
  }
  return result;
}

}  // namespace

TransferResult WindowsFileSystem::Read(const OpenFile& file, void* buffer, std::size_t size) {
  return ReadAll(file, buffer, size, nullptr);
}

TransferResult WindowsFileSystem::Write(const OpenFile& file, const void* bytes, std::size_t size) {
  return WriteAll(file, bytes, size, nullptr);
}

TransferResult WindowsFileSystem::ReadAt(const OpenFile& file, std::int64_t offset, void* buffer, std::size_t size) {
  return ReadAll(file, buffer, size, &offset);
}

TransferResult WindowsFileSystem::WriteAt(const OpenFile& file, std::int64_t offset, const void* bytes,
                                          std::size_t size) {
  return WriteAll(file, bytes, size, &offset);
}

FileFault WindowsFileSystem::Flush(const OpenFile& file) {
  if (!file.is_open()) return FileFault::kOther;
  // A read-only handle has nothing to hand over (and FlushFileBuffers
  // refuses it); devices and pipes have no storage behind them.
  if (IsDevice(file) || AccessOf(file) == FileAccess::kReadOnly) return FileFault::kNone;
  if (FlushFileBuffers(HandleOf(file))) return FileFault::kNone;
  DWORD error = GetLastError();
  return error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE ? FileFault::kNone : FaultOfWin32Error(error);
}

FileFault WindowsFileSystem::Close(const OpenFile& file) {
  if (!file.is_open()) return FileFault::kOther;
  return CloseHandle(HandleOf(file)) ? FileFault::kNone : LastFault();
}

}  // namespace telvaro
