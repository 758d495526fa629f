// SPDX-License-Identifier: MIT
// The image file: the one open image, addressed by 1-based ImagePosition,
// with its current position and its end-of-file flag. Every failing
// operation raises its error number and does not return.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/raised_error.h"
#include "core/run_state.h"
#include "image/file_system.h"

namespace telvaro {

// An image shorter than this is refused right after the open.
inline constexpr std::int64_t kMinimumImageLength = 36862;
// An image this long or longer reaches past the last ImagePosition: the
// length test refuses it.
inline constexpr std::int64_t kImageLengthLimit = std::int64_t{1} << 31;

// What a read delivered before it stopped: count bytes, then either the end
// of the file (error 0) or a byte that cannot be read (error: the number a
// read of that byte raises). A read that failed and then delivered every
// byte when read again leaves error 0 and the number of its first failure
// in failed_once: the fault did not stay, but the read failed all the same.
struct PartialRead {
  std::size_t count = 0;
  ErrorNumber error = 0;
  ErrorNumber failed_once = 0;
};

// What a write stored before it stopped: count bytes, and the number the
// write raises when it stores fewer than asked (61 for a full medium), 0
// when it stored them all.
struct PartialWrite {
  std::size_t count = 0;
  ErrorNumber error = 0;
};

class ImageFile {
 public:
  // The image file still open when it goes is released without a word.
  explicit ImageFile(FileSystem& file_system) : file_system_(file_system) {}
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens the image for reading and writing (falling back to write-only,
  // then read-only access); creates an empty file when none of the name
  // exists. name is the upper-cased command tail the checks judge; typed is
  // the same text as the user typed it.
  void Open(std::string_view name, std::string_view typed);
  // Opens an existing file read-only, by its path as it is, without the
  // name checks and without creating anything: for a program that reads
  // back an image it made.
  void OpenForReading(const std::string& path);
  // The length in bytes; 0 for a character device. The length measured
  // last is where the file ends for the reads that follow: bytes another
  // process adds behind it are never read. (Writes move that end with them.)
  std::int64_t Length();
  // Reads up to buffer.size() bytes at a position; the bytes that did not
  // come are set to 0 and the end-of-file flag tells that some did not.
  std::size_t ReadAt(ImagePosition position, std::span<std::uint8_t> buffer);
  // Reads as ReadAt does, but a read that fails is not raised: the bytes it
  // did not deliver are read again by logical sectors (2048 bytes), and
  // the sector that fails byte by byte, so that count ends at the first byte that cannot be
  // read. Only a refused move raises.
  PartialRead ReadReadable(ImagePosition position, std::span<std::uint8_t> buffer);
  void WriteAt(ImagePosition position, std::span<const std::uint8_t> bytes);
  void SetPosition(ImagePosition position);
  void WriteNext(std::span<const std::uint8_t> bytes);
  // Writes as WriteNext does and tells what was stored; a write that
  // stores fewer than asked is not raised and leaves the image open, for
  // the caller to go on from the first byte not stored. Only a refused move
  // raises.
  PartialWrite TryWriteNext(std::span<const std::uint8_t> bytes);
  bool AtEndOfFile() const;
  // Hands written bytes to storage and releases the file; nothing happens
  // when the image is not open. The file counts as released even when the
  // close fails.
  void Close();
  // Every open file: here at most the image.
  void CloseAll() { Close(); }

  bool IsOpen() const { return file_.is_open(); }
  FileAccess access() const { return access_; }
  std::int64_t CurrentPosition() const { return current_; }

 private:
  void RequireOpen() const;
  // CurrentPosition as the position of the next sequential write.
  ImagePosition NextPosition() const;
  // CurrentPosition to a position, for a transfer there.
  void MoveTo(ImagePosition position);
  // The file's own position to an offset (0-based), unless it stands there.
  void MoveFileTo(std::int64_t offset);
  // After a transfer at an offset: a refused offset raises; CurrentPosition
  // and the file's own position go behind the bytes moved.
  void Transferred(std::int64_t offset, const TransferResult& result);
  // Whether the file is a regular one, and where it ends.
  void Measure(const FileInfo& info);
  TransferResult ReadFrom(ImagePosition position, std::span<std::uint8_t> buffer);
  TransferResult WriteFrom(ImagePosition position, std::span<const std::uint8_t> bytes);
  void EndRead(std::span<std::uint8_t> buffer, std::size_t count);
  bool TryOpen(const std::string& path, FileFault& fault);
  // After an open: position 1, no end of file, the file not measured yet.
  void StartAtTheFront();
  void Release();

  FileSystem& file_system_;
  OpenFile file_;
  FileAccess access_ = FileAccess::kReadWrite;
  bool measured_ = false;
  bool is_regular_ = false;
  bool written_ = false;
  std::int64_t current_ = 1;
  // Where the file ends for reads (0-based, the offset behind the last
  // byte) as last measured and moved by writes; -1 for a file that is not
  // a regular one, which is read until it delivers no more.
  std::int64_t end_ = -1;
  // Where the last transfer or move left the file (0-based) while it is
  // known, -1 when not: a SetPosition to there needs no move. Reads and
  // writes name their offsets themselves.
  std::int64_t file_offset_ = -1;
  bool end_of_file_ = false;
};

}  // namespace telvaro
