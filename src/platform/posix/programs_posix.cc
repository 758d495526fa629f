// SPDX-License-Identifier: MIT
#include "platform/posix/programs_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/prepare_platform.h"

extern "C" char** environ;

namespace telvaro {

namespace {

// The break signals that the process handles (platform/posix/break_handlers).
constexpr int kHandledSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

std::string ErrorText(int error) { return std::strerror(error); }

// A regular file that this user may execute.
bool CanRun(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// PATH, or the system's default search path when PATH is not set, as
// execvp takes them.
std::string SearchPath() {
  if (const char* path = std::getenv("PATH")) return path;
  std::string path(confstr(_CS_PATH, nullptr, 0), '\0');
  if (path.empty()) return path;
  confstr(_CS_PATH, path.data(), path.size());
  path.pop_back();  // the terminating NUL
  return path;
}

bool IsIgnored(int signal_number) {
  struct sigaction now {};
  return sigaction(signal_number, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

// This process's variables but the removed ones, with the added ones; an
// added one takes the place of a variable of the same name.
std::vector<std::string> ChildEnvironment(const ProgramEnvironment& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view variable = *entry;
    std::string_view name = variable.substr(0, variable.find('='));
    bool left_out = std::find(changes.removed.begin(), changes.removed.end(), name) != changes.removed.end();
    for (const auto& added : changes.added) left_out = left_out || added.first == name;
    if (!left_out) variables.emplace_back(variable);
  }
  for (const auto& [name, value] : changes.added) variables.push_back(name + "=" + value);
  return variables;
}

// The pointer array that exec takes, ending in a null pointer; it points
// into `texts`, which outlives it.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The file actions and attributes of one spawn, released when it goes.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard output and standard error on `messages` (a descriptor above
  // 2), standard input on the null device.
  void Streams(int messages) {
    posix_spawn_file_actions_adddup2(&actions_, messages, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, messages, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }

  // The folder the child starts in.
  void Folder(const std::string& folder) { posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()); }

  // No signal blocked, and the handled signals that are not ignored back
  // at their default action. exec itself resets a caught signal; the reset
  // here also covers the child's time between the spawn and the exec.
  void Signals() {
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : kHandledSignals)
      if (!IsIgnored(s)) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  int Spawn(pid_t& pid, const std::string& path, char* const* argv, char* const* envp) {
    return posix_spawn(&pid, path.c_str(), &actions_, &attributes_, argv, envp);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Calls while_running every 100 ms until the child `pid` has ended (it is
// left to be waited for). The child's descriptor becomes readable at its
// end, which wakes the poll at once. A signal (the break key) wakes it
// too, and the watch goes on: the child hears the same key.
void WatchUntilEnd(pid_t pid, const WhileRunning& while_running) {
  const int child = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child < 0) return;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    pollfd end{child, POLLIN, 0};
    const int woken = poll(&end, 1, 100);
    if (woken > 0 || (woken < 0 && errno != EINTR)) break;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    while_running(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  close(child);
}

}  // namespace

std::optional<std::string> PosixPrograms::Find(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return CanRun(name) ? std::optional<std::string>(name) : std::nullopt;
  const std::string search = SearchPath();
  for (std::size_t start = 0; start <= search.size();) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(start, end - start);
    start = end + 1;
    // An empty entry is the current directory.
    if (folder.empty()) folder = ".";
    std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
    if (CanRun(candidate)) return candidate;
  }
  return std::nullopt;
}

ProgramEnd PosixPrograms::Run(const std::vector<std::string>& argv, const std::string& messages,
                              const ProgramEnvironment& environment, const std::string& folder,
                              const WhileRunning& while_running) {
  ProgramEnd end;
  if (argv.empty()) {
    end.why = "no program given";
    return end;
  }
  // A program that cannot be run is told here rather than by the spawn:
  // where the spawn falls back to a plain fork (under an emulator, say),
  // a failed exec only shows as the child's exit status 127.
  struct stat program {};
  if (stat(argv[0].c_str(), &program) != 0 || !S_ISREG(program.st_mode) || access(argv[0].c_str(), X_OK) != 0) {
    const int error = S_ISREG(program.st_mode) || errno == ENOENT ? errno : EACCES;
    end.why = "cannot run " + argv[0] + ": " + ErrorText(error);
    return end;
  }
  int opened = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0600);
  if (opened < 0) {
    end.why = "cannot create " + messages + ": " + ErrorText(errno);
    return end;
  }
  // Above the standard streams, so that each of the child's is a fresh
  // duplicate (a descriptor duplicated onto itself would keep its
  // close-on-exec flag) and the null device's open closes none of them.
  int out = opened;
  if (opened <= STDERR_FILENO) {
    out = fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(opened);
    if (out < 0) {
      end.why = "cannot create " + messages + ": " + ErrorText(error);
      return end;
    }
  }

  std::vector<std::string> arguments(argv);
  std::vector<std::string> variables = ChildEnvironment(environment);
  std::vector<char*> argument_pointers = PointersTo(arguments);
  std::vector<char*> variable_pointers = PointersTo(variables);
  pid_t pid = 0;
  int spawned = 0;
  {
    SpawnSetup setup;
    setup.Streams(out);
    setup.Signals();
    if (!folder.empty()) setup.Folder(folder);
    spawned = setup.Spawn(pid, argv[0], argument_pointers.data(), variable_pointers.data());
  }
  close(out);
  if (spawned != 0) {
    end.why = "cannot run " + argv[0] + ": " + ErrorText(spawned);
    return end;
  }
  end.started = true;

  if (while_running) WatchUntilEnd(pid, while_running);
  // A signal that this process handles (the break key) interrupts the wait,
  // which goes on: the child hears the same key and ends by itself.
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    end.why = "cannot wait for " + argv[0] + ": " + ErrorText(errno);
    return end;
  }
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

std::optional<std::string> PosixPrograms::Variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::unique_ptr<Programs> OpenPrograms() { return std::make_unique<PosixPrograms>(); }

}  // namespace telvaro
