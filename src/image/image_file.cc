// SPDX-License-Identifier: MIT
#include "image/image_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/error_numbers.h"
#include "core/iso9660.h"
#include "image/file_errors.h"
#include "image/image_name.h"

namespace telvaro {

namespace {

// A read that fails is read again by logical sectors.
using iso9660::kSectorSize;

// Reads and writes an image file at byte positions counted from 1, on top of a FileSystem, and
// turns its faults into error numbers. Open and OpenForReading set the state through
// StartAtTheFront; each transfer then runs through ReadFrom or WriteFrom, which seek with MoveTo.
// They share current_ (the next position), file_offset_ (where the file system stands, -1 when
// unknown) and end_ (the size of a regular file, else -1). ReadAt and WriteAt raise a transfer's
// fault, while ReadReadable and TryWriteNext return it beside the count.
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool ImageFile::TryOpen(const std::string& path, FileFault& fault) {
  bool sharing = false;
  // From the most access to the least: each refusal moves on to the next, and access_ keeps the
  // one that worked.
  for (FileAccess access : {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly}) {
    OpenResult result = file_system_.Open(path, access);
    if (result.file.is_open()) {
      file_ = std::move(result.file);
      access_ = access;
      return true;
    }
    fault = result.fault;
    // Less access would not help against another fault, so the caller decides; false is returned
    // for no other reason.
    if (!IsAccessRefusal(fault)) return false;
    // One sharing violation among the three refusals is enough for kPermissionDenied, even when
    // the last refusal was a plain one.
    sharing = sharing || fault == FileFault::kSharingViolation;
  }
  RaiseError(sharing ? error::kPermissionDenied : error::kPathFileAccessError);
}

void ImageFile::Open(std::string_view name, std::string_view typed) {
  if (ErrorNumber refused = CheckImageName(name, file_system_)) RaiseError(refused);
  // The spelling as typed is opened first: a name that names the image
  // needs no look-up. Only one that names nothing is matched by case, and
  // the name it leads to opened in its place.
  std::string as_typed(typed);
  std::replace(as_typed.begin(), as_typed.end(), '\\', '/');
  FileFault fault = FileFault::kNone;
  if (TryOpen(as_typed, fault)) return StartAtTheFront();
  if (fault != FileFault::kNotFound && fault != FileFault::kPathNotFound)
    RaiseError(ErrorForFault(fault, FileCall::kOpen));
  std::optional<std::string> resolved = ResolveImagePath(typed, file_system_);
  if (!resolved) RaiseError(error::kPathNotFound);
  const std::string& path = *resolved;

  if (path == as_typed || !TryOpen(path, fault)) {
    if (fault != FileFault::kNotFound) RaiseError(ErrorForFault(fault, FileCall::kOpen));
    FileInfo parent = file_system_.PathInfo(ParentOf(path));
    if (parent.fault != FileFault::kNone || !parent.is_directory) RaiseError(error::kPathNotFound);
    FileFault created = file_system_.Create(path);
    if (created != FileFault::kNone && created != FileFault::kExists)
      RaiseError(ErrorForFault(created, FileCall::kCreate));
    if (!TryOpen(path, fault)) RaiseError(ErrorForFault(fault, FileCall::kOpen));
  }
  StartAtTheFront();
}

void ImageFile::OpenForReading(const std::string& path) {
  OpenResult result = file_system_.Open(path, FileAccess::kReadOnly);
  if (!result.file.is_open()) RaiseError(ErrorForFault(result.fault, FileCall::kOpen));
  file_ = std::move(result.file);
  access_ = FileAccess::kReadOnly;
  StartAtTheFront();
}

void ImageFile::StartAtTheFront() {
  measured_ = false;
  is_regular_ = false;
  end_ = -1;
  written_ = false;
  current_ = 1;
  file_offset_ = 0;
  end_of_file_ = false;
}

void ImageFile::RequireOpen() const {
  if (!file_.is_open()) RaiseError(error::kBadFileNameOrNumber);
}

void ImageFile::Measure(const FileInfo& info) {
  // A character device on this system transfers bytes untranslated as it
  // is; only a regular file has an end that the reads can stop at.
  if (!measured_) is_regular_ = info.fault == FileFault::kNone && info.is_regular;
  measured_ = true;
  if (is_regular_ && info.fault == FileFault::kNone && info.is_regular) end_ = info.size;
}

std::int64_t ImageFile::Length() {
  RequireOpen();
  FileInfo info = file_system_.Info(file_);
  if (info.fault != FileFault::kNone) RaiseError(ErrorForFault(info.fault, FileCall::kSeek));
  Measure(info);
  return info.is_regular || info.is_directory ? info.size : 0;
}

void ImageFile::MoveTo(ImagePosition position) {
  if (position <= 0) RaiseError(error::kBadRecordNumber);
  RequireOpen();
  // The length test measures the image; a file read or written without it
  // is measured before its first transfer.
  if (!measured_) Measure(file_system_.Info(file_));
  current_ = position;
}

void ImageFile::MoveFileTo(std::int64_t offset) {
  if (offset == file_offset_) return;
  file_offset_ = -1;
  if (FileFault fault = file_system_.Seek(file_, offset); fault != FileFault::kNone)
    RaiseError(ErrorForFault(fault, FileCall::kSeek));
  file_offset_ = offset;
}

void ImageFile::Transferred(std::int64_t offset, const TransferResult& result) {
  file_offset_ = -1;
  if (result.offset_refused) RaiseError(ErrorForFault(result.fault, FileCall::kSeek));
  current_ += static_cast<std::int64_t>(result.count);
  if (result.fault == FileFault::kNone) file_offset_ = offset + static_cast<std::int64_t>(result.count);
}

TransferResult ImageFile::ReadFrom(ImagePosition position, std::span<std::uint8_t> buffer) {
  MoveTo(position);
  const std::int64_t offset = std::int64_t{position} - 1;
  // Only the bytes before the end; a read that reaches it asks for no more,
  // so that the file system need not find the end itself.
  std::size_t asked = buffer.size();
  if (end_ >= 0) {
    const std::int64_t before_end = std::max<std::int64_t>(0, end_ - offset);
    asked = static_cast<std::size_t>(std::min(before_end, static_cast<std::int64_t>(asked)));
  }
  // A read at or behind the end asks for nothing: the move alone tells
  // whether the file takes the position.
  if (asked == 0) {
    MoveFileTo(offset);
    return {};
  }
  TransferResult result = file_system_.ReadAt(file_, offset, buffer.data(), asked);
  // A file without offsets (a pipe, a terminal) is read where it stands,
  // while each read follows the last.
  if (result.offset_refused && offset == file_offset_) result = file_system_.Read(file_, buffer.data(), asked);
  Transferred(offset, result);
  return result;
}

void ImageFile::EndRead(std::span<std::uint8_t> buffer, std::size_t count) {
  // A read that ends exactly at the end of the file does not set the flag; only a short one does.
  // The unfilled rest is zeroed so that no old bytes show.
  end_of_file_ = count < buffer.size();
  if (count < buffer.size()) std::memset(buffer.data() + count, 0, buffer.size() - count);
}

std::size_t ImageFile::ReadAt(ImagePosition position, std::span<std::uint8_t> buffer) {
  TransferResult result = ReadFrom(position, buffer);
  // Raised before EndRead, so a fault leaves end_of_file_ as it was.
  if (result.fault != FileFault::kNone) RaiseError(ErrorForFault(result.fault, FileCall::kRead));
  EndRead(buffer, result.count);
  return result.count;
}

PartialRead ImageFile::ReadReadable(ImagePosition position, std::span<std::uint8_t> buffer) {
  // Tries the whole buffer first. After a fault it goes on by sector pieces, and through a failing
  // piece byte by byte, up to the first byte that cannot be read.
  TransferResult result = ReadFrom(position, buffer);
  PartialRead read{result.count, 0, 0};
  const ErrorNumber first_failure = result.fault == FileFault::kNone ? 0 : ErrorForFault(result.fault, FileCall::kRead);
  // Bytes up to this file offset are read one at a time: those of the
  // sector whose read failed.
  std::int64_t bytewise_until = -1;
  const bool read_again = result.fault != FileFault::kNone;
  while (read_again && read.count < buffer.size()) {
    const std::int64_t offset = std::int64_t{position} - 1 + static_cast<std::int64_t>(read.count);
    if (offset >= std::numeric_limits<ImagePosition>::max()) break;  // no position names it
    const bool bytewise = offset < bytewise_until;
    // Pieces end on sector boundaries: at offset 5000, 5000 % 2048 is 904, so 1144 bytes remain.
    const std::size_t to_sector_end = static_cast<std::size_t>(kSectorSize - offset % kSectorSize);
    const std::size_t piece = bytewise ? 1 : std::min(buffer.size() - read.count, to_sector_end);
    result = ReadFrom(static_cast<ImagePosition>(offset + 1), buffer.subspan(read.count, piece));
    read.count += result.count;
    if (result.fault == FileFault::kNone) {
      if (result.count < piece) break;  // the end of the file
      continue;
    }
    if (bytewise) {
      read.error = ErrorForFault(result.fault, FileCall::kRead);
      break;
    }
    // The failed piece is repeated in single bytes; once they are all read, the loop returns to
    // sector pieces.
    bytewise_until = offset + static_cast<std::int64_t>(piece);
  }
  // Reports the first fault only when no single byte failed in the repeat.
  if (read.error == 0) read.failed_once = first_failure;
  current_ = std::int64_t{position} + static_cast<std::int64_t>(read.count);
  EndRead(buffer, read.count);
  return read;
}

TransferResult ImageFile::WriteFrom(ImagePosition position, std::span<const std::uint8_t> bytes) {
  MoveTo(position);
  const std::int64_t offset = std::int64_t{position} - 1;
  TransferResult result = file_system_.WriteAt(file_, offset, bytes.data(), bytes.size());
  if (result.offset_refused && offset == file_offset_) result = file_system_.Write(file_, bytes.data(), bytes.size());
  Transferred(offset, result);
  end_of_file_ = false;
  written_ = written_ || result.count > 0;
  if (end_ >= 0) end_ = std::max(end_, std::int64_t{position} - 1 + static_cast<std::int64_t>(result.count));
  return result;
}

void ImageFile::WriteAt(ImagePosition position, std::span<const std::uint8_t> bytes) {
  TransferResult result = WriteFrom(position, bytes);
  // kDiskFull is left to the count below, where a short write without a fault also counts as a
  // full medium.
  if (result.fault != FileFault::kNone && result.fault != FileFault::kDiskFull)
    RaiseError(ErrorForFault(result.fault, FileCall::kWrite));
  if (result.count < bytes.size()) {
    // A full medium: what was stored stays, and the file is released first.
    Release();
    RaiseError(error::kDiskFull);
  }
}

void ImageFile::SetPosition(ImagePosition position) {
  MoveTo(position);
  MoveFileTo(std::int64_t{position} - 1);
  end_of_file_ = false;
}

ImagePosition ImageFile::NextPosition() const {
  RequireOpen();
  // current_ can pass the highest position after a transfer that ends there, and the cast would
  // change its value.
  if (current_ > std::numeric_limits<ImagePosition>::max()) RaiseError(error::kBadRecordNumber);
  return static_cast<ImagePosition>(current_);
}

void ImageFile::WriteNext(std::span<const std::uint8_t> bytes) { WriteAt(NextPosition(), bytes); }

// Unlike WriteAt, keeps the file open on a full medium and returns the error; a bad position or a
// failed seek still raises.
PartialWrite ImageFile::TryWriteNext(std::span<const std::uint8_t> bytes) {
  TransferResult result = WriteFrom(NextPosition(), bytes);
  PartialWrite written{result.count, 0};
  if (result.fault != FileFault::kNone && result.fault != FileFault::kDiskFull)
    written.error = ErrorForFault(result.fault, FileCall::kWrite);
  else if (result.count < bytes.size())
    written.error = error::kDiskFull;
  return written;
}

bool ImageFile::AtEndOfFile() const {
  RequireOpen();
  return end_of_file_;
}

void ImageFile::Release() {
  // The close's fault is dropped, so that the caller can raise its own error.
  file_.Close();
  file_offset_ = -1;
}

void ImageFile::Close() {
  if (!file_.is_open()) return;
  // Flushes only when bytes were stored in a regular file. Both results are collected before
  // either is raised, so a failed flush still closes the file; its fault is raised first.
  FileFault flushed = written_ && is_regular_ ? file_system_.Flush(file_) : FileFault::kNone;
  FileFault closed = file_.Close();
  file_offset_ = -1;
  if (flushed != FileFault::kNone) RaiseError(ErrorForFault(flushed, FileCall::kFlush));
  if (closed != FileFault::kNone) RaiseError(ErrorForFault(closed, FileCall::kClose));
}

}  // namespace telvaro
