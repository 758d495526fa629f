// SPDX-License-Identifier: MIT
// The settings block of the BIOS loader in a prepared image's system area:
// bytes that prepare-iso fills in behind stage 2's signature, and that the
// loader's INT 13h handler reads. The loader (src/loader) takes the
// numbered constants of this file as nasm's %defines, as it takes
// core/iso9660.h's; a constant for the loader stands on one line.
//
// All zero, as the assembled loader holds them, is the read-only emulation.
// A writable one (prepare-iso --writable) names the boot image's extent on
// the disk, so that the handler writes inside it and nowhere else.
#pragma once

#include <cstdint>

namespace telvaro::loader {

// Stage 2 begins at 200h with its two-byte signature, 'T' 'v' (a
// little-endian word), which stage 1 checks and prepare-iso looks for.
inline constexpr std::uint32_t kStage2At = 0x200;
inline constexpr std::uint16_t kStage2Signature = 0x7654;
// The block's byte offsets in the system area (and in the loader's bytes).
inline constexpr std::uint32_t kSettingsAt = 0x202;
// One byte of flags.
inline constexpr std::uint32_t kSettingsFlagsAt = 0x202;
// Writes through INT 13h go to the boot image's sectors on the disk.
inline constexpr std::uint8_t kFlagWritable = 0x01;
// The boot image's first 512-byte sector on the disk (its extent times 4),
// 32 bits little-endian: the handler writes only while the catalog's
// default entry names the same place.
inline constexpr std::uint32_t kWritableFirstAt = 0x203;
// The boot image's length in whole 512-byte sectors, 32 bits little-endian:
// no write ends past it.
inline constexpr std::uint32_t kWritableSectorsAt = 0x207;
// The block's size.
inline constexpr std::uint32_t kSettingsSize = 9;

}  // namespace telvaro::loader
