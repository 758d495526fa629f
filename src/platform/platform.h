// SPDX-License-Identifier: MIT
// What the program's entry asks of the operating system: the process set
// up, the command line, and the two seams the run works through. One
// implementation per platform folder; CMake builds one of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/terminal.h"
#include "image/file_system.h"

namespace telvaro {

// Before anything else: the standard streams open, and the break key and
// the requests to end noted in the break flag.
void PrepareProcess();

// The arguments after the program's name, as the system parsed them, in UTF-8.
std::vector<std::string> CommandArguments(int argc, char** argv);

// Whether this system's programs take "/?" for help, as Windows programs do.
bool TakesSlashHelp();

// The terminal; while it lives, the keyboard is in key mode.
std::unique_ptr<Terminal> OpenTerminal();
std::unique_ptr<FileSystem> OpenFileSystem();

}  // namespace telvaro
