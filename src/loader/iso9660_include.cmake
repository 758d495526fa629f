# SPDX-License-Identifier: MIT
# Writes the nasm include iso9660.inc from src/core/iso9660.h: each
# constant of one line, `inline constexpr TYPE NAME = NUMBER;`, as
# `%define NAME NUMBER`, so that the loader and the C++ rooms read the
# figures of ISO 9660 and El Torito from one place.
#   cmake -DINPUT=src/core/iso9660.h -DOUTPUT=iso9660.inc -P iso9660_include.cmake
file(STRINGS "${INPUT}" lines REGEX "^inline constexpr [A-Za-z0-9_:]+ k[A-Za-z0-9]+ = (0x[0-9A-Fa-f]+|[0-9]+);")
set(text "; Generated from src/core/iso9660.h by iso9660_include.cmake: do not edit.\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^inline constexpr [A-Za-z0-9_:]+ (k[A-Za-z0-9]+) = (0x[0-9A-Fa-f]+|[0-9]+);.*$" "%define \\1 \\2"
         define "${line}")
  string(APPEND text "${define}\n")
endforeach()
if(NOT text MATCHES "kSectorSize 2048" OR NOT text MATCHES "kBootable 0x88")
  message(FATAL_ERROR "${INPUT} holds no kSectorSize or kBootable as one-line constants")
endif()
# Written only when it changes, so that the loader is assembled again only then.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
