# SPDX-License-Identifier: MIT
# The hardening Debian builds its packages with, which lintian looks for:
# - -D_FORTIFY_SOURCE=2: where the compiler knows a buffer's size, the C
#   library's string, memory and read calls check it at run time (the
#   __*_chk variants);
# - -Wl,-z,now: every symbol is bound when the program starts, so that the
#   table of them is read-only for the whole run (with the linker's
#   default -z relro).
# Not for the sanitized builds, whose own checks take the place of the
# C library's, nor for Windows, where neither applies. The tests' own code,
# compiled at -O0 (cmake/Warnings.cmake), leaves fortification out: glibc
# asks for optimisation there.
option(TELVARO_HARDENING "Build with -D_FORTIFY_SOURCE=2 and -Wl,-z,now" ON)
if(TELVARO_HARDENING AND NOT WIN32 AND NOT TELVARO_SANITIZE AND NOT TELVARO_BUILD_FUZZERS)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,now)
endif()
