// SPDX-License-Identifier: MIT
// The process on a POSIX system.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/break_handlers.h"
#include "platform/posix/file_system_posix.h"
#include "platform/posix/terminal_posix.h"

namespace telvaro {

namespace {

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// no file the run opens later can take one of them (and receive console
// output).
void OpenStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself.
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

void PrepareProcess() {
  OpenStandardStreams();
  InstallBreakHandlers();
  // A SIGCHLD ignored by whoever started this process would make the
  // programs prepare-iso runs vanish before their wait.
  signal(SIGCHLD, SIG_DFL);
}

std::vector<std::string> CommandArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool TakesSlashHelp() { return false; }

std::unique_ptr<Terminal> OpenTerminal() { return std::make_unique<PosixTerminal>(); }

std::unique_ptr<FileSystem> OpenFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace telvaro
