#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Black-box tests of the telvaro binary with standard input and output
redirected and no terminal at all (a new session without a controlling
terminal): the console bytes, the files in the run's folder and the exit
status. Most cases are rows of one table; those that need more than a
folder, keys and the console (signals, closed descriptors, a file-size
limit, a full device) are functions beside it."""

import contextlib
import os
import resource
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telvaro_harness import (  # noqa: E402
    CHARACTER_DEVICE, POSIX, TIMEOUT, WINDOWS, Folder, KeysFile, Row, expect_equal, main, nothing, only_on,
    patched_image, run, table_cases, typical_image)
from telvaro_texts import Texts  # noqa: E402

IMAGE = typical_image()
PATCHED = patched_image(IMAGE, 2)
ONLY_POSIX = frozenset({POSIX})
ONLY_WINDOWS = frozenset({WINDOWS})
# The key 2 in a regular file: the failure reports of the open and the length test.
KEY_FILE = KeysFile(b"2")


def refused(media_type, error=0):
    """The console bytes of a run that stage 3 ends with that error number."""
    return lambda texts: texts.refused(media_type, error)


def made(files=None, folders=()):
    """A set-up: the folders, then the files (name -> bytes)."""
    def make(folder):
        for name in folders:
            folder.folder(name)
        for name, data in (files or {}).items():
            folder.file(name, data)
    return make


def linked_folder(folder):
    folder.folder("images")
    folder.file("images/cd.iso", IMAGE)
    os.symlink("images", os.path.join(folder.path, "Link"))


def binary_tree_of_case_variants(folder):
    """A/ and a/ at every level, nine deep; the image at a/a/.../cd.iso only."""
    level = [folder.path]
    for _ in range(9):
        level = [os.path.join(parent, name) for parent in level for name in ("A", "a")]
        for path in level:
            os.mkdir(path)
    with open(os.path.join(level[-1], "cd.iso"), "wb") as f:
        f.write(IMAGE)


ROWS = [
    # Row(case, what, set-up, arguments, keys, console bytes, files after the run[, systems])
    Row("usage_without_argument", "no argument", nothing, [], b"2", Texts.help),
    Row("usage_with_blanks_only", "one argument of blanks", nothing, ["   "], b"2", Texts.help),
    Row("usage_with_blanks_only", "an empty argument and a blank", nothing, ["", " "], b"2", Texts.help),
    # --help prints the usage text, --version the banner and the version; neither
    # shows the menu nor creates a file. "/?" is help too where the
    # system's programs take it (Windows); elsewhere it is a name, whose "?"
    # the name check refuses (64).
    Row("help_and_version", "help", nothing, ["--help"], b"2", Texts.help),
    Row("help_and_version", "version", nothing, ["--version"], b"2", Texts.version),
    Row("help_and_version", "help, as Windows programs take it", nothing, ["/?"], b"2", Texts.help,
        systems=ONLY_WINDOWS),
    Row("help_and_version", "a name with a ?", nothing, ["/?"], b"2", refused(2, 64), systems=ONLY_POSIX),
    Row("length_test_refuses_100_bytes", "100 bytes", made({"small.iso": bytes(range(100))}), ["small.iso"], b"2",
        refused(2)),
    Row("key_from_digit_with_line_end", "a digit and a line end, blanks before the name",
        made({"small.iso": bytes(100)}), ["  small.iso"], b"3\r\n", refused(3)),
    Row("other_bytes_before_the_key", "0, 5, 9, letters, control bytes and NUL before the 4",
        made({"small.iso": bytes(100)}), ["small.iso"], b"x0\r\n59\x03\x1b\x004", refused(4)),
    Row("missing_file_created_empty", "a new name", nothing, ["new.iso"], b"2", refused(2), {"new.iso": b""}),
    # Input that ends before a digit 1 to 4: the image is never opened.
    Row("input_ends_before_a_key", "no input", nothing, ["new.iso"], b"", Texts.at_menu),
    Row("input_ends_before_a_key", "no menu key", nothing, ["new.iso"], b"x9\r\n", Texts.at_menu),
    Row("complete_run", "the typical image", made({"cd.iso": IMAGE}), ["cd.iso"], b"4", Texts.patched,
        {"cd.iso": patched_image(IMAGE, 4)}),

    # The name as typed when it exists; otherwise the one entry whose whole
    # path matches without regard to case (a to z only), or a new file in
    # the one folder that matches; several matches, or a search that cannot
    # tell: 76, and nothing is patched or created. A file system that tells
    # case apart: not Windows'.
    *(Row("case_lookup", what, setup, [typed], b"2", console, changed, ONLY_POSIX)
      for what, setup, typed, console, changed in [
          ("typed spelling wins", made({"cd.iso": IMAGE, "CD.ISO": IMAGE}), "cd.iso", Texts.patched,
           {"cd.iso": PATCHED}),
          ("one variant", made({"Cd.Iso": IMAGE}), "CD.iso", Texts.patched, {"Cd.Iso": PATCHED}),
          ("two variants of the file", made({"CD.ISO": IMAGE, "cD.iso": IMAGE}), "Cd.iso", refused(2, 76), {}),
          ("two variants of the folder",
           made({"Images/cd.iso": IMAGE, "images/cd.iso": IMAGE}, folders=["Images", "images"]),
           "IMAGES/cd.iso", refused(2, 76), {}),
          ("the file behind one variant of the folder", made({"images/cd.iso": IMAGE}, folders=["Images", "images"]),
           "IMAGES/cd.iso", Texts.patched, {"images/cd.iso": PATCHED}),
          ("a new file with two folders to go to", made(folders=["Images", "images"]), "IMAGES/new.iso",
           refused(2, 76), {}),
          ("a new file in the one folder", made(folders=["Images"]), "IMAGES/new.iso", refused(2),
           {"Images/new.iso": b""}),
          ("a folder reached through a link", linked_folder, "LINK/CD.ISO", Texts.patched,
           {"images/cd.iso": PATCHED}),
          ("A and a at every level, nine deep", binary_tree_of_case_variants, "A/" * 9 + "cd.iso", Texts.patched,
           {"a/" * 9 + "cd.iso": PATCHED}),
          # Letters outside a to z keep their case: \xc3\x89 (E acute, upper
          # case, in UTF-8) does not match \xc3\xa9 (e acute), so the name is new.
          ("only a to z fold", made({"\xe9t\xe9.iso": IMAGE}), "\xc9T\xc9.ISO", refused(2), {"\xc9T\xc9.ISO": b""}),
      ]),

    # The failure report of the open and of the length test, the key in a
    # regular file.
    Row("report_missing_file", "created empty, refused by the length test", nothing, ["new.iso"], KEY_FILE,
        refused(2), {"new.iso": b""}),
    # One byte shorter than the shortest image the length test lets pass,
    # though full of the name the scan would look for.
    Row("report_short_image", "36861 bytes", made({"short.iso": (b"BOOTCAT.BIN\n" * 3100)[:36861]}), ["short.iso"],
        KEY_FILE, refused(2)),
    Row("report_missing_directory", "a folder that does not exist", nothing, ["nodir/x.iso"], KEY_FILE,
        refused(2, 76)),
    Row("report_directory", "a folder", made(folders=["sub"]), ["sub"], KEY_FILE, refused(2, 75)),
    Row("report_device_name", "a device name with a colon", nothing, ["COM1:x"], KEY_FILE, refused(2, 54)),
    # One argument with a blank: the quotes were the shell's.
    Row("report_blank_in_name", "one argument with a blank", nothing, ["my cd.iso"], KEY_FILE, refused(2),
        {"my cd.iso": b""}),
    # A character device opens; its length counts as 0.
    Row("report_null_device", "the null device", nothing, ["/dev/null"], KEY_FILE, refused(2),
        {"/dev/null": CHARACTER_DEVICE}, ONLY_POSIX),
    # The devices of Windows, with or without an extension, in any case.
    *(Row("report_windows_devices", "a device of Windows", nothing, [name], KEY_FILE, refused(2), {}, ONLY_WINDOWS)
      for name in ("NUL", "nul.iso", "CON", "Com1.ISO", "LPT9", "aux.txt")),
    # Z: is wine's drive of the Unix root, so the run folder is Z:'s
    # current directory: the name is created there.
    Row("report_drive_relative", "relative to the current directory of Z:", nothing, ["z:new.iso"], KEY_FILE,
        refused(2), {"new.iso": b""}, ONLY_WINDOWS),
    # No such drive, its rest relative or not; the drives of wine are C: and Z:.
    *(Row("report_missing_drive", "a drive that does not exist", nothing, [name], KEY_FILE, refused(2, 68), {},
          ONLY_WINDOWS)
      for name in ("q:x.iso", "Q:\\x.iso", "q:")),
]


def length_test_refuses_2_gib(program, texts):
    """An image of 2,147,483,648 bytes lies past the last ImagePosition: the
    length test refuses it at stage 3 (error number 0) and the image stays
    as it was (sparse: no block written)."""
    with Folder() as folder:
        image = folder.file("big.iso")
        os.truncate(image, 2**31)
        before = os.stat(image)
        expect_equal(run(program, ["big.iso"], folder, b"2"), texts.refused(2), "console bytes")
        after = os.stat(image)
        expect_equal((after.st_size, after.st_blocks, after.st_mtime_ns),
                     (before.st_size, before.st_blocks, before.st_mtime_ns), "the image's size, blocks and time")
        expect_equal(folder.names(), ["big.iso"], "files after the run")


def output_failures_ignored(program, texts):
    """A full device or a closed pipe behind standard output: the run goes
    on to the end and patches the image."""
    with Folder() as folder:
        folder.file("cd.iso", IMAGE)
        with open("/dev/full", "wb") as full:
            run(program, ["cd.iso"], folder, b"2", stdout=full)
        expect_equal(folder.read("cd.iso"), PATCHED, "image bytes after /dev/full")

        folder.file("cd.iso", IMAGE)
        read_end, write_end = os.pipe()
        os.close(read_end)  # every write meets a closed pipe (SIGPIPE, EPIPE)
        try:
            run(program, ["cd.iso"], folder, b"3", stdout=write_end)
        finally:
            os.close(write_end)
        expect_equal(folder.read("cd.iso"), patched_image(IMAGE, 3), "image bytes after a closed pipe")


def closed_standard_descriptors(program, texts):
    """Standard input, output or error closed when the program starts (as
    under cron or after `exec >&-`): no console byte reaches the image."""
    for closed in (0, 1, 2):
        with Folder() as folder:
            folder.file("cd.iso", IMAGE)
            keys = folder.file("keys", b"2")
            with open(keys, "rb") as key_input:
                result = subprocess.run(
                    program.command(["cd.iso"]), cwd=folder.path, stdin=key_input, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, start_new_session=True, timeout=TIMEOUT,
                    preexec_fn=lambda: os.close(closed))
            expect_equal(result.returncode, 0, f"exit status with descriptor {closed} closed")
            if closed == 0:  # no key at all: the run ends after the menu, the image untouched
                expect_equal(result.stdout, texts.at_menu(), "console bytes without input")
                expect_equal(folder.read("cd.iso"), IMAGE, "image bytes without input")
            else:
                if closed == 2:
                    expect_equal(result.stdout, texts.patched(), "console bytes without standard error")
                expect_equal(folder.read("cd.iso"), PATCHED, f"image bytes with descriptor {closed} closed")
            expect_equal(folder.names(), ["cd.iso", "keys"], "files after the run")


@contextlib.contextmanager
def waiting_at_menu(program, folder, texts, preexec_fn=None):
    """The program on the image cd.iso with standard input a pipe and
    standard output the file out.txt, handed over once the menu is in the
    file; afterwards its end, its exit status and standard error."""
    with open(os.path.join(folder.path, "out.txt"), "wb") as out:
        process = subprocess.Popen(
            program.command(["cd.iso"]), cwd=folder.path, stdin=subprocess.PIPE, stdout=out,
            stderr=subprocess.PIPE, start_new_session=True, preexec_fn=preexec_fn)
    try:
        deadline = time.monotonic() + TIMEOUT
        while folder.read("out.txt") != texts.at_menu():
            if time.monotonic() > deadline or process.poll() is not None:
                raise AssertionError(f"no menu: {folder.read('out.txt')!r}")
            time.sleep(0.01)
        yield process
        process.wait(TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdin.close()
        error = process.stderr.read()
        process.stderr.close()
    expect_equal(process.returncode, 0, "exit status")
    expect_equal(error, b"", "standard error")


@only_on(POSIX)
def break_with_redirected_input(program, texts):
    """A break signal while the menu waits for the next byte of a pipe: the
    break mark is the file's last text, without a line end, and no key is
    awaited."""
    for signal_number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
        with Folder() as folder:
            with waiting_at_menu(program, folder, texts) as process:
                process.send_signal(signal_number)
            expect_equal(folder.read("out.txt"), texts.at_menu() + texts.BREAK,
                         f"console bytes after {signal_number!r}")
            expect_equal(folder.names(), ["out.txt"], "the image is never opened")


@only_on(POSIX)
def file_size_limit_is_a_full_disk(program, texts):
    """Below a file-size limit (ulimit -f) the write of the default entry at
    stage 7 meets EFBIG: the report with 61, not death by SIGXFSZ. At
    40960 bytes nothing of the 12 bytes at 49185 is stored; at 49190 the
    first 6 are, and they stay."""
    for limit, stored in ((40960, 0), (49190, 6)):
        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # as a shell leaves it
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        with Folder() as folder:
            folder.file("cd.iso", IMAGE)
            expected = (texts.at_menu() + b"\r\n" + texts.scan_progress
                        + texts.report(7, 2, scan=47252, catalog=49181, entry=49185, error=61))
            expect_equal(run(program, ["cd.iso"], folder, b"2", preexec_fn=limited), expected,
                         f"console bytes under a limit of {limit} bytes")
            after = bytearray(IMAGE)
            after[49184:49184 + stored] = PATCHED[49184:49184 + stored]
            expect_equal(folder.read("cd.iso"), bytes(after), f"image bytes under a limit of {limit} bytes")


@only_on(POSIX)
def signals_ignored_at_start_stay_ignored(program, texts):
    """Started with a break signal ignored (nohup, a shell's background
    job): that signal changes nothing, and the run patches the image."""
    for signal_number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
        with Folder() as folder:
            folder.file("cd.iso", IMAGE)
            ignored = lambda: signal.signal(signal_number, signal.SIG_IGN)
            with waiting_at_menu(program, folder, texts, preexec_fn=ignored) as process:
                process.send_signal(signal_number)
                process.stdin.write(b"2")
                process.stdin.flush()
            expect_equal(folder.read("out.txt"), texts.patched(), f"console bytes, {signal_number!r} ignored")
            expect_equal(folder.read("cd.iso"), PATCHED, f"image bytes, {signal_number!r} ignored")


CASES = table_cases(ROWS) + [
    length_test_refuses_2_gib,
    output_failures_ignored,
    closed_standard_descriptors,
    break_with_redirected_input,
    file_size_limit_is_a_full_disk,
    signals_ignored_at_start_stay_ignored,
]

if __name__ == "__main__":
    sys.exit(main(CASES))
