// SPDX-License-Identifier: MIT
// Other programs run through posix_spawn, in a folder of their own under
// /tmp: the argument vector arrives byte for byte and no shell reads it,
// the end of the program as it happened, the streams and the environment
// the child gets, its signals, and the search on PATH.
#include "platform/posix/programs_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/break_flag.h"
#include "platform/posix/break_handlers.h"

namespace telvaro::testing {
namespace {

using namespace std::chrono_literals;

// Does nothing, yet differs from SIG_IGN: exec puts a caught signal back to its default action,
// while an ignored one stays ignored in the new program.
extern "C" void NoteNothing(int) {}

// Sets a signal's action for one case and puts the old one back.
class SignalAction {
 public:
  // The zeroed action has no flags, so without SA_RESTART a blocking call that the handler
  // interrupts can fail with EINTR. The previous action goes to old_ for the destructor.
  SignalAction(int signal_number, void (*handler)(int)) : signal_number_(signal_number) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number_, &action, &old_);
  }
  ~SignalAction() { sigaction(signal_number_, &old_, nullptr); }
  SignalAction(const SignalAction&) = delete;
  SignalAction& operator=(const SignalAction&) = delete;

 private:
  int signal_number_;
  struct sigaction old_ {};
};

// Sets a variable of this process for one case and puts the old value back.
class Variable {
 public:
  Variable(const char* name, const char* value) : name_(name) {
    // Copied into a string at once, since the setenv or unsetenv below may invalidate the pointer
    // that getenv returned. A null value asks for the variable to be absent.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Variable() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  std::string name_;
  // No value means the variable was not set, which differs from set but empty: the first is undone
  // by unsetenv, the second by setenv with an empty text.
  std::optional<std::string> old_;
};

// What a program prints is judged through a file: the runs hand a messages path to Run, and
// Contents reads it back once Run has returned.
class PosixProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/telvaro-run-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    messages_ = In("messages");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string In(const std::string& name) const { return folder_ + "/" + name; }
  static std::string Contents(const std::string& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& path, const std::string& text, mode_t mode) {
    // The temporary stream is closed at the end of this statement, before chmod, which then sets
    // the exact mode whatever the umask took away.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
  }
  ProgramEnd Shell(const std::string& script) { return programs_.Run({"/bin/sh", "-c", script}, messages_); }

  PosixPrograms programs_;
  std::string folder_;
  std::string messages_;
};

TEST_F(PosixProgramsTest, TheArgumentVectorArrivesByteForByte) {
  const std::vector<std::string> arguments = {"zero", "",      "two words", "new\nline", "'single'", "\"double\"",
                                              "*",    "$HOME", "\xff\xfe",  "-x",        "--",       "tab\there"};
  // sh -c takes the first word after the script as $0, so "zero" goes there and the rest become
  // "$@". printf repeats its format for each argument and ends each with a NUL, the one byte an
  // argument cannot hold; a newline would be ambiguous here. The empty argument shows as a lone
  // NUL after the one that ends "zero".
  std::vector<std::string> argv = {"/bin/sh", "-c", "printf '%s\\0' \"$0\" \"$@\""};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramEnd end = programs_.Run(argv, messages_);
  EXPECT_TRUE(end.Succeeded()) << end.why;
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + '\0';
  EXPECT_EQ(Contents(messages_), expected);
}

