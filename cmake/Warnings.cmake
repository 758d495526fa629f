# SPDX-License-Identifier: MIT
# Shared compiler warnings: every target of the project builds clean with them.
function(telvaro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(TELVARO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
option(TELVARO_WERROR "Treat warnings as errors" OFF)
