# SPDX-License-Identifier: MIT
# AddressSanitizer and UndefinedBehaviorSanitizer for a checking build with
# any compiler: -DTELVARO_SANITIZE=ON (the asan preset takes the fuzz build
# below, which checks with both as well).
option(TELVARO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TELVARO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# The fuzz build (clang, the asan preset): every target instrumented for
# libFuzzer's coverage and checked by both sanitizers, so that the fuzz
# targets link the same libraries the programs and the tests do, and one
# build serves the sanitized tests and the fuzzing; the fuzz targets add
# libFuzzer itself (fuzz/CMakeLists.txt).
option(TELVARO_BUILD_FUZZERS "Build the libFuzzer targets (clang)" OFF)
if(TELVARO_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
