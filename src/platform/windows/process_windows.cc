// The process on Windows.
#include <windows.h>
#include <shellapi.h>

#include "core/break_flag.h"
#include "platform/platform.h"
#include "platform/windows/console_windows.h"
#include "platform/windows/file_system_windows.h"
#include "platform/windows/wide_text.h"

namespace telvaro {

namespace {

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
    // Ctrl-C arrives as an event only while the console's input is not in
    // key mode (standard input redirected, or before the console opens):
    // there it breaks the run as Ctrl-Break does, as SIGINT does on POSIX.
    case CTRL_C_EVENT:
      NoteBreak(BreakKind::kBreakKey);
      WakeConsoleWait();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      NoteBreak(BreakKind::kEnd);
      WakeConsoleWait();
      // The system ends the process as soon as this handler returns. The
      // run closes the image at its next check and then ends the process
      // itself; until then this thread waits (the system allows a few
      // seconds before it ends the process anyway).
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void PrepareProcess() {
  // A drive without a medium or a failing device reports its error to the
  // program instead of asking the user in a message box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

std::vector<std::string> CommandArguments(int, char**) {
  // The command line as Windows programs split it, in UTF-16, whatever
  // the code page of the console.
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8Of(argv[i]));
  LocalFree(argv);
  return arguments;
}

bool TakesSlashHelp() { return true; }

std::unique_ptr<Terminal> OpenConsole() { return std::make_unique<WindowsConsole>(); }

std::unique_ptr<FileSystem> OpenFileSystem() { return std::make_unique<WindowsFileSystem>(); }

}  // namespace telvaro
