// SPDX-License-Identifier: MIT
// The console's control events that note a break: Ctrl-Break (and Ctrl-C
// while the console's input is not in key mode) is the break key; closing
// the console window, logging off and shutting down end the run without a
// wait, as SIGHUP does on POSIX.
#pragma once

namespace telvaro {

void InstallBreakHandlers();

}  // namespace telvaro
