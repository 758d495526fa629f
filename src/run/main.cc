// SPDX-License-Identifier: MIT
// telvaro: makes a prepared ISO 9660 image El Torito bootable, in place.
#include <cstdio>
#include <exception>

#include "platform/platform.h"
#include "run/patch_run.h"

int main(int argc, char** argv) {
  telvaro::PrepareProcess();
  try {
    auto arguments = telvaro::CommandArguments(argc, argv);
    auto terminal = telvaro::OpenTerminal();
    auto file_system = telvaro::OpenFileSystem();
    telvaro::RunPatch(arguments, *terminal, *file_system, {.takes_slash_help = telvaro::TakesSlashHelp()});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "telvaro: %s\n", e.what());
  }
  return 0;
}
