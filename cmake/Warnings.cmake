# SPDX-License-Identifier: MIT
# Shared compiler warnings: every target of the project builds clean with them.
function(telvaro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(TELVARO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
option(TELVARO_WERROR "Treat warnings as errors" OFF)

# The tests' code is compiled for the speed of building: -O0 and line tables
# only (-g1, enough for a sanitizer's or a debugger's backtrace) in place of
# the build type's -O2 -g, which takes three times as long on test files
# full of GoogleTest's macros (and at -O1 GCC 12 warns of array bounds in
# std::string's inlined copies that are not there). The tests run as fast:
# the code they test, the programs' libraries, keeps the build type's flags.
# glibc's fortification (cmake/Hardening.cmake) asks for optimisation, so
# these files go without it.
function(telvaro_test_flags target)
  target_compile_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-O0;-g1;-U_FORTIFY_SOURCE>")
endfunction()
