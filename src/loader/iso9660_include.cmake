# SPDX-License-Identifier: MIT
# Writes the nasm include iso9660.inc from src/core/iso9660.h: each
# constant of one line, `inline constexpr TYPE NAME = NUMBER;` or
# `inline constexpr char NAME[] = "TEXT";`, as `%define NAME NUMBER` or
# `%define NAME "TEXT"`, so that the loader and the C++ rooms read the
# figures of ISO 9660 and El Torito from one place.
#   cmake -DINPUT=src/core/iso9660.h -DOUTPUT=iso9660.inc -P iso9660_include.cmake
set(number "^inline constexpr [A-Za-z0-9_:]+ (k[A-Za-z0-9]+) = (0x[0-9A-Fa-f]+|[0-9]+);")
set(string "^inline constexpr char (k[A-Za-z0-9]+)\\[\\] = (\"[ -!#-~]*\");")
file(STRINGS "${INPUT}" lines REGEX "(${number})|(${string})")
set(text "; Generated from src/core/iso9660.h by iso9660_include.cmake: do not edit.\n")
foreach(line IN LISTS lines)
  if(line MATCHES "${number}")
    string(APPEND text "%define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  elseif(line MATCHES "${string}")
    string(APPEND text "%define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
if(NOT text MATCHES "%define kSectorSize [0-9]" OR NOT text MATCHES "%define kBootable 0x"
   OR NOT text MATCHES "%define kElToritoIdentifier \"")
  message(FATAL_ERROR "${INPUT} holds no kSectorSize, kBootable or kElToritoIdentifier as one-line constants")
endif()
# Written only when it changes, so that the loader is assembled again only then.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
