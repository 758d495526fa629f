// SPDX-License-Identifier: MIT
#include "prepare/file_copy.h"

#include <memory>
#include <vector>

namespace telvaro::prepare {

// Reads the front of a file, copies a file and pads one with zeros, through the FileSystem
// interface. Each function opens what it needs and reports failure by its return value, leaving
// the message to its caller. The two that write count a short write or a failing close as failure
// too.
std::optional<std::vector<std::uint8_t>> ReadFront(FileSystem& files, const std::string& path, std::size_t count) {
  OpenResult opened = files.Open(path, FileAccess::kReadOnly);
  if (!opened.file.is_open()) return std::nullopt;
  std::vector<std::uint8_t> bytes(count);
  TransferResult read = files.Read(opened.file, bytes.data(), bytes.size());
  if (read.fault != FileFault::kNone) return std::nullopt;
  // A file shorter than count gives a shorter vector, so callers must look at its size before they
  // index it.
  bytes.resize(read.count);
  return bytes;
}

bool CopyFile(FileSystem& files, const std::string& from, const std::string& to) {
  OpenResult source = files.Open(from, FileAccess::kReadOnly);
  if (!source.file.is_open()) return false;
  if (files.Create(to) != FileFault::kNone) return false;
  // Opened only after Create has succeeded, so a target that cannot be created is never written
  // to.
  OpenResult target = files.Open(to, FileAccess::kWriteOnly);
  bool copied = target.file.is_open();
  constexpr std::size_t kPiece = 1 << 20;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
  while (copied) {
    TransferResult read = files.Read(source.file, buffer.get(), kPiece);
    if (read.fault != FileFault::kNone) copied = false;
    // Leaves the loop for two reasons: after a read fault copied is false, while a count of 0
    // means the end of the source and leaves it true.
    if (!copied || read.count == 0) break;
    TransferResult written = files.Write(target.file, buffer.get(), read.count);
    copied = written.fault == FileFault::kNone && written.count == read.count;
  }
  // Closing can bring up a write error held back until then, so the copy counts only once Close
  // has succeeded.
  if (copied) copied = target.file.Close() == FileFault::kNone;
  return copied;
}

bool PadWithZeros(FileSystem& files, const std::string& path, std::uint64_t size, std::uint64_t padded) {
  if (padded <= size) return true;
  OpenResult opened = files.Open(path, FileAccess::kWriteOnly);
  if (!opened.file.is_open() || files.Seek(opened.file, static_cast<std::int64_t>(size)) != FileFault::kNone)
    return false;
  // For 1000000 bytes padded to 1228800 this is a block of 228800 zeros, written from byte 1000000
  // on. size is taken from the caller, not measured: too small a value would overwrite the file's
  // last bytes.
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(padded - size), 0);
  const TransferResult written = files.Write(opened.file, zeros.data(), zeros.size());
  return written.fault == FileFault::kNone && written.count == zeros.size() && opened.file.Close() == FileFault::kNone;
}

}  // namespace telvaro::prepare
