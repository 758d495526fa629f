// SPDX-License-Identifier: MIT
// One run of the program: patches one image, from the command line to the
// success text, the failure report or a break.
#pragma once

#include <string>
#include <vector>

#include "console/terminal.h"
#include "core/run_end.h"
#include "image/file_system.h"

namespace telvaro {

// What the system's conventions add to the command line.
struct RunOptions {
  bool takes_slash_help = false;  // "/?" alone asks for the usage text
};

// arguments: the command line without the program's name. Every end of the
// run returns here, with the image closed, and tells which end it was; the
// exit status is always 0 whatever the end. On a console that the program
// owns alone, every end waits for a key first, so that the window that
// closes with the program stays until the user has read it.
RunEnd RunPatch(const std::vector<std::string>& arguments, Terminal& terminal, FileSystem& file_system,
                RunOptions options = {});

}  // namespace telvaro
