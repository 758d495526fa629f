#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""prepare-iso's progress on a pseudo-terminal: while the builder writes
the image, a build of more than a second shows its percentage on one line
of standard error, rewritten in place and blanked before the lines that
follow; a shorter build shows nothing, and nothing of it goes into a
redirected standard output or standard error. The builder is xorriso
behind a stand-in that writes the image in three steps over about 1.5 s
before xorriso writes it whole.

    prepare_progress_test.py PREPARE-ISO"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pty"))

from pty_session import PtySession  # noqa: E402
from telvaro_harness import Program, expect_equal  # noqa: E402

PROGRESS = re.compile(rb"\rprepare-iso: xorriso is writing the image: (\d+)%( *)")

STAND_IN = """#!/bin/sh
# The image written in three steps, then by xorriso whole.
out= previous=
for argument in "$@"; do
  [ "$previous" = -o ] && out=$argument
  previous=$argument
done
head -c 600000 /dev/zero > "$out"; sleep 0.6
head -c 1200000 /dev/zero > "$out"; sleep 0.6
head -c 1800000 /dev/zero > "$out"; sleep 0.3
exec {real} "$@"
"""


def redirected(program, args, cwd, environment):
    run = subprocess.run(program.command(args), cwd=cwd, env={**os.environ, **environment}, capture_output=True,
                         stdin=subprocess.DEVNULL, timeout=60)
    expect_equal(run.returncode, 0, f"exit status of a redirected run; it said {run.stderr!r}")
    return run.stdout, run.stderr


def split_progress(shown):
    """The percentages that `shown` starts with, and what follows the blanked
    line; fails unless it starts with at least one line and its blanking."""
    percents, at, width = [], 0, 0
    while match := PROGRESS.match(shown, at):
        percents.append(int(match.group(1)))
        width = max(width, match.end() - match.start() - 1)
        at = match.end()
    blank = b"\r" + b" " * width + b"\r"
    if not percents or not shown.startswith(blank, at):
        raise AssertionError(f"no progress line and its blanking at the start of {shown!r}")
    return percents, shown[at + len(blank):]


def main():
    program = Program(os.path.abspath(sys.argv[1]))
    real = shutil.which("xorriso")
    if real is None:
        print("SKIP: xorriso is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="tvpg", dir="/tmp") as work:
        os.mkdir(os.path.join(work, "bin"))
        stand_in = os.path.join(work, "bin", "xorriso")
        with open(stand_in, "w") as f:
            f.write(STAND_IN.format(real=real))
        os.chmod(stand_in, 0o755)
        with open(os.path.join(work, "floppy.img"), "wb") as f:
            f.write(bytes(510) + b"\x55\xaa" + bytes(1474560 - 512))
        os.mkdir(os.path.join(work, "cd"))
        with open(os.path.join(work, "cd", "data.bin"), "wb") as f:
            f.write(bytes(1 << 20))
        slow = {"PATH": os.path.join(work, "bin") + os.pathsep + os.environ.get("PATH", "")}
        args = ["floppy.img", "cd", "cd.iso"]

        # Redirected: nothing of the progress, in standard output or error.
        out, err = redirected(program, args, work, slow)
        expect_equal(err, b"", "standard error of a redirected run")
        if b"\r" in out or b"%" in out:
            raise AssertionError(f"progress in a redirected run's output: {out!r}")

        # At the terminal: the progress, then the same lines.
        with PtySession(program, args, work, environment=slow, timeout=30) as session:
            session.wait_exit()
            percents, rest = split_progress(session.output)
        expect_equal(rest, out, "what follows the progress at the terminal")
        if percents != sorted(percents) or not 0 < percents[-1] < 100:
            raise AssertionError(f"the percentages shown: {percents}")

        # Standard output into a file, standard error at the terminal: the
        # progress at the terminal only.
        listing = os.path.join(work, "listing.txt")
        with PtySession(program, args, work, stdout_path=listing, environment=slow, timeout=30) as session:
            session.wait_exit()
            _, rest = split_progress(session.output)
        expect_equal(rest, b"", "the terminal after the progress, with standard output in a file")
        with open(listing, "rb") as f:
            expect_equal(f.read(), out, "standard output in a file")

        # A build of well under a second: nothing of it at the terminal.
        with PtySession(program, args, work, timeout=30) as session:
            session.wait_exit()
        expect_equal(session.output, out, "the terminal after a short build")
    print("PASS: prepare-iso's progress")
    return 0


if __name__ == "__main__":
    sys.exit(main())
