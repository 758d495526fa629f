#!/usr/bin/env python3
"""Black-box tests of the telvaro binary with standard input and output
redirected and no terminal at all (a new session without a controlling
terminal): the console bytes, the image bytes and the exit status."""

import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telvaro_texts import Folder, expect_equal, main, patched_image, typical_image  # noqa: E402

TIMEOUT = 20


def run(program, args, folder, keys=b"", stdout=subprocess.PIPE):
    result = subprocess.run(
        program.command(args),
        cwd=folder.path,
        input=keys,
        stdout=stdout,
        stderr=subprocess.PIPE,
        start_new_session=True,  # no controlling terminal: nothing can reach a display
        timeout=TIMEOUT,
    )
    expect_equal(result.returncode, 0, "exit status")
    expect_equal(result.stderr, b"", "standard error")
    return result.stdout


def usage_without_argument(program, texts):
    with Folder() as folder:
        expect_equal(run(program, [], folder, b"2"), texts.banner() + texts.usage, "console bytes")
        expect_equal(folder.names(), [], "files created")


def usage_with_blanks_only(program, texts):
    with Folder() as folder:
        for args in (["   "], ["", " "]):
            expect_equal(run(program, args, folder, b"2"), texts.banner() + texts.usage, f"console bytes for {args}")
        expect_equal(folder.names(), [], "files created")


def length_test_refuses_100_bytes(program, texts):
    with Folder() as folder:
        small = bytes(range(100))
        folder.file("small.iso", small)
        expected = texts.banner() + texts.menu + b"\r\n" + texts.length_test_report(2)
        expect_equal(run(program, ["small.iso"], folder, b"2"), expected, "console bytes")
        expect_equal(folder.read("small.iso"), small, "image bytes")


def key_from_digit_with_line_end(program, texts):
    with Folder() as folder:
        folder.file("small.iso", bytes(100))
        expected = texts.banner() + texts.menu + b"\r\n" + texts.length_test_report(3)
        expect_equal(run(program, ["  small.iso"], folder, b"3\r\n"), expected, "console bytes")


def other_bytes_before_the_key(program, texts):
    with Folder() as folder:
        folder.file("small.iso", bytes(100))
        expected = texts.banner() + texts.menu + b"\r\n" + texts.length_test_report(4)
        expect_equal(run(program, ["small.iso"], folder, b"x0\r\n59\x03\x1b\x004"), expected, "console bytes")


def missing_file_created_empty(program, texts):
    with Folder() as folder:
        expected = texts.banner() + texts.menu + b"\r\n" + texts.length_test_report(2)
        expect_equal(run(program, ["new.iso"], folder, b"2"), expected, "console bytes")
        expect_equal(folder.names(), ["new.iso"], "files after the run")
        expect_equal(folder.read("new.iso"), b"", "the created file")


def input_ends_before_a_key(program, texts):
    with Folder() as folder:
        for keys in (b"", b"x9\r\n"):
            expected = texts.banner() + texts.menu
            expect_equal(run(program, ["new.iso"], folder, keys), expected, f"console bytes for {keys!r}")
            expect_equal(folder.names(), [], "files after the run: the image is never opened")


def complete_run(program, texts):
    with Folder() as folder:
        before = typical_image()
        folder.file("cd.iso", before)
        expected = texts.banner() + texts.menu + b"\r\n" + texts.progress + texts.success()
        expect_equal(run(program, ["cd.iso"], folder, b"4"), expected, "console bytes")
        expect_equal(folder.read("cd.iso"), patched_image(before, 4), "image bytes")


def output_failures_ignored(program, texts):
    """A full device or a closed pipe behind standard output: the run goes
    on to the end and patches the image."""
    with Folder() as folder:
        before = typical_image()
        folder.file("cd.iso", before)
        with open("/dev/full", "wb") as full:
            run(program, ["cd.iso"], folder, b"2", stdout=full)
        expect_equal(folder.read("cd.iso"), patched_image(before, 2), "image bytes after /dev/full")

        folder.file("cd.iso", before)
        read_end, write_end = os.pipe()
        os.close(read_end)  # every write meets a closed pipe (SIGPIPE, EPIPE)
        try:
            run(program, ["cd.iso"], folder, b"3", stdout=write_end)
        finally:
            os.close(write_end)
        expect_equal(folder.read("cd.iso"), patched_image(before, 3), "image bytes after a closed pipe")


def closed_standard_descriptors(program, texts):
    """Standard input, output or error closed when the program starts (as
    under cron or after `exec >&-`): no console byte reaches the image."""
    before = typical_image()
    for closed in (0, 1, 2):
        with Folder() as folder:
            folder.file("cd.iso", before)
            keys = folder.file("keys", b"2")
            with open(keys, "rb") as key_input:
                result = subprocess.run(
                    program.command(["cd.iso"]), cwd=folder.path, stdin=key_input, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, start_new_session=True, timeout=TIMEOUT,
                    preexec_fn=lambda: os.close(closed))
            expect_equal(result.returncode, 0, f"exit status with descriptor {closed} closed")
            if closed == 0:  # no key at all: the run ends after the menu, the image untouched
                expect_equal(result.stdout, texts.banner() + texts.menu, "console bytes without input")
                expect_equal(folder.read("cd.iso"), before, "image bytes without input")
            else:
                if closed == 2:
                    expect_equal(result.stdout, texts.banner() + texts.menu + b"\r\n" + texts.progress
                                 + texts.success(), "console bytes without standard error")
                expect_equal(folder.read("cd.iso"), patched_image(before, 2),
                             f"image bytes with descriptor {closed} closed")
            expect_equal(folder.names(), ["cd.iso", "keys"], "files after the run")


def break_with_redirected_input(program, texts):
    """A break signal while the menu waits for the next byte of a pipe:
    "*Break*" is the file's last text, without a line end, no key is awaited."""
    for signal_number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
        with Folder() as folder:
            out_path = os.path.join(folder.path, "out.txt")
            with open(out_path, "wb") as out:
                process = subprocess.Popen(
                    program.command(["cd.iso"]), cwd=folder.path, stdin=subprocess.PIPE, stdout=out,
                    stderr=subprocess.PIPE, start_new_session=True)
            menu = texts.banner() + texts.menu
            deadline = time.monotonic() + TIMEOUT
            while folder.read("out.txt") != menu:
                if time.monotonic() > deadline or process.poll() is not None:
                    process.kill()
                    raise AssertionError(f"no menu: {folder.read('out.txt')!r}")
                time.sleep(0.01)
            process.send_signal(signal_number)
            try:
                process.wait(TIMEOUT)
            finally:
                if process.poll() is None:
                    process.kill()
                process.stdin.close()
            expect_equal(process.returncode, 0, f"exit status after {signal_number!r}")
            expect_equal(process.stderr.read(), b"", "standard error")
            process.stderr.close()
            expect_equal(folder.read("out.txt"), menu + b"*Break*", f"console bytes after {signal_number!r}")
            expect_equal(folder.names(), ["out.txt"], "the image is never opened")


CASES = {f.__name__: f for f in [
    usage_without_argument,
    usage_with_blanks_only,
    length_test_refuses_100_bytes,
    key_from_digit_with_line_end,
    other_bytes_before_the_key,
    missing_file_created_empty,
    input_ends_before_a_key,
    complete_run,
    output_failures_ignored,
    closed_standard_descriptors,
    break_with_redirected_input,
]}

if __name__ == "__main__":
    sys.exit(main(CASES))
