// SPDX-License-Identifier: MIT
// The process on Windows.
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/windows/break_handlers.h"
#include "platform/windows/file_system_windows.h"
#include "platform/windows/terminal_windows.h"
#include "platform/windows/wide_text.h"

namespace telvaro {

void PrepareProcess() {
  // A drive without a medium or a failing device reports its error to the
  // program instead of asking the user in a message box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  InstallBreakHandlers();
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

std::unique_ptr<Terminal> OpenTerminal() { return std::make_unique<WindowsTerminal>(); }

std::unique_ptr<FileSystem> OpenFileSystem() { return std::make_unique<WindowsFileSystem>(); }

}  // namespace telvaro
