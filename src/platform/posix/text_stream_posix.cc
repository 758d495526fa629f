// SPDX-License-Identifier: MIT
#include "platform/posix/text_stream_posix.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/prepare_platform.h"

namespace telvaro {

PosixTextStream::PosixTextStream(int fd) : fd_(fd), is_terminal_(isatty(fd) == 1) {}

void PosixTextStream::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::unique_ptr<prepare::TextStream> OpenStandardOutput() { return std::make_unique<PosixTextStream>(STDOUT_FILENO); }

std::unique_ptr<prepare::TextStream> OpenStandardError() { return std::make_unique<PosixTextStream>(STDERR_FILENO); }

}  // namespace telvaro
