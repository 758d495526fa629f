#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The rooms of src/ and the direction of their includes: a file includes
only from its own room and the rooms below it, and no file outside
src/platform/ includes an operating system's header. The libraries of
src/CMakeLists.txt agree: each links only rooms below its own, and every
source file but the programs' entries is built into one of them."""

import os
import re
import sys

# From the bottom up, as README.md's Layout section lists them.
ROOMS = ["core", "loader", "formats", "console", "image", "patch", "prepare", "report", "platform", "run"]
OS_HEADER = re.compile(r"^(unistd|termios|fcntl|poll|dirent|signal|pthread|windows|winbase|wincon|winerror|"
                       r"io|conio|direct|shellapi|processenv|fileapi|handleapi)\.h$|^sys/|^arpa/|^netinet/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
ROOM_LIBRARY = re.compile(r"^\s*telvaro_room\((\w+)(.*?)\)", re.M | re.S)
# The programs' entries, built into the programs themselves.
ENTRIES = {"run/main.cc", "run/prepare_main.cc"}


def library_problems(source_root):
    """What src/CMakeLists.txt's libraries say against the rooms."""
    with open(os.path.join(source_root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = re.sub(r"#.*", "", f.read())
    problems = []
    built = {}
    for library, body in ROOM_LIBRARY.findall(text):
        words = body.split()
        sources, uses = (words[:words.index("USES")], words[words.index("USES") + 1:]) if "USES" in words \
            else (words, [])
        rooms = {source.split("/")[0] for source in sources}
        if len(rooms) != 1:
            problems.append(f"CMakeLists.txt: telvaro_{library} takes sources of the rooms {sorted(rooms)}")
            continue
        room = rooms.pop()
        for used in uses:
            if used not in ROOMS and used != "platform":
                problems.append(f"CMakeLists.txt: telvaro_{library} links telvaro_{used}, which is no room")
            elif ROOMS.index(used) >= ROOMS.index(room) and used != room:
                problems.append(f"CMakeLists.txt: telvaro_{library} links the room {used}, not below {room}")
        for source in sources:
            if source in built:
                problems.append(f"CMakeLists.txt: {source} is in telvaro_{built[source]} and telvaro_{library}")
            built[source] = library
    for folder, _, names in os.walk(source_root):
        for name in sorted(names):
            relative = os.path.relpath(os.path.join(folder, name), source_root).replace(os.sep, "/")
            if name.endswith(".cc") and relative not in built and relative not in ENTRIES:
                problems.append(f"{relative}: built into none of the libraries of CMakeLists.txt")
    return problems


def main(source_root):
    problems = library_problems(source_root)
    for folder, _, names in os.walk(source_root):
        for name in sorted(names):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, source_root)
            if relative == "CMakeLists.txt":
                continue
            room = relative.split(os.sep)[0]
            if room not in ROOMS:
                problems.append(f"{relative}: not in a room of {ROOMS}")
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for kind, header in INCLUDE.findall(text):
                if kind == "<":
                    if room != "platform" and OS_HEADER.search(header):
                        problems.append(f"{relative}: includes the system header <{header}>")
                    continue
                target = header.split("/")[0]
                if target not in ROOMS:
                    continue
                if ROOMS.index(target) > ROOMS.index(room):
                    problems.append(f"{relative}: includes {header} from the higher room {target}")
                if room == "platform" and target == "platform":
                    own = relative.split(os.sep)[1]
                    other = header.split("/")[1]
                    if "." not in other and other != own:
                        problems.append(f"{relative}: includes {header} from another platform")
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
