#include "image/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "image/errno_map.h"
#include "image/image_name.h"
#include "report/error_table.h"

namespace telvaro {

namespace {

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace

ImageFile::~ImageFile() {
  if (handle_ >= 0) file_system_.Close(handle_);
}

bool ImageFile::TryOpen(const std::string& path, int& error) {
  bool sharing = false;
  for (FileAccess access : {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly}) {
    OpenResult result = file_system_.Open(path, access);
    if (result.handle >= 0) {
      handle_ = result.handle;
      access_ = access;
      return true;
    }
    error = result.error;
    if (!IsAccessRefusal(error)) return false;
    sharing = sharing || IsSharingViolation(error);
  }
  RaiseError(sharing ? error::kPermissionDenied : error::kPathFileAccessError);
}

void ImageFile::Open(std::string_view name, std::string_view typed) {
  if (ErrorNumber refused = CheckImageName(name, file_system_.CurrentDirectory())) RaiseError(refused);
  std::string path = ResolveImagePath(typed, file_system_);

  int error = 0;
  if (!TryOpen(path, error)) {
    if (error != ENOENT) RaiseError(ErrorForErrno(error, FileCall::kOpen));
    FileInfo parent = file_system_.PathInfo(ParentOf(path));
    if (parent.error != 0 || !parent.is_directory) RaiseError(error::kPathNotFound);
    int created = file_system_.Create(path);
    if (created != 0 && created != EEXIST) RaiseError(ErrorForErrno(created, FileCall::kCreate));
    if (!TryOpen(path, error)) RaiseError(ErrorForErrno(error, FileCall::kOpen));
  }
  // A character device on this system transfers bytes untranslated as it is.
  FileInfo info = file_system_.Info(handle_);
  is_regular_ = info.error == 0 && info.is_regular;
  written_ = false;
  current_ = 1;
  end_of_file_ = false;
}

void ImageFile::RequireOpen() const {
  if (handle_ < 0) RaiseError(error::kBadFileNameOrNumber);
}

std::int64_t ImageFile::Length() {
  RequireOpen();
  FileInfo info = file_system_.Info(handle_);
  if (info.error != 0) RaiseError(ErrorForErrno(info.error, FileCall::kSeek));
  return info.is_regular || info.is_directory ? info.size : 0;
}

void ImageFile::MoveTo(ImagePosition position) {
  if (position <= 0) RaiseError(error::kBadRecordNumber);
  RequireOpen();
  current_ = position;
  if (int error = file_system_.Seek(handle_, std::int64_t{position} - 1))
    RaiseError(ErrorForErrno(error, FileCall::kSeek));
}

std::size_t ImageFile::ReadAt(ImagePosition position, std::span<std::uint8_t> buffer) {
  MoveTo(position);
  TransferResult result = file_system_.Read(handle_, buffer.data(), buffer.size());
  current_ += static_cast<std::int64_t>(result.count);
  if (result.error != 0) RaiseError(ErrorForErrno(result.error, FileCall::kRead));
  end_of_file_ = result.count < buffer.size();
  if (result.count < buffer.size()) std::memset(buffer.data() + result.count, 0, buffer.size() - result.count);
  return result.count;
}

void ImageFile::WriteAt(ImagePosition position, std::span<const std::uint8_t> bytes) {
  MoveTo(position);
  TransferResult result = file_system_.Write(handle_, bytes.data(), bytes.size());
  current_ += static_cast<std::int64_t>(result.count);
  end_of_file_ = false;
  written_ = written_ || result.count > 0;
  if (result.error != 0 && !IsDiskFull(result.error))
    RaiseError(ErrorForErrno(result.error, FileCall::kWrite));
  if (result.count < bytes.size()) {
    // A full medium: what was stored stays, and the file is released first.
    Release();
    RaiseError(error::kDiskFull);
  }
}

void ImageFile::SetPosition(ImagePosition position) {
  MoveTo(position);
  end_of_file_ = false;
}

void ImageFile::WriteNext(std::span<const std::uint8_t> bytes) {
  RequireOpen();
  if (current_ > std::numeric_limits<ImagePosition>::max()) RaiseError(error::kBadRecordNumber);
  WriteAt(static_cast<ImagePosition>(current_), bytes);
}

bool ImageFile::AtEndOfFile() const {
  RequireOpen();
  return end_of_file_;
}

void ImageFile::Release() {
  file_system_.Close(handle_);
  handle_ = -1;
}

void ImageFile::Close() {
  if (handle_ < 0) return;
  int flushed = written_ && is_regular_ ? file_system_.Flush(handle_) : 0;
  int closed = file_system_.Close(handle_);
  handle_ = -1;
  if (flushed != 0) RaiseError(ErrorForErrno(flushed, FileCall::kFlush));
  if (closed != 0) RaiseError(ErrorForErrno(closed, FileCall::kClose));
}

}  // namespace telvaro
