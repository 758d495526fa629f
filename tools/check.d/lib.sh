# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the parts of tools/check share; each part (tools/check.d/PART, run
# with bash) sources this first. A part works from the top of the tree and
# stops at its first failing command.
#
# The parts pick CMake presets (CMakePresets.json) by name; a preset NAME
# builds in build-presets/NAME. Parts that run at the same time take turns
# in a build folder they share: one configures, builds or tests in it while
# the others wait.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
part=${0##*/}

fail() {
    echo "$part: FAIL: $*" >&2
    exit 1
}

# in_folder PRESET COMMAND...: runs COMMAND while this part holds the build
# folder of PRESET. The lock is a file in the folder; COMMAND and what it
# starts (a wineserver that outlives the tests) do not inherit it.
in_folder() {
    local folder=build-presets/$1
    shift
    mkdir -p "$folder"
    {
        if ! flock -n 9; then
            echo "$part: waiting for $folder, which another part is using"
            flock 9
        fi
        "$@" 9>&-
    } 9>"$folder/.check-lock"
}

# build PRESET: the configure and build presets PRESET; what is built
# already is not built again.
build() {
    in_folder "$1" configure_and_build "$1"
}
# configure PRESET: the configure preset, as configure_and_build does.
configure() {
    in_folder "$1" configure_once "$1"
}
# configure_once PRESET: the configure preset, unless tools/check
# configured the folder with it since CMakePresets.json last changed (the
# stamp .check-configured; the build configures again by itself when a
# CMakeLists.txt changed, and a second configure would cost a second or two
# for nothing).
configure_once() {
    local stamp=build-presets/$1/.check-configured
    if [ ! -f "$stamp" ] || [ CMakePresets.json -nt "$stamp" ]; then
        rm -f -- "$stamp"
        cmake --preset "$1"
        touch -- "$stamp"
    fi
}
# configure_and_build PRESET: configure_once, then the build preset.
configure_and_build() {
    configure_once "$1"
    cmake --build --preset "$1"
}

# workflow NAME [PRESET]: what the workflow preset NAME does (configure,
# build, and the test preset NAME), in the build folder of the configure
# preset PRESET (NAME by default), configuring as configure_and_build
# does; then the tests that skipped, each with the reason it printed.
workflow() {
    local folder=${2:-$1}
    local junit=build-presets/$folder/Testing/$1.junit.xml
    rm -f "$junit"
    in_folder "$folder" configure_build_and_test "$folder" "$1"
    [ ! -f "$junit" ] || skipped_tests "$junit"
}
configure_build_and_test() {
    configure_and_build "$1"
    ctest --preset "$2"
}

# skipped_tests JUNIT-FILE: one line per skipped test of a CTest run (the
# JUnit file of the test preset, outputJUnitFile): its name and what it
# printed about the skip (a script's "SKIP: ..." line, the message after
# GoogleTest's "Skipped").
skipped_tests() {
    python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET

for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("skipped") is None:
        continue
    lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines()]
    why = []
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            why.extend(lines[i + 1:i + 2])
        elif "skip" in line.lower() and not line.startswith("["):
            why.append(line)
    why = [w for w in why if w] or [line for line in lines if line][-1:] or ["(it printed nothing)"]
    print(f"skipped: {case.get('name')}: {' / '.join(why)}")
PY
}
