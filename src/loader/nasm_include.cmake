# SPDX-License-Identifier: MIT
# Writes a nasm include from a header of src (core's or formats'): each
# constant of one line, `inline constexpr TYPE NAME = NUMBER;` or `inline
# constexpr char NAME[] = "TEXT";`, as `%define NAME NUMBER` or `%define
# NAME "TEXT"`, so that the loader and the C++ rooms read the same figures
# from one place (core/iso9660.h's of ISO 9660 and El Torito,
# core/loader_settings.h's of the settings block,
# formats/master_boot_record.h's of the MBR). The headers' namespaces do not
# reach nasm, so each %define is preceded by a check that no include before
# it defined the name: two headers with one name fail the assembly, not the
# boot. REQUIRED names, separated by commas, the constants the header must
# hold: a header that lost them fails the build here rather than the
# assembly with a less telling message.
#   cmake -DINPUT=src/core/iso9660.h -DOUTPUT=iso9660.inc -DREQUIRED=kSectorSize,kBootable -P nasm_include.cmake
set(number "^inline constexpr [A-Za-z0-9_:]+ (k[A-Za-z0-9]+) = (0x[0-9A-Fa-f]+|[0-9]+);")
set(string "^inline constexpr char (k[A-Za-z0-9]+)\\[\\] = (\"[ -!#-~]*\");")
file(STRINGS "${INPUT}" lines REGEX "(${number})|(${string})")
get_filename_component(header "${INPUT}" NAME)
get_filename_component(room "${INPUT}" DIRECTORY)
get_filename_component(room "${room}" NAME)
get_filename_component(script "${CMAKE_CURRENT_LIST_FILE}" NAME)
set(text "; Generated from src/${room}/${header} by ${script}: do not edit.\n")
foreach(line IN LISTS lines)
  if(line MATCHES "${number}")
  elseif(NOT line MATCHES "${string}")
    continue()
  endif()
  string(APPEND text "%ifdef ${CMAKE_MATCH_1}\n%error \"${CMAKE_MATCH_1} of src/${room}/${header}: an include before it defines the name\"\n%endif\n"
                     "%define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
endforeach()
string(REPLACE "," ";" required "${REQUIRED}")
foreach(name IN LISTS required)
  if(NOT text MATCHES "\n%define ${name} ")
    message(FATAL_ERROR "${INPUT} holds no ${name} as a one-line constant")
  endif()
endforeach()
# Written only when it changes, so that the loader is assembled again only then.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
