// SPDX-License-Identifier: MIT
#include "run/patch_run.h"

#include <string>

#include "console/console.h"
#include "console/media_menu.h"
#include "core/break_flag.h"
#include "core/maintainer.h"
#include "core/run_end.h"
#include "core/run_state.h"
#include "image/image_file.h"
#include "patch/boot_catalog_entry.h"
#include "patch/boot_record.h"
#include "patch/directory_record_scan.h"
#include "report/error_trap.h"
#include "report/failure_report.h"
#include "run/command_tail.h"

namespace telvaro {

namespace {

void WriteBanner(Console& console) {
  console.WriteLine("ISO Patch for EL TORITO Specification - Version 1.00");
  console.WriteLine(
      std::string("By ") + kMaintainerGivenName + " " + kMaintainerFamilyName + " (" + kMaintainerContact + ")");
  console.WriteLine("Please read README.TXT before proceeding");
  console.WriteLine("");
}

void WriteUsage(Console& console) {
  console.WriteLine("Usage: TELVARO <filename.iso>");
  console.WriteLine("ISO file must be prepared as per the instructions in README.TXT");
  console.WriteLine("");
}

void WriteSuccess(Console& console) {
  console.WriteLine("ISO Patch Successful");
  console.WriteLine("");
  console.WriteLine("Thank you for using this program. If you found it useful, a small donation");
  console.WriteLine(std::string("would be appreciated. Contact ") + kMaintainerContact + " for details.");
  console.WriteLine("");
}

// The length test: a test of the run, not an error.
void TestImageLength(ImageFile& image) {
  std::int64_t length = image.Length();
  if (length < kMinimumImageLength || length >= kImageLengthLimit) EnterFailureReport();
}

class MainSequence {
 public:
  MainSequence(const std::vector<std::string>& arguments, RunOptions options, RunState& state, ImageFile& image,
               Console& console)
      : arguments_(arguments), options_(options), state_(state), image_(image), console_(console) {}

  void operator()() {
    Stage(1);
    console_.ClearScreen();
    WriteBanner(console_);
    CheckBreak();
    switch (RequestOf(BuildCommandTail(arguments_), options_.takes_slash_help)) {
      case TailRequest::kUsage: WriteUsage(console_); return;
      case TailRequest::kVersion: console_.WriteLine(std::string("telvaro ") + kProgramVersion); return;
      case TailRequest::kImage: break;
    }
    Stage(2);
    ChooseMediaType(state_, console_);
    Stage(3);
    CommandTail tail = BuildCommandTail(arguments_);
    image_.Open(tail.name, tail.typed);
    TestImageLength(image_);
    Stage(4);
    FindBootCatalogRecord(state_, image_, console_);
    Stage(5);
    FindBootImageRecord(state_, image_, console_);
    Stage(6);
    LocateBootCatalog(state_, image_, console_);
    Stage(7);
    WriteDefaultEntry(state_, image_, console_);
    Stage(8);
    WriteBootRecord(state_, image_, console_);
    Stage(9);
    ZeroFillBootRecord(state_, image_, console_);
    Stage(10);
    image_.Close();
    WriteSuccess(console_);
  }

 private:
  // Every step starts with the check for a break.
  void Stage(int code) {
    CheckBreak();
    state_.StageCode = static_cast<float>(code);
  }

  const std::vector<std::string>& arguments_;
  RunOptions options_;
  RunState& state_;
  ImageFile& image_;
  Console& console_;
};

// A console that the program owns alone closes when the run ends, and its
// last text with it: the run then asks for a key, as a batch file's pause
// does, and waits for one. Not after an end that waited for its own key
// already, nor when a request to end was noted (the window is closing),
// nor when input or output is not the console.
void HoldOwnConsole(Console& console, RunEnd end) {
  Terminal& terminal = console.terminal();
  if (!terminal.OwnsConsoleAlone() || !terminal.InputIsTerminal() || !terminal.OutputIsTerminal()) return;
  // The break key and the fatal error have waited for their key already.
  if (end == RunEnd::kBreak || end == RunEnd::kFatal) return;
  // A request to end, also one noted after the run's last check, does not wait.
  if (NotedBreak() == BreakKind::kEnd) return;
  console.SetBreakChecks(false);
  console.WriteText("Press any key to close this window.");
  terminal.DiscardTypedKeys();  // keys typed during the run do not close it
  terminal.WaitForKeyPress();
  console.WriteLineEnd();
}

}  // namespace

RunEnd RunPatch(const std::vector<std::string>& arguments, Terminal& terminal, FileSystem& file_system,
                RunOptions options) {
  ErrorTrap trap;  // armed before anything else happens
  RunState state;
  Console console(terminal);
  ImageFile image(file_system);
  RunEnd end = trap.Run(MainSequence(arguments, options, state, image, console), state, image, console);
  HoldOwnConsole(console, end);
  return end;
}

}  // namespace telvaro
