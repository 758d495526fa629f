# SPDX-License-Identifier: MIT
"""The harness of the black-box tests of the built telvaro: the command
line of the test scripts and the systems a case is for, the folders the
runs work in and what they hold, a redirected run, the table of redirected
runs, and a small prepared ISO 9660 image laid out as the typical run
expects it. The console texts are telvaro_texts.py's, the pseudo-terminal
pty_session.py's."""

import argparse
import contextlib
import hashlib
import os
import shutil
import stat
import subprocess
import tempfile
import traceback
from dataclasses import dataclass, field
from typing import Callable

from telvaro_texts import Texts, add_maintainer_options, differences, texts_of

SECTOR = 2048
TIMEOUT = 20  # seconds for one redirected run

# The systems a case is for: the program's, which under wine is Windows.
POSIX, WINDOWS = "posix", "windows"
ALL_SYSTEMS = frozenset({POSIX, WINDOWS})


def only_on(*systems):
    """Marks a case function as one for these systems only."""
    def mark(case):
        case.systems = frozenset(systems)
        return case
    return mark


class Program:
    """The command that runs telvaro: the binary itself, or a script that
    runs it behind its emulator (then signals, terminal ioctls and /proc/PID
    show the emulator's process, not the program's own). system: the
    program's system, POSIX or WINDOWS."""

    def __init__(self, binary, system=POSIX):
        self.binary = binary
        self.system = system

    def command(self, args):
        return [self.binary] + list(args)


def expect_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}:\n  actual:   {actual!r}\n  expected: {expected!r}")


def expect_console(actual, expected, what):
    """As expect_equal, for console bytes: the lines that differ first."""
    if actual != expected:
        raise AssertionError(f"{what}, the lines that differ:\n{differences(actual, expected)}\n"
                             f"  actual:   {actual!r}\n  expected: {expected!r}")


# --- Folders ------------------------------------------------------------------


