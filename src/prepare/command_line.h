// SPDX-License-Identifier: MIT
// prepare-iso's command line: [--tool NAME] [--efi EFI]... [--pad-floppy] [--writable] [--]
// BOOT-IMAGE FOLDER OUTPUT.iso, or --help, or --version, or --check IMAGE.
#pragma once

#include <string>
#include <vector>

namespace telvaro::prepare {

struct CommandLine {
  enum class Request { kBuild, kHelp, kVersion, kCheck, kUsageError };
  Request request = Request::kBuild;
  std::string tool;              // empty: the first builder installed
  std::vector<std::string> efi;  // each --efi, in order
  bool pad_floppy = false;       // --pad-floppy
  bool writable = false;         // --writable
  std::string boot_image;
  std::string folder;
  std::string output;
  std::string check_image;  // --check's image
  std::string usage_error;  // what is wrong, for kUsageError
};

// Reads the arguments after the program's name. Paths stay byte for byte
// as given; only "--" ends the options, and an argument that begins with
// "-" before it is an option, but for "-" alone, which is a path.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The texts of --help and of a usage error's second line.
std::string UsageText();
std::string UsageLine();

}  // namespace telvaro::prepare
