// SPDX-License-Identifier: MIT
#include "platform/windows/break_handlers.h"

#include <windows.h>

#include "core/break_flag.h"
#include "platform/windows/terminal_windows.h"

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
      for (;;) Sleep(INFINITE);
    default: return FALSE;
  }
}

}  // namespace

void InstallBreakHandlers() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

}  // namespace telvaro