class Folder:
    """A fresh short folder under /tmp (full image paths are limited)."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="tv", dir="/tmp")
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def file(self, name, data=b""):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)
        return os.path.join(self.path, name)

    def folder(self, name):
        os.mkdir(os.path.join(self.path, name))

    def read(self, name):
        """The file's bytes; none while it does not exist yet."""
        try:
            with open(os.path.join(self.path, name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def names(self):
        return sorted(os.listdir(self.path))


# What a path is, as snapshot() and the expected files of a row tell it: a
# file by its bytes' SHA-256 (so that a difference prints short).
FOLDER = ("folder",)
CHARACTER_DEVICE = ("character device",)


def file_entry(data):
    return ("file", hashlib.sha256(data).hexdigest())


def entry(path):
    if os.path.islink(path):
        return ("link", os.readlink(path))
    mode = os.stat(path).st_mode
    if stat.S_ISDIR(mode):
        return FOLDER
    if stat.S_ISCHR(mode):
        return CHARACTER_DEVICE
    if not stat.S_ISREG(mode):
        return ("other", stat.S_IFMT(mode))
    with open(path, "rb") as f:
        return file_entry(f.read())


def snapshot(root):
    """Every folder, link and file under root with what it is."""
    found = {}
    for base, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(base, name)
            found[os.path.relpath(path, root)] = entry(path)
    return found


# --- Redirected runs ----------------------------------------------------------


@dataclass(frozen=True)
class KeysFile:
    """Standard input from a regular file holding these bytes (outside the
    run's folder), rather than from a pipe."""
    data: bytes


def run(program, args, folder, keys=b"", stdout=subprocess.PIPE, preexec_fn=None):
    """One run with standard input from a pipe that holds keys (or from a
    KeysFile), without a controlling terminal: the exit status must be 0
    and nothing may go to standard error. Returns the console bytes."""
    with contextlib.ExitStack() as stack:
        options = {"input": keys}
        if isinstance(keys, KeysFile):
            keys_file = stack.enter_context(tempfile.TemporaryFile())
            keys_file.write(keys.data)
            keys_file.seek(0)
            options = {"stdin": keys_file}
        result = subprocess.run(
            program.command(args),
            cwd=folder.path,
            stdout=stdout,
            stderr=subprocess.PIPE,
            start_new_session=True,  # no controlling terminal: nothing can reach a display
            timeout=TIMEOUT,
            preexec_fn=preexec_fn,
            **options,
        )
    expect_equal(result.returncode, 0, "exit status")
    expect_equal(result.stderr, b"", "standard error")
    return result.stdout


def nothing(folder):
    """The set-up of a row that starts in an empty folder."""


@dataclass
class Row:
    """One redirected run: the case it belongs to (a case is one CTest test
    and runs its rows in order), what the row shows, the set-up of the run's
    folder, the command line's arguments, the keys on standard input (bytes
    through a pipe, or a KeysFile), the console bytes expected (a function
    of the Texts), and the files that the run leaves other than set up:
    path -> bytes, FOLDER or CHARACTER_DEVICE, relative to the folder, or
    an absolute path outside it, which must be so after the run. Every
    other path stays as set up. systems: those the row is for."""
    case: str
    what: str
    setup: Callable
    args: list
    keys: object
    console: Callable[[Texts], bytes]
    files: dict = field(default_factory=dict)
    systems: frozenset = ALL_SYSTEMS

    def check(self, program, texts):
        what = f"{self.what} ({self.args!r})"
        with Folder() as folder:
            self.setup(folder)
            before = snapshot(folder.path)
            expect_console(run(program, self.args, folder, self.keys), self.console(texts), f"console bytes: {what}")
            after = dict(before)
            for name, expected in self.files.items():
                expected = file_entry(expected) if isinstance(expected, bytes) else expected
                if os.path.isabs(name):
                    expect_equal(entry(name) if os.path.lexists(name) else None, expected, f"{name}: {what}")
                else:
                    after[name] = expected
            expect_equal(snapshot(folder.path), after, f"files after the run: {what}")


def table_cases(rows):
    """The cases of a table of rows, in the order of their first rows: each
    runs the rows of the program's system, and is for the systems that any
    of its rows is for."""
    cases = {}
    for row in rows:
        cases.setdefault(row.case, []).append(row)

    def case_of(name, case_rows):
        def run_rows(program, texts):
            for row in case_rows:
                if program.system in row.systems:
                    row.check(program, texts)
        run_rows.__name__ = name
        run_rows.systems = frozenset().union(*(row.systems for row in case_rows))
        return run_rows

    return [case_of(name, case_rows) for name, case_rows in cases.items()]


# --- The command line ---------------------------------------------------------


def main(cases, systems=ALL_SYSTEMS):
    """Runs one case by name:

        script BINARY CASE [--system SYSTEM] [--given-name G --family-name F --contact C]
        script --list [--system SYSTEM]

    --list prints, for CTest, the names of the cases for SYSTEM (posix by
    default; windows for telvaro.exe). cases: functions (program, texts),
    each for the systems of its only_on() mark, else for systems. BINARY is
    the program, or for a cross build the script that runs it behind its
    emulator."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--system", choices=sorted(ALL_SYSTEMS), default=POSIX)
    parser.add_argument("binary", nargs="?")
    parser.add_argument("case", nargs="?")
    add_maintainer_options(parser)
    options = parser.parse_args()
    chosen = {case.__name__: case for case in cases if options.system in getattr(case, "systems", systems)}
    if options.list:
        print(";".join(chosen))
        return 0
    if options.case not in chosen:
        print(f"unknown case {options.case!r} for {options.system}; cases: {', '.join(chosen)}")
        return 2
    program = Program(options.binary, options.system)
    try:
        chosen[options.case](program, texts_of(options))
    except Exception:
        traceback.print_exc()
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


# --- The image ----------------------------------------------------------------


def directory_record(identifier, extent):
    length = 33 + len(identifier)
    length += length % 2
    record = bytearray(length)
    record[0] = length
    record[2:6] = extent.to_bytes(4, "little")
    record[6:10] = extent.to_bytes(4, "big")
    record[32] = len(identifier)
    record[33 : 33 + len(identifier)] = identifier
    return bytes(record)


def typical_image():
    """26 sectors: descriptors in sectors 16 and 17, the root directory in
    sector 23 with ".", "..", BOOTCAT.BIN (extent 24) at offset 68 and
    OSBOOT.IMG (extent 25), the validation entry in sector 24."""
    image = bytearray(26 * SECTOR)
    image[16 * SECTOR : 16 * SECTOR + 7] = b"\x01CD001\x01"
    image[17 * SECTOR : 17 * SECTOR + 7] = b"\xffCD001\x01"
    records = b"".join(
        [
            directory_record(b"\x00", 23),
            directory_record(b"\x01", 23),
            directory_record(b"BOOTCAT.BIN;1", 24),
            directory_record(b"OSBOOT.IMG;1", 25),
        ]
    )
    image[23 * SECTOR : 23 * SECTOR + len(records)] = records
    validation = bytearray(32)
    validation[0] = 1
    validation[28:32] = b"\xaa\x55\x55\xaa"
    image[24 * SECTOR : 24 * SECTOR + 32] = validation
    return bytes(image)


def patched_image(before, media_type):
    """The typical image after a complete run: the default entry at 49185,
    the boot record descriptor and the catalog pointer over sector 17, the
    rest of sector 17 zero."""
    after = bytearray(before)
    after[49184:49196] = bytes([0x88, media_type, 0, 0, 0, 0, 1, 0, 25, 0, 0, 0])
    record = bytearray(SECTOR)
    record[0:30] = b"\x00CD001\x01EL TORITO SPECIFICATION"
    record[0x47:0x4B] = (24).to_bytes(4, "little")
    after[17 * SECTOR : 18 * SECTOR] = record
    return bytes(after)
