# SPDX-License-Identifier: MIT
# Windows: telvaro.exe carries a version resource (src/platform/windows/
# version.rc.in) with the project's version, as four numbers for
# FILEVERSION and PRODUCTVERSION (1.0.0 is 1,0,0,0) and as text, and the
# copyright line of LICENSE. windres compiles it as a source of CMake's RC
# language.
if(NOT WIN32)
  return()
endif()
enable_language(RC)

string(REPLACE "." ";" TELVARO_VERSION_NUMBERS "${PROJECT_VERSION}")
list(LENGTH TELVARO_VERSION_NUMBERS telvaro_version_parts)
while(telvaro_version_parts LESS 4)
  list(APPEND TELVARO_VERSION_NUMBERS 0)
  math(EXPR telvaro_version_parts "${telvaro_version_parts} + 1")
endwhile()
list(JOIN TELVARO_VERSION_NUMBERS "," TELVARO_VERSION_NUMBERS)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE TELVARO_COPYRIGHT_LINE REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
if(NOT TELVARO_COPYRIGHT_LINE)
  message(FATAL_ERROR "LICENSE holds no line \"Copyright (c) ...\"")
endif()

configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/version.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/windows/version.rc @ONLY)
target_sources(telvaro PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/windows/version.rc)
