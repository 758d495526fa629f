#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The documents against the programs: the stage lines of telvaro's
failure report (the texts the black-box tests hold the program to) with
their numbers in README.TXT and telvaro(1), telvaro's usage text in its
manual page, the options of prepare-iso --help in prepare-iso(1) and back,
and the facts that every document states: the 2 GiB limit and the four
break signals.

    docs_agree_test.py SOURCE-ROOT [PREPARE-ISO]

Without PREPARE-ISO (a build without it) its help is left out."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pty"))
from telvaro_texts import Texts  # noqa: E402

GENERAL_ERROR = "**General Error"  # stage 1
SIGNALS = ["SIGQUIT", "SIGINT", "SIGTERM", "SIGHUP"]


def read(root, name):
    with open(os.path.join(root, name), encoding="utf-8") as f:
        return f.read()


def man_text(page):
    """A manual page's source with groff's escapes for - and \\ undone."""
    return page.replace("\\-", "-").replace("\\e", "\\")


def man_options(page):
    """The options that the OPTIONS section's .TP items name."""
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", page, re.S | re.M)
    return set(re.findall(r"^\.TP\n\.BI? (--?[a-z-]*)", man_text(section.group(1)) if section else "", re.M))


def main(root, prepare_iso=None):
    problems = []
    readme_txt = read(root, "README.TXT")
    readme_md = read(root, "README.md")
    telvaro_1 = read(root, "docs/telvaro.1")
    prepare_1 = read(root, "docs/prepare-iso.1")

    # The stage lines: README.TXT's table ("LINE  NUMBER  why") and the
    # manual page's list (".B NUMBER" then ".B "LINE"").
    stages = dict(Texts.STAGE_LINES)
    stages[1] = GENERAL_ERROR
    for number, line in sorted(stages.items()):
        if not re.search(rf"^ +{re.escape(line)} +{number} ", readme_txt, re.M):
            problems.append(f"README.TXT: no row '{line}  {number}' in the stage table")
        if not re.search(rf'^\.B {number}\n\.B "{re.escape(line)}"\n', telvaro_1, re.M):
            problems.append(f"telvaro.1: stage {number} is not listed as '{line}'")
    if not re.search(r"^\.B 2\nno line of its own", telvaro_1, re.M):
        problems.append("telvaro.1: stage 2 (no line of its own) is not listed")

    usage = Texts.usage.decode().strip().replace("\r\n", "\n")
    if f".nf\n.RS\n{usage}\n.RE\n.fi\n" not in telvaro_1:
        problems.append(f"telvaro.1: the usage text is not shown as the program prints it: {usage!r}")

    for name, text in [("README.md", readme_md), ("README.TXT", readme_txt), ("telvaro.1", telvaro_1),
                       ("prepare-iso.1", prepare_1)]:
        if "2 GiB" not in text:
            problems.append(f"{name}: the 2 GiB limit is not stated")
    for name, text in [("README.md", readme_md), ("telvaro.1", telvaro_1)]:
        for signal in SIGNALS:
            if signal not in text:
                problems.append(f"{name}: the break signal {signal} is not named")

    if prepare_iso:
        help_text = subprocess.run([prepare_iso, "--help"], capture_output=True, text=True, check=True).stdout
        if "2 GiB" not in help_text:
            problems.append("prepare-iso --help: the 2 GiB limit is not stated")
        # The options of the help: those of its Usage lines and of its
        # Options list.
        in_help = set(re.findall(r"(?<![\w-])(--[a-z-]*|-h)(?![\w-])", help_text.split("\n\n")[0]))
        in_help |= set(re.findall(r"^  (--?[a-z-]*)", help_text, re.M))
        in_man = man_options(prepare_1)
        synopsis = man_text(re.search(r"^\.SH SYNOPSIS\n(.*?)^\.SH ", prepare_1, re.S | re.M).group(1))
        in_synopsis = set(re.findall(r"(?<![\w-])(--[a-z-]*)(?![\w-])", synopsis))
        for option in sorted(in_help - {"-h"}):
            if option not in in_man:
                problems.append(f"prepare-iso.1: OPTIONS does not describe {option} of --help")
            if option not in in_synopsis:
                problems.append(f"prepare-iso.1: SYNOPSIS does not show {option} of --help")
        for option in sorted(in_man - in_help):
            problems.append(f"prepare-iso --help does not show {option} of prepare-iso.1")

    for problem in problems:
        print(problem)
    print(f"{len(problems)} disagreement(s)" if problems else "the documents agree with the programs")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
