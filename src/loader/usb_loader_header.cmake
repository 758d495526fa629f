# SPDX-License-Identifier: MIT
# cmake -DINPUT=usb_loader.bin -DOUTPUT=usb_loader.h -P usb_loader_header.cmake
#
# Writes the assembled BIOS loader INPUT as the C++ header OUTPUT:
#   namespace telvaro { inline constexpr std::array<std::uint8_t, N> kUsbLoader{...}; }
# after checking what prepare-iso relies on: the loader is 512 * (1 + k)
# bytes, k at most 15 (it keeps to the first 8 KiB of the system area's
# 32 KiB), it starts with a jump over bytes 3 to 59h, which are zero (a
# BIOS may write a BPB there), its bytes 440 to 511 are zero (the disk
# signature, the partition table and 55 AA are prepare-iso's), and it
# holds neither the names telvaro looks for in the image (BOOTCAT, OSBOOT,
# in any case) nor the validation entry's last bytes AA 55 55 AA. (The
# settings block is zeros where core/loader_settings.h puts it, or the
# assembly stops.) Fails
# with a message otherwise, and OUTPUT is left as it was.

if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=usb_loader.bin -DOUTPUT=usb_loader.h -P usb_loader_header.cmake")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
math(EXPR sectors "${size} / 512")
math(EXPR rest "${size} % 512")
if(size EQUAL 0 OR NOT rest EQUAL 0 OR sectors GREATER 16)
  message(FATAL_ERROR "${INPUT}: ${size} bytes; the loader must be 512 * (1 + k) bytes, k at most 15")
endif()

# Bytes 440 to 511: 72 bytes, 144 hex digits of zeros.
string(SUBSTRING "${hex}" 880 144 tail)
string(REPEAT "0" 144 zeros)
if(NOT tail STREQUAL zeros)
  message(FATAL_ERROR "${INPUT}: bytes 440 to 511 are not zero: ${tail}")
endif()

# A short jump over the BPB area (EB 58 90), and bytes 3 to 59h zero: some
# BIOSes write a BPB there as they load the MBR.
string(SUBSTRING "${hex}" 0 180 front)
string(REPEAT "0" 174 zeros)
if(NOT front STREQUAL "eb5890${zeros}")
  message(FATAL_ERROR "${INPUT}: bytes 0 to 59h are not EB 58 90 and zeros: ${front}")
endif()

# One byte a token ("42 4f ..."): a pattern matches at byte boundaries only.
# Each letter of the names in both cases.
string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
set(letter_b "(42|62) ")
set(letter_o "(4f|6f) ")
set(letter_t "(54|74) ")
set(letter_c "(43|63) ")
set(letter_a "(41|61) ")
set(letter_s "(53|73) ")
set(forbidden_patterns
  "BOOTCAT (in any case)" "${letter_b}${letter_o}${letter_o}${letter_t}${letter_c}${letter_a}${letter_t}"
  "OSBOOT (in any case)" "${letter_o}${letter_s}${letter_b}${letter_o}${letter_o}${letter_t}"
  "AA 55 55 AA" "aa 55 55 aa ")
while(forbidden_patterns)
  list(POP_FRONT forbidden_patterns name pattern)
  if(bytes MATCHES "${pattern}")
    message(FATAL_ERROR "${INPUT}: the loader holds ${name}, which telvaro looks for in an image")
  endif()
endwhile()

# Twelve bytes a line (CMake's expressions have no counted repeats).
string(REGEX REPLACE "([0-9a-f][0-9a-f]) " "0x\\1, " values "${bytes}")
string(REPEAT "0x[0-9a-f][0-9a-f], " 12 line)
string(REGEX REPLACE "(${line})" "\\1\n    " values "${values}")
string(REPLACE ", \n" ",\n" values "${values}")
string(REGEX REPLACE "[ \n]+$" "" values "${values}")
string(REGEX REPLACE ",$" "" values "${values}")
math(EXPR k "${sectors} - 1")
file(WRITE "${OUTPUT}.tmp"
"// Generated from src/loader/usb_loader.asm by usb_loader_header.cmake: do not edit.
// The BIOS loader of an image's system area: its first sector is the master
// boot record's code (bytes 0 to 439; 440 to 511 are zero), and the ${k}
// sectors behind it are read by that code from the disk's LBA 1 on.
#pragma once

#include <array>
#include <cstdint>

namespace telvaro {

inline constexpr std::array<std::uint8_t, ${size}> kUsbLoader{
    ${values}};

}  // namespace telvaro
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
