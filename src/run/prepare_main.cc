// SPDX-License-Identifier: MIT
// prepare-iso: builds an ISO 9660 image that telvaro can make bootable.
#include <exception>
#include <string>

#include "platform/platform.h"
#include "platform/prepare_platform.h"
#include "prepare/prepare_run.h"

int main(int argc, char** argv) {
  // The standard streams open, and the break signals noted in the break
  // flag, which the run looks at once the builder has ended.
  telvaro::PrepareProcess();
  const auto out = telvaro::OpenStandardOutput();
  const auto err = telvaro::OpenStandardError();
  try {
    auto arguments = telvaro::CommandArguments(argc, argv);
    auto files = telvaro::OpenWorkFileSystem();
    auto programs = telvaro::OpenPrograms();
    return telvaro::prepare::RunPrepareIso(arguments, *files, *programs, *out, *err);
  } catch (const std::exception& e) {
    err->Write("prepare-iso: " + std::string(e.what()) + "\n");
    return 1;
  }
}