TEST_F(PosixProgramsTest, NoShellReadsTheArgumentsOfADirectRun) {
  const std::optional<std::string> printf_path = programs_.Find("printf");
  ASSERT_TRUE(printf_path) << "printf (coreutils) not on PATH";
  // Text that a shell would expand, split or act on: the touch commands and the redirection would
  // leave files behind, which the last loop looks for.
  const std::vector<std::string> arguments = {
      "$(touch " + In("touched") + ")",
      "`touch " + In("ticked") + "`",
      "a b;c",
      "x > " + In("redirected"),
      "*",
      "$HOME",
      "a|b&c"};
  // The backslash and the n reach printf as two characters; printf itself makes the newline and
  // repeats the format, one bracketed line per argument.
  std::vector<std::string> argv = {*printf_path, "[%s]\\n"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramEnd end = programs_.Run(argv, messages_);
  EXPECT_TRUE(end.Succeeded()) << end.why;
  std::string expected;
  for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(Contents(messages_), expected);
  for (const char* made : {"touched", "ticked", "redirected"}) EXPECT_FALSE(std::filesystem::exists(In(made))) << made;
}

TEST_F(PosixProgramsTest, TheEndIsTheProgramsOwn) {
  // The two numbers exclude each other: a normal exit has signal 0, an end by a signal has
  // exit_status -1. So "exit 3" expects 3 and 0, and "kill -KILL $$" expects -1 and SIGKILL.
  struct Case {
    const char* script;
    int exit_status;
    int signal_number;
  };
  for (Case c : {Case{"exit 0", 0, 0}, Case{"exit 3", 3, 0}, Case{"exit 255", 255, 0},
                 Case{"kill -KILL $$", -1, SIGKILL}, Case{"kill -USR1 $$", -1, SIGUSR1}}) {
    const ProgramEnd end = Shell(c.script);
    EXPECT_TRUE(end.started) << c.script;
    EXPECT_EQ(end.exit_status, c.exit_status) << c.script;
    EXPECT_EQ(end.signal, c.signal_number) << c.script;
    EXPECT_EQ(end.Succeeded(), c.exit_status == 0 && c.signal_number == 0) << c.script;
  }
}

TEST_F(PosixProgramsTest, TheChildsSignalsStartAtTheDefaultUnlessIgnoredHere) {
  // Each case sends the signal to the child itself; the child either ends
  // by it or goes on to exit 0.
  struct Case {
    const char* what;
    int signal_number;
    void (*handler)(int);  // nullptr: the action is left, the signal blocked here
    bool ends_the_child;
  };
  // Exec resets a handled signal to the default and keeps an ignored one ignored, but it also
  // keeps the signal mask. The last row therefore needs the child to start with SIGTERM unblocked:
  // otherwise the signal would stay pending and the shell would exit 0.
  for (Case c : {Case{"handled here", SIGTERM, NoteNothing, true}, Case{"handled here", SIGINT, NoteNothing, true},
                 Case{"ignored here", SIGHUP, SIG_IGN, false}, Case{"ignored here", SIGQUIT, SIG_IGN, false},
                 Case{"blocked here", SIGTERM, nullptr, true}}) {
    // Made anew in each pass, so the old action is back before the next row; SIGTERM is used by
    // two rows.
    std::optional<SignalAction> action;
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    if (c.handler) {
      action.emplace(c.signal_number, c.handler);
    } else {
      action.emplace(c.signal_number, SIG_DFL);
      sigaddset(&blocked, c.signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    const ProgramEnd end = Shell("kill -" + std::to_string(c.signal_number) + " $$; exit 0");
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    EXPECT_TRUE(end.started) << c.what;
    EXPECT_EQ(end.signal, c.ends_the_child ? c.signal_number : 0) << c.what << ", signal " << c.signal_number;
  }
}

TEST_F(PosixProgramsTest, TheEnvironmentsChangesAreMadeToACopyOfThisProcesss) {
  const Variable kept("TELVARO_KEPT", "kept");
  const Variable replaced("TELVARO_REPLACED", "old");
  const Variable added("TELVARO_ADDED", nullptr);
  const Variable removed("TELVARO_REMOVED", "not a number");
  const Variable removed_twice("TELVARO_REMOVED_TWICE", "1");
  const std::optional<std::string> env = programs_.Find("env");
  ASSERT_TRUE(env) << "env (coreutils) not on PATH";
  const ProgramEnd end = programs_.Run(
      {*env}, messages_,
      {{{"TELVARO_REPLACED", "new"}, {"TELVARO_ADDED", "a=b c"}},
       {"TELVARO_REMOVED", "TELVARO_REMOVED_TWICE", "TELVARO_REMOVED_TWICE", "TELVARO_NOT_SET"}});
  EXPECT_TRUE(end.Succeeded()) << end.why;
  std::istringstream lines(Contents(messages_));
  std::vector<std::string> ours;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("TELVARO_")) ours.push_back(line);
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"TELVARO_ADDED=a=b c", "TELVARO_KEPT=kept", "TELVARO_REPLACED=new"}));
  EXPECT_EQ(programs_.Variable("TELVARO_REPLACED"), "old") << "this process's own variables stay";
  EXPECT_EQ(programs_.Variable("TELVARO_ADDED"), std::nullopt);
  EXPECT_EQ(programs_.Variable("TELVARO_KEPT"), "kept");
  EXPECT_EQ(programs_.Variable("TELVARO_REMOVED"), "not a number");
}

