// One run of the program: patches one image, from the command line to the
// success text, the failure report or a break.
#pragma once

#include <string>
#include <vector>

#include "console/terminal.h"
#include "image/file_system.h"

namespace telvaro {

// What the system's conventions add to the command line.
struct RunOptions {
  bool takes_slash_help = false;  // "/?" alone asks for the usage text
};

// arguments: the command line without the program's name. Every end of the
// run returns here with the image closed; the exit status is always 0.
int RunPatch(const std::vector<std::string>& arguments, Terminal& terminal, FileSystem& file_system,
             RunOptions options = {});

}  // namespace telvaro
