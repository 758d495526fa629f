#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The rooms of src/ and their includes, as src/CMakeLists.txt defines them:
each room is a library telvaro_NAME that names the rooms it links under
USES, and a file includes only from its own library and the libraries its
USES list names. The USES lists form no circle, every source file but the
programs' entries is built into exactly one library, and each entry
includes only from the libraries its program links (the top
CMakeLists.txt). No file outside src/platform/ includes an operating
system's header, and no platform folder includes another's.

A header belongs to the library of the source file of its name beside it;
a header without one to the lowest library with sources in its folder
(FOLDER_OWNERS names those of folders without sources). The loader's
generated headers (loader/...) belong to the libraries that depend on the
usb_loader target."""

import os
import re
import sys

OS_HEADER = re.compile(r"^(unistd|termios|fcntl|poll|dirent|signal|pthread|windows|winbase|wincon|winerror|"
                       r"io|conio|direct|shellapi|processenv|fileapi|handleapi)\.h$|^sys/|^arpa/|^netinet/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
ROOM_LIBRARY = re.compile(r"^\s*telvaro_room\((\w+)(.*?)\)", re.M | re.S)
LOADER_USER = re.compile(r"add_dependencies\(telvaro_(\w+)\s+usb_loader\)")
PROGRAM = re.compile(r"add_executable\(([\w-]+)\s+src/([\w/.]+)\)")
PROGRAM_LINKS = re.compile(r"target_link_libraries\(([\w-]+)\s+PRIVATE([^)]*)\)")
# Folders of headers only, and the library they belong to.
FOLDER_OWNERS = {"platform": "platform"}
# Headers of a folder whose lowest library is not theirs.
HEADER_OWNERS = {"platform/prepare_platform.h": "prepare_platform"}


def read_cmake(path):
    with open(path, encoding="utf-8") as f:
        return re.sub(r"#.*", "", f.read())


def parse_libraries(text):
    """Each library's sources and USES list, as src/CMakeLists.txt gives them
    (a library defined once per system takes the sources of both)."""
    libraries = {}
    for library, body in ROOM_LIBRARY.findall(text):
        words = body.split()
        sources, uses = (words[:words.index("USES")], words[words.index("USES") + 1:]) if "USES" in words \
            else (words, [])
        entry = libraries.setdefault(library, {"sources": [], "uses": set()})
        entry["sources"] += sources
        entry["uses"] |= set(uses)
    return libraries


def circle(libraries):
    """A circle of USES lists, or nothing."""
    state = {}

    def visit(library, path):
        if state.get(library) == "done":
            return None
        if state.get(library) == "open":
            return path[path.index(library):] + [library]
        state[library] = "open"
        for used in sorted(libraries.get(library, {}).get("uses", ())):
            found = visit(used, path + [library])
            if found:
                return found
        state[library] = "done"
        return None

    for library in sorted(libraries):
        found = visit(library, [])
        if found:
            return found
    return None


def below(libraries, library):
    """The libraries `library` links, directly or through them."""
    seen, todo = set(), [library]
    while todo:
        for used in libraries.get(todo.pop(), {}).get("uses", ()):
            if used not in seen:
                seen.add(used)
                todo.append(used)
    return seen


def check(source_root):
    text = read_cmake(os.path.join(source_root, "CMakeLists.txt"))
    libraries = parse_libraries(text)
    loader_users = set(LOADER_USER.findall(text))
    top = read_cmake(os.path.join(source_root, os.pardir, "CMakeLists.txt"))
    links = {name: set(word.removeprefix("telvaro_") for word in body.split())
             for name, body in PROGRAM_LINKS.findall(top)}
    entries = {source: links.get(program, set()) for program, source in PROGRAM.findall(top)}
    problems = []

    found = circle(libraries)
    if found:
        problems.append("CMakeLists.txt: the USES lists go round: " + " -> ".join(found))
    for library, entry in sorted(libraries.items()):
        for used in sorted(entry["uses"]):
            if used not in libraries:
                problems.append(f"CMakeLists.txt: telvaro_{library} uses {used}, which is no library")

    owner = {}
    for library, entry in libraries.items():
        for source in entry["sources"]:
            if source in owner and owner[source] != library:
                problems.append(f"CMakeLists.txt: {source} is in telvaro_{owner[source]} and telvaro_{library}")
            owner[source] = library

    def lowest_in(folder):
        """The library with sources in `folder` that the others there link."""
        here = {lib for source, lib in owner.items() if os.path.dirname(source) == folder}
        if not here:
            return FOLDER_OWNERS.get(folder)
        return min(here, key=lambda lib: len(below(libraries, lib)))

    def library_of(header):
        if header in HEADER_OWNERS:
            return HEADER_OWNERS[header]
        stem = os.path.splitext(header)[0]
        for extension in (".cc",):
            if stem + extension in owner:
                return owner[stem + extension]
        return lowest_in(os.path.dirname(header))

    files = []
    for folder, _, names in os.walk(source_root):
        for name in sorted(names):
            relative = os.path.relpath(os.path.join(folder, name), source_root).replace(os.sep, "/")
            if "/" in relative and not relative.startswith("loader/"):
                files.append(relative)
            if name.endswith(".cc") and relative not in owner and relative not in entries:
                problems.append(f"{relative}: built into none of the libraries of CMakeLists.txt")

    for relative in files:
        if not relative.endswith((".cc", ".h")):
            continue
        if relative in entries:
            library, allowed = None, entries[relative]
        else:
            library = owner.get(relative) or library_of(relative)
            if library is None:
                problems.append(f"{relative}: belongs to no library")
                continue
            allowed = {library} | libraries[library]["uses"]
        with open(os.path.join(source_root, relative), encoding="utf-8") as f:
            text_of_file = f.read()
        room = relative.split("/")[0]
        for kind, header in INCLUDE.findall(text_of_file):
            if kind == "<":
                if room != "platform" and OS_HEADER.search(header):
                    problems.append(f"{relative}: includes the system header <{header}>")
                continue
            if header.startswith("loader/"):
                if library not in loader_users:
                    problems.append(f"{relative}: includes {header}, though telvaro_{library} does not build the loader")
                continue
            if not os.path.exists(os.path.join(source_root, header)) and \
                    not os.path.exists(os.path.join(source_root, header + ".in")):
                continue  # a header of the tests or the system
            target = library_of(header)
            if target not in allowed:
                who = f"telvaro_{library}" if library else "its program"
                problems.append(f"{relative}: includes {header} of telvaro_{target}, which {who} does not use")
            if room == "platform" and header.startswith("platform/"):
                own, other = relative.split("/")[1], header.split("/")[1]
                if "." not in other and "." not in own and other != own:
                    problems.append(f"{relative}: includes {header} from another platform")
    return problems


def main(source_root):
    problems = check(source_root)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