TEST_F(PosixProgramsTest, InputIsTheNullDeviceAndBothOutputsGoToTheMessagesMadeAnew) {
  // This process's standard input, for the run, a pipe with bytes waiting:
  // a child that inherited it would read them.
  const int saved_input = dup(STDIN_FILENO);  // -1 when this process has none
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "from the parent\n", 16), 16);
  // With the write end closed, a cat that did inherit the pipe would print the text and end, so
  // the case would fail and not hang.
  close(pipe_ends[1]);
  // If descriptor 0 was free, pipe may have handed it out as the read end; the close below would
  // then shut standard input itself.
  if (pipe_ends[0] != STDIN_FILENO) {
    dup2(pipe_ends[0], STDIN_FILENO);
    close(pipe_ends[0]);
  }
  // This is 45 bytes against the 18 the run writes: without truncation the old tail would remain
  // after the new text.
  Write(messages_, "an older and longer text than the run writes\n", 0644);
  // The order of the three lines shows that both streams share one file offset; with separate
  // offsets "err" would overwrite "out".
  const ProgramEnd end = Shell("cat; echo out; echo err >&2; echo out again");
  if (saved_input >= 0) {
    dup2(saved_input, STDIN_FILENO);
    close(saved_input);
  } else {
    close(STDIN_FILENO);
  }
  EXPECT_TRUE(end.Succeeded()) << end.why;
  EXPECT_EQ(Contents(messages_), "out\nerr\nout again\n");

  // A new messages file is for this user only, whatever the mask leaves.
  const std::string fresh = In("fresh");
  // A mask of 0 takes no bits away, so the mode read below is the one the file was created with.
  const mode_t mask = umask(0);
  const ProgramEnd fresh_end = programs_.Run({"/bin/sh", "-c", "exit 0"}, fresh);
  umask(mask);
  EXPECT_TRUE(fresh_end.Succeeded()) << fresh_end.why;
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(PosixProgramsTest, AProgramThatCannotStartSaysWhy) {
  Write(In("not-executable"), "#!/bin/sh\nexit 0\n", 0644);
  struct Case {
    std::string program;
    std::string messages;
  };
  // Three programs that cannot be executed (absent, no execute bit, a folder) with a usable
  // messages path, then a good program whose messages file lies in a folder that does not exist.
  // The reason must name the path at fault.
  const Case cases[] = {{In("missing"), messages_},
                        {In("not-executable"), messages_},
                        {folder_, messages_},
                        {"/bin/sh", In("no-folder/messages")}};
  for (const Case& c : cases) {
    const ProgramEnd end = programs_.Run({c.program, "-c", "exit 0"}, c.messages);
    EXPECT_FALSE(end.started) << c.program << " " << c.messages;
    EXPECT_FALSE(end.Succeeded()) << c.program;
    EXPECT_NE(end.why.find(c.program == "/bin/sh" ? c.messages : c.program), std::string::npos) << end.why;
  }
  EXPECT_FALSE(programs_.Run({}, messages_).started);
}

TEST_F(PosixProgramsTest, FindSearchesPathInOrderAndTakesANameWithASlashAsItIs) {
  for (const char* folder : {"plain", "folder", "first", "second"}) std::filesystem::create_directory(In(folder));
  Write(In("plain/tool"), "#!/bin/sh\n", 0644);  // not executable: passed over
  std::filesystem::create_directory(In("folder/tool"));
  Write(In("first/tool"), "#!/bin/sh\n", 0755);
  Write(In("second/tool"), "#!/bin/sh\n", 0755);
  {
    // plain/tool lacks the execute bit and folder/tool is a directory, so the search goes on to
    // first/tool and ends there, before second. The slash after first must not be doubled in the
    // answer.
    const std::string search = In("plain") + ":" + In("folder") + ":" + In("first") + "/:" + In("second");
    const Variable path("PATH", search.c_str());
    EXPECT_EQ(programs_.Find("tool"), In("first/tool"));
    EXPECT_EQ(programs_.Find("absent"), std::nullopt);
    EXPECT_EQ(programs_.Find(""), std::nullopt);
    EXPECT_EQ(programs_.Find(In("second/tool")), In("second/tool")) << "a name with a slash is no search";
    EXPECT_EQ(programs_.Find("sh"), std::nullopt) << "only PATH is searched";
    for (const char* refused : {"plain/tool", "folder/tool", "missing/tool"})
      EXPECT_EQ(programs_.Find(In(refused)), std::nullopt) << refused;
  }
  {
    // An empty entry is the current directory.
    const Variable path("PATH", (In("plain") + ":").c_str());
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(In("second"));
    // The list is the plain folder, a colon and nothing: plain/tool is not executable, and the
    // empty entry then gives "./tool", found in second.
    const std::optional<std::string> found = programs_.Find("tool");
    std::filesystem::current_path(back);
    EXPECT_EQ(found, "./tool");
  }
  {
    const Variable path("PATH", nullptr);
    const std::optional<std::string> found = programs_.Find("sh");
    ASSERT_TRUE(found) << "with no PATH, the system's default path";
    EXPECT_TRUE(found->ends_with("/sh")) << *found;
  }
}

