#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The rooms of src/ and the direction of their includes: a file includes
only from its own room and the rooms below it, and no file outside
src/platform/ includes an operating system's header."""

import os
import re
import sys

# From the bottom up, as README.md's Layout section lists them.
ROOMS = ["core", "loader", "console", "image", "patch", "prepare", "report", "platform", "run"]
OS_HEADER = re.compile(r"^(unistd|termios|fcntl|poll|dirent|signal|pthread|windows|winbase|wincon|winerror|"
                       r"io|conio|direct|shellapi|processenv|fileapi|handleapi)\.h$|^sys/|^arpa/|^netinet/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def main(source_root):
    problems = []
    for folder, _, names in os.walk(source_root):
        for name in sorted(names):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, source_root)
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
