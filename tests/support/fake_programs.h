// SPDX-License-Identifier: MIT
// A stand-in for the programs prepare-iso runs: Find answers from a table,
// every Run is recorded with its argument vector and its environment's
// changes,
// and a callback takes the program's place: it makes or changes files in a
// FakeFileSystem (an ISO image at the path after -o, say), writes what the
// program would print, and tells how the program ended.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prepare/programs.h"
#include "support/fake_file_system.h"

namespace telvaro::testing {

class FakePrograms final : public Programs {
 public:
  using Environment = ProgramEnvironment;

  // One Run, as it was asked for.
  struct Invocation {
    std::vector<std::string> argv;
    std::string messages;
    Environment environment;
    std::string folder;          // the folder it ran in; empty: the run's own
    WhileRunning while_running;  // what the caller does while it runs; a behaviour may call it

    // The argument after the first `option` ("-o"); nothing when the
    // option is not there or ends the vector.
    std::optional<std::string> After(const std::string& option) const;
    // The same, as a path: a relative one counts from the folder it ran in.
    std::optional<std::string> PathAfter(const std::string& option) const;
    // An extra variable's value; nothing when the run did not add it.
    std::optional<std::string> Extra(const std::string& name) const;
    // Whether the run left this process's variable of that name out.
    bool Removed(const std::string& name) const;
  };

  // The program's work: it may change the files and append to `messages`
  // what it writes on standard output and standard error; it returns how
  // it ended (Exited(0) for a success).
  using Behaviour = std::function<ProgramEnd(const Invocation& run, FakeFileSystem& files, std::string& messages)>;

  // The programs write their files and messages into `files`, which
  // outlives this.
  explicit FakePrograms(FakeFileSystem& files) : files_(&files) {}

  // A program at `path` (absolute). Find gives the path for its last part,
  // the first program added of that name, as the first folder on PATH;
  // with no behaviour the program exits 0 and writes nothing.
  void Add(const std::string& path, Behaviour behaviour = nullptr);
  // A variable of this process's environment, as Variable reads it; none
  // is set at first.
  void SetVariable(const std::string& name, std::string value) { variables_[name] = std::move(value); }

  static ProgramEnd Exited(int status);
  static ProgramEnd Killed(int signal_number);
  static ProgramEnd NotStarted(std::string why);
  // A program that writes `messages` and exits with the status.
  static Behaviour Exits(int status, std::string messages = {});

  // Every Run, in order, also those whose program could not start.
  const std::vector<Invocation>& runs() const { return runs_; }
  // The names Find was asked for, in order.
  const std::vector<std::string>& finds() const { return finds_; }

  std::optional<std::string> Find(const std::string& name) override;
  // The messages file is made anew (emptied when it is there) in the fake
  // file system, then the program's behaviour runs and what it wrote
  // becomes the file's content. No program at argv[0], or no folder for
  // the messages: the program does not start.
  // The folder is recorded; the program's names are taken as given.
  ProgramEnd Run(const std::vector<std::string>& argv, const std::string& messages, const Environment& environment = {},
                 const std::string& folder = {}, const WhileRunning& while_running = {}) override;
  std::optional<std::string> Variable(const std::string& name) override;

 private:
  FakeFileSystem* files_;
  std::vector<std::pair<std::string, Behaviour>> programs_;  // in the order added
  std::map<std::string, std::string> variables_;
  std::vector<Invocation> runs_;
  std::vector<std::string> finds_;
};

}  // namespace telvaro::testing