// The break key pressed while a program runs: the child ends by SIGINT,
// and this process, whose handler only notes the break, waits on for it.
TEST_F(PosixProgramsTest, ABreakHereInterruptsTheWaitAndTheWaitGoesOn) {
  const SignalAction int_action(SIGINT, SIG_DFL);  // handled below even when the tests started with it ignored
  const SignalAction quit(SIGQUIT, SIG_DFL), term(SIGTERM, SIG_DFL), hup(SIGHUP, SIG_DFL);
  const SignalAction resume(SIGCONT, SIG_DFL), broken_pipe(SIGPIPE, SIG_DFL), too_big(SIGXFSZ, SIG_DFL);
  InstallBreakHandlers();
  ClearNotedBreak();
  const std::string pid_file = In("pid");
  std::thread breaker([&] {
    // Every signal to the process reaches the main thread, in its wait.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pid_t child = 0;
    for (auto give_up = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < give_up;) {
      const std::string text = Contents(pid_file);
      // echo writes the newline last, so a text that ends in it holds the whole number; a
      // half-written file could give a wrong pid.
      if (text.ends_with('\n')) {
        child = static_cast<pid_t>(std::stol(text));
        break;
      }
      std::this_thread::sleep_for(2ms);
    }
    // kill with 0 or a negative number would address a process group, so nothing is sent when no
    // pid came within five seconds.
    if (child <= 0) return;
    std::this_thread::sleep_for(20ms);
    // First this process alone, then the child after a pause: the wait must survive the first
    // signal and report the end caused by the second.
    kill(getpid(), SIGINT);
    std::this_thread::sleep_for(20ms);
    kill(child, SIGINT);
  });
  // exec replaces the shell but keeps its pid, so the number echo wrote is that of sleep. If no
  // signal comes, sleep ends by itself after five seconds.
  const ProgramEnd end = programs_.Run({"/bin/sh", "-c", "echo $$ > " + pid_file + "; exec sleep 5"}, messages_);
  // Joined before the guards above go out of scope, as the SIGINT must arrive while the break
  // handlers are installed.
  breaker.join();
  EXPECT_TRUE(end.started) << end.why;
  EXPECT_EQ(end.signal, SIGINT);
  EXPECT_EQ(end.exit_status, -1);
  EXPECT_EQ(NotedBreak(), BreakKind::kBreakKey);
  ClearNotedBreak();
}

// The caller's looks while a program runs: each with a later time since
// the start, as long as the program runs, and none once it has ended; the
// end is the program's own, also when it ends before the first look.
TEST_F(PosixProgramsTest, WhileItRunsTheCallerLooksAndTheEndEndsTheLooks) {
  std::vector<std::int64_t> looks;
  const std::string flag = In("ended");
  bool looked_after_end = false;
  const WhileRunning look = [&](std::int64_t elapsed_ms) {
    looks.push_back(elapsed_ms);
    looked_after_end = looked_after_end || std::filesystem::exists(flag + ".seen");
    if (std::filesystem::exists(flag)) std::filesystem::rename(flag, flag + ".seen");
  };
  // The program makes the flag and ends at once: a look that saw the flag
  // is at most the last.
  const ProgramEnd end =
      programs_.Run({"/bin/sh", "-c", "sleep 0.35; : > " + flag + "; exit 4"}, messages_, {}, {}, look);
  EXPECT_EQ(end.exit_status, 4);
  ASSERT_GE(looks.size(), 2u);
  EXPECT_TRUE(std::is_sorted(looks.begin(), looks.end()));
  EXPECT_GE(looks.front(), 90);
  EXPECT_FALSE(looked_after_end);
  looks.clear();
  EXPECT_EQ(programs_.Run({"/bin/sh", "-c", "exit 5"}, messages_, {}, {}, look).exit_status, 5);
  EXPECT_LE(looks.size(), 1u);
}

}  // namespace
}  // namespace telvaro::testing
