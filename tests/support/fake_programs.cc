// SPDX-License-Identifier: MIT
#include "support/fake_programs.h"

#include <algorithm>

namespace telvaro::testing {

namespace {

std::string LastPartOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash is kept for a name directly under the root: "/log" gives "/", "/a/log" gives "/a", and
// a bare "log" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> FakePrograms::Invocation::After(const std::string& option) const {
  // Starts past argv[0], and stops one short of the end so argv[i + 1] exists. The next argument
  // is taken whatever it looks like: "-o -v" gives "-v".
  for (std::size_t i = 1; i + 1 < argv.size(); ++i)
    if (argv[i] == option) return argv[i + 1];
  return std::nullopt;
}

std::optional<std::string> FakePrograms::Invocation::PathAfter(const std::string& option) const {
  std::optional<std::string> path = After(option);
  if (!path || folder.empty() || path->starts_with('/')) return path;
  // A folder of "/" with "a.iso" gives "/a.iso", not "//a.iso".
  return folder.back() == '/' ? folder + *path : folder + "/" + *path;
}

std::optional<std::string> FakePrograms::Invocation::Extra(const std::string& name) const {
  for (const auto& [variable, value] : environment.added)
    if (variable == name) return value;
  return std::nullopt;
}

bool FakePrograms::Invocation::Removed(const std::string& name) const {
  return std::find(environment.removed.begin(), environment.removed.end(), name) != environment.removed.end();
}

void FakePrograms::Add(const std::string& path, Behaviour behaviour) {
  // The stored behaviour is never empty, since Run takes an empty one to mean that no program was
  // found.
  programs_.emplace_back(path, behaviour ? std::move(behaviour) : Exits(0));
}

ProgramEnd FakePrograms::Exited(int status) {
  ProgramEnd end;
  end.started = true;
  end.exit_status = status;
  return end;
}

ProgramEnd FakePrograms::Killed(int signal_number) {
  ProgramEnd end;
  end.started = true;
  end.signal = signal_number;
  return end;
}

ProgramEnd FakePrograms::NotStarted(std::string why) {
  ProgramEnd end;
  end.why = std::move(why);
  return end;
}

FakePrograms::Behaviour FakePrograms::Exits(int status, std::string messages) {
  return [status, messages](const Invocation&, FakeFileSystem&, std::string& written) {
    written += messages;
    return Exited(status);
  };
}

std::optional<std::string> FakePrograms::Find(const std::string& name) {
  // Noted before any check, so finds() also holds empty names and those not found.
  finds_.push_back(name);
  if (name.empty()) return std::nullopt;
  // A name with a slash must equal the whole path: "bin/tool" does not find "/usr/bin/tool", while
  // "tool" does.
  const bool as_path = name.find('/') != std::string::npos;
  for (const auto& [path, behaviour] : programs_)
    if (as_path ? path == name : LastPartOf(path) == name) return path;
  return std::nullopt;
}

ProgramEnd FakePrograms::Run(const std::vector<std::string>& argv, const std::string& messages,
                             const Environment& environment, const std::string& folder,
                             const WhileRunning& while_running) {
  const Invocation run{argv, messages, environment, folder, while_running};
  runs_.push_back(run);
  if (argv.empty()) return NotStarted("no program given");
  // AddFile would succeed without a folder, so the refusal has to come from here. Peek is not
  // counted as a call.
  if (!files_->Peek(FolderOf(messages)).is_directory)
    return NotStarted("cannot create " + messages + ": No such file or directory");
  // Comes before the program is looked up, so a program that is not found still leaves an empty
  // messages file.
  files_->AddFile(messages);
  Behaviour program;
  for (const auto& [path, behaviour] : programs_) {
    if (path != argv[0]) continue;
    // A copy, so that a behaviour that calls Add, which may move the table's elements, does not
    // disturb the one running.
    program = behaviour;
    break;
  }
  if (!program) return NotStarted("cannot run " + argv[0] + ": No such file or directory");
  std::string written;
  ProgramEnd end = program(run, *files_, written);
  // Looked up afresh because the behaviour may have removed or renamed the file; its text is then
  // dropped. Bytes the behaviour put in the file itself stay ahead of the text.
  if (FakeFileSystem::File* file = files_->Find(messages))
    file->data.insert(file->data.end(), written.begin(), written.end());
  return end;
}

std::optional<std::string> FakePrograms::Variable(const std::string& name) {
  auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

}  // namespace telvaro::testing
