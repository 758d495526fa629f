// telvaro: makes a prepared ISO 9660 image El Torito bootable, in place.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "image/file_system_posix.h"
#include "run/break_flag.h"
#include "run/patch_run.h"
#include "run/terminal_posix.h"

int main(int argc, char** argv) {
  telvaro::OpenStandardStreams();
  telvaro::InstallBreakHandlers();
  try {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    telvaro::PosixTerminal terminal;
    telvaro::PosixFileSystem file_system;
    telvaro::RunPatch(arguments, terminal, file_system);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "telvaro: %s\n", e.what());
  }
  return 0;
}
