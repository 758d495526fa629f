#include "image/image_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/error_numbers.h"
#include "image/file_errors.h"
#include "image/image_name.h"

namespace telvaro {

namespace {

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}


}  // namespace

ImageFile::~ImageFile() {
  if (handle_ >= 0) file_system_.Close(handle_);
}

bool ImageFile::TryOpen(const std::string& path, FileFault& fault) {
  bool sharing = false;
  for (FileAccess access : {FileAccess::kReadWrite, FileAccess::kWriteOnly, FileAccess::kReadOnly}) {
    OpenResult result = file_system_.Open(path, access);
    if (result.handle >= 0) {
      handle_ = result.handle;
      access_ = access;
      return true;
    }
    fault = result.fault;
    if (!IsAccessRefusal(fault)) return false;
    sharing = sharing || fault == FileFault::kSharingViolation;
  }
  RaiseError(sharing ? error::kPermissionDenied : error::kPathFileAccessError);
}

void ImageFile::Open(std::string_view name, std::string_view typed) {
  if (ErrorNumber refused = CheckImageName(name, file_system_)) RaiseError(refused);
  std::string path = ResolveImagePath(typed, file_system_);

  FileFault fault = FileFault::kNone;
  if (!TryOpen(path, fault)) {
    if (fault != FileFault::kNotFound) RaiseError(ErrorForFault(fault, FileCall::kOpen));
    FileInfo parent = file_system_.PathInfo(ParentOf(path));
    if (parent.fault != FileFault::kNone || !parent.is_directory) RaiseError(error::kPathNotFound);
    FileFault created = file_system_.Create(path);
    if (created != FileFault::kNone && created != FileFault::kExists)
      RaiseError(ErrorForFault(created, FileCall::kCreate));
    if (!TryOpen(path, fault)) RaiseError(ErrorForFault(fault, FileCall::kOpen));
  }
  // A character device on this system transfers bytes untranslated as it is.
  FileInfo info = file_system_.Info(handle_);
  is_regular_ = info.fault == FileFault::kNone && info.is_regular;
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
  if (info.fault != FileFault::kNone) RaiseError(ErrorForFault(info.fault, FileCall::kSeek));
  return info.is_regular || info.is_directory ? info.size : 0;
}

void ImageFile::MoveTo(ImagePosition position) {
  if (position <= 0) RaiseError(error::kBadRecordNumber);
  RequireOpen();
  current_ = position;
  if (FileFault fault = file_system_.Seek(handle_, std::int64_t{position} - 1); fault != FileFault::kNone)
    RaiseError(ErrorForFault(fault, FileCall::kSeek));
}

std::size_t ImageFile::ReadAt(ImagePosition position, std::span<std::uint8_t> buffer) {
  MoveTo(position);
  TransferResult result = file_system_.Read(handle_, buffer.data(), buffer.size());
  current_ += static_cast<std::int64_t>(result.count);
  if (result.fault != FileFault::kNone) RaiseError(ErrorForFault(result.fault, FileCall::kRead));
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
  FileFault flushed = written_ && is_regular_ ? file_system_.Flush(handle_) : FileFault::kNone;
  FileFault closed = file_system_.Close(handle_);
  handle_ = -1;
  if (flushed != FileFault::kNone) RaiseError(ErrorForFault(flushed, FileCall::kFlush));
  if (closed != FileFault::kNone) RaiseError(ErrorForFault(closed, FileCall::kClose));
}

}  // namespace telvaro
