// SPDX-License-Identifier: MIT
// The ISO 9660 builders prepare-iso runs (xorriso as mkisofs, genisoimage,
// mkisofs): which one, and its argument vector. Each writes the El Torito
// boot record into sector 17 and the boot catalog BOOTCAT.BIN itself, so
// the Joliet descriptor follows in sector 18 and survives telvaro's patch.
#pragma once

#include <string>
#include <vector>

#include "prepare/programs.h"

namespace telvaro::prepare {

struct IsoBuilder {
  std::string name;  // xorriso, genisoimage or mkisofs
  std::string path;  // where Find found it
};

// The builder asked for by --tool (empty: the first of xorriso,
// genisoimage and mkisofs installed); refuses, or for an unknown name
// refuses as wrong usage, with the line that says what to install.
IsoBuilder ChooseIsoBuilder(Programs& programs, const std::string& requested);

struct BuildPlan {
  std::string root;    // the folder with OSBOOT.IMG (and EFIBOOT.IMG)
  std::string folder;  // the user's folder, as an absolute path
  std::string output;  // the file the image goes to, by its name in the folder the builder runs in
  bool hard_disk = false;
  bool efi = false;
};

// The builder's argument vector, its path first (xorriso's pacifier looking
// at its writing ten times a second, then as mkisofs): Joliet with long names,
// Rock Ridge, the catalog BOOTCAT.BIN, OSBOOT.IMG as the default entry (a
// floppy by its size, or -hard-disk-boot), with --efi EFIBOOT.IMG as a
// no-emulation entry of a second section; the root folder, then the user's.
std::vector<std::string> IsoBuilderArguments(const IsoBuilder& builder, const BuildPlan& plan);

// The builder's messages worth passing on: xorriso's greeting lines, which
// it writes even when quiet, left out.
std::string IsoBuilderMessages(const std::string& messages);

}  // namespace telvaro::prepare
