// SPDX-License-Identifier: MIT
// One run of prepare-iso, from the command line to the image written under
// OUTPUT's name, a refusal, or --check's findings. Every path is used as
// given, byte for byte.
#pragma once

#include <string>
#include <vector>

#include "prepare/programs.h"
#include "prepare/text_stream.h"
#include "prepare/work_file_system.h"

namespace telvaro::prepare {

// The exit status of an interrupted run (a signal's break noted).
inline constexpr int kInterrupted = 130;

// arguments: the command line without the program's name. Returns the exit
// status: 0 written (or, for --check, patchable), 1 refused or failed, 2
// wrong usage, 130 interrupted. Whatever the end, the work files are gone
// and an existing OUTPUT is as it was unless the run wrote it whole. With
// err at a terminal, the builder's progress shows there while it runs.
int RunPrepareIso(const std::vector<std::string>& arguments, WorkFileSystem& files, Programs& programs, TextStream& out,
                  TextStream& err);

}  // namespace telvaro::prepare
