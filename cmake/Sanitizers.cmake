# SPDX-License-Identifier: MIT
# AddressSanitizer and UndefinedBehaviorSanitizer for a checking build:
#   cmake --preset asan    (or -DTELVARO_SANITIZE=ON)
option(TELVARO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TELVARO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# The fuzz build (clang): every target instrumented for libFuzzer's
# coverage and checked by both sanitizers, so that the fuzz target links the
# same library the program and the tests do; the fuzz targets add libFuzzer
# itself (fuzz/CMakeLists.txt).
option(TELVARO_BUILD_FUZZERS "Build the libFuzzer targets (clang)" OFF)
if(TELVARO_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
