// SPDX-License-Identifier: MIT
// What prepare-iso asks of the operating system: the file system with the
// calls of its work, the other programs it runs, and its standard output
// and standard error. Implemented for POSIX
// systems only; prepare-iso is not built for Windows.
#pragma once

#include <memory>

#include "prepare/programs.h"
#include "prepare/text_stream.h"
#include "prepare/work_file_system.h"

namespace telvaro {

std::unique_ptr<WorkFileSystem> OpenWorkFileSystem();
std::unique_ptr<Programs> OpenPrograms();
std::unique_ptr<prepare::TextStream> OpenStandardOutput();
std::unique_ptr<prepare::TextStream> OpenStandardError();

}  // namespace telvaro
