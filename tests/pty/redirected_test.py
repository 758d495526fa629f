#!/usr/bin/env python3
"""Black-box tests of the telvaro binary with standard input and output
redirected and no terminal at all (a new session without a controlling
terminal): the console bytes, the image bytes and the exit status."""

import hashlib
import os
import resource
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telvaro_texts import Folder, expect_equal, main, patched_image, typical_image  # noqa: E402

TIMEOUT = 20


def run(program, args, folder, keys=b"", stdout=subprocess.PIPE, preexec_fn=None):
    result = subprocess.run(
        program.command(args),
        cwd=folder.path,
        input=keys,
        stdout=stdout,
        stderr=subprocess.PIPE,
        start_new_session=True,  # no controlling terminal: nothing can reach a display
        timeout=TIMEOUT,
        preexec_fn=preexec_fn,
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


def help_and_version(program, texts):
    """--help prints the usage text, --version the banner alone; neither
    shows the menu nor creates a file. "/?" is help too where the system's
    programs take it (Windows); elsewhere it is a name, whose "?" the name
    check refuses (64)."""
    with Folder() as folder:
        helps = [(["--help"], texts.banner() + texts.usage), (["--version"], texts.banner())]
        if program.slash_help:
            helps.append((["/?"], texts.banner() + texts.usage))
        for args, expected in helps:
            expect_equal(run(program, args, folder, b"2"), expected, f"console bytes for {args}")
            expect_equal(folder.names(), [], f"files after {args}")
        if not program.slash_help:
            expected = texts.banner() + texts.menu + b"\r\n" + texts.report(3, 2, error=64)
            expect_equal(run(program, ["/?"], folder, b"2"), expected, "console bytes for /?")


def length_test_refuses_100_bytes(program, texts):
    with Folder() as folder:
        small = bytes(range(100))
        folder.file("small.iso", small)
        expected = texts.banner() + texts.menu + b"\r\n" + texts.length_test_report(2)
        expect_equal(run(program, ["small.iso"], folder, b"2"), expected, "console bytes")
        expect_equal(folder.read("small.iso"), small, "image bytes")


def length_test_refuses_2_gib(program, texts):
    """An image of 2,147,483,648 bytes lies past the last ImagePosition: the
    length test refuses it at stage 3 (error number 0) and the image stays
    as it was (sparse: no block written)."""
    with Folder() as folder:
        image = folder.file("big.iso")
        os.truncate(image, 2**31)
        before = os.stat(image)
        expected = texts.banner() + texts.menu + b"\r\n" + texts.length_test_report(2)
        expect_equal(run(program, ["big.iso"], folder, b"2"), expected, "console bytes")
        after = os.stat(image)
        expect_equal((after.st_size, after.st_blocks, after.st_mtime_ns),
                     (before.st_size, before.st_blocks, before.st_mtime_ns), "the image's size, blocks and time")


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


def snapshot(root):
    """Every folder, link and file under root with what it holds (a file's
    bytes by their SHA-256, so that a difference prints short)."""
    found = {}
    for base, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(base, name)
            key = os.path.relpath(path, root)
            if os.path.islink(path):
                found[key] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[key] = ("folder",)
            else:
                with open(path, "rb") as f:
                    found[key] = ("file", hashlib.sha256(f.read()).hexdigest())
    return found


def binary_tree_of_case_variants(folder, image):
    """A/ and a/ at every level, nine deep; the image at a/a/.../cd.iso only."""
    level = [folder.path]
    for _ in range(9):
        level = [os.path.join(parent, name) for parent in level for name in ("A", "a")]
        for path in level:
            os.mkdir(path)
    with open(os.path.join(level[-1], "cd.iso"), "wb") as f:
        f.write(image)


def case_lookup(program, texts):
    """The name as typed when it exists; otherwise the one entry whose whole
    path matches without regard to case (a to z only), or a new file in the
    one folder that matches; several matches, or a search that cannot
    tell: 76, and nothing is patched or created. Each row: the set-up, the
    name typed, what the run ends in, and the files it patches or
    creates."""
    image = typical_image()
    patched = patched_image(image, 2)
    success = texts.banner() + texts.menu + b"\r\n" + texts.progress + texts.success()
    path_not_found = texts.banner() + texts.menu + b"\r\n" + texts.report(3, 2, error=76)
    too_short = texts.banner() + texts.menu + b"\r\n" + texts.length_test_report(2)

    def files(*names):
        return lambda folder: [folder.file(name, image) for name in names]

    def folders_and_files(folders, names):
        def make(folder):
            for name in folders:
                os.mkdir(os.path.join(folder.path, name))
            files(*names)(folder)
        return make

    def linked_folder(folder):
        os.mkdir(os.path.join(folder.path, "images"))
        folder.file("images/cd.iso", image)
        os.symlink("images", os.path.join(folder.path, "Link"))

    rows = [
        ("typed spelling wins", files("cd.iso", "CD.ISO"), "cd.iso", success, {"cd.iso": patched}),
        ("one variant", files("Cd.Iso"), "CD.iso", success, {"Cd.Iso": patched}),
        ("two variants of the file", files("CD.ISO", "cD.iso"), "Cd.iso", path_not_found, {}),
        ("two variants of the folder", folders_and_files(["Images", "images"], ["Images/cd.iso", "images/cd.iso"]),
         "IMAGES/cd.iso", path_not_found, {}),
        ("the file behind one variant of the folder", folders_and_files(["Images", "images"], ["images/cd.iso"]),
         "IMAGES/cd.iso", success, {"images/cd.iso": patched}),
        ("a new file with two folders to go to", folders_and_files(["Images", "images"], []),
         "IMAGES/new.iso", path_not_found, {}),
        ("a new file in the one folder", folders_and_files(["Images"], []),
         "IMAGES/new.iso", too_short, {"Images/new.iso": b""}),
        ("a folder reached through a link", linked_folder, "LINK/CD.ISO", success, {"images/cd.iso": patched}),
        ("A and a at every level, nine deep", lambda folder: binary_tree_of_case_variants(folder, image),
         "A/" * 9 + "cd.iso", success, {"a/" * 9 + "cd.iso": patched}),
        # Letters outside a to z keep their case: \xc3\x89 (E acute, upper
        # case, in UTF-8) does not match \xc3\xa9 (e acute), so the name is new.
        ("only a to z fold", files("\xe9t\xe9.iso"), "\xc9T\xc9.ISO", too_short, {"\xc9T\xc9.ISO": b""}),
    ]
    for what, make, typed, console, changed in rows:
        with Folder() as folder:
            make(folder)
            before = snapshot(folder.path)
            expect_equal(run(program, [typed], folder, b"2"), console, f"console bytes: {what}")
            after = dict(before)
            for name, data in changed.items():
                after[name] = ("file", hashlib.sha256(data).hexdigest())
            expect_equal(snapshot(folder.path), after, f"files after the run: {what}")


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


def file_size_limit_is_a_full_disk(program, texts):
    """Below a file-size limit (ulimit -f) the write of the default entry at
    stage 7 meets EFBIG: the report with 61, not death by SIGXFSZ. At
    40960 bytes nothing of the 12 bytes at 49185 is stored; at 49190 the
    first 6 are, and they stay."""
    before = typical_image()
    for limit, stored in ((40960, 0), (49190, 6)):
        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # as a shell leaves it
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        with Folder() as folder:
            folder.file("cd.iso", before)
            expected = (texts.banner() + texts.menu + b"\r\n" + texts.progress[:texts.progress.index(b"Patched")]
                        + texts.report(7, 2, scan=47252, catalog=49181, entry=49185, error=61))
            expect_equal(run(program, ["cd.iso"], folder, b"2", preexec_fn=limited), expected,
                         f"console bytes under a limit of {limit} bytes")
            after = bytearray(before)
            after[49184:49184 + stored] = patched_image(before, 2)[49184:49184 + stored]
            expect_equal(folder.read("cd.iso"), bytes(after), f"image bytes under a limit of {limit} bytes")


def signals_ignored_at_start_stay_ignored(program, texts):
    """Started with a break signal ignored (nohup, a shell's background
    job): that signal changes nothing, and the run patches the image."""
    before = typical_image()
    for signal_number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
        with Folder() as folder:
            folder.file("cd.iso", before)
            out_path = os.path.join(folder.path, "out.txt")
            with open(out_path, "wb") as out:
                process = subprocess.Popen(
                    program.command(["cd.iso"]), cwd=folder.path, stdin=subprocess.PIPE, stdout=out,
                    stderr=subprocess.PIPE, start_new_session=True,
                    preexec_fn=lambda: signal.signal(signal_number, signal.SIG_IGN))
            try:
                menu = texts.banner() + texts.menu
                deadline = time.monotonic() + TIMEOUT
                while folder.read("out.txt") != menu:
                    if time.monotonic() > deadline or process.poll() is not None:
                        raise AssertionError(f"no menu: {folder.read('out.txt')!r}")
                    time.sleep(0.01)
                process.send_signal(signal_number)
                process.stdin.write(b"2")
                process.stdin.close()
                process.wait(TIMEOUT)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            expect_equal(process.returncode, 0, f"exit status, {signal_number!r} ignored")
            expect_equal(process.stderr.read(), b"", "standard error")
            process.stderr.close()
            expected = menu + b"\r\n" + texts.progress + texts.success()
            expect_equal(folder.read("out.txt"), expected, f"console bytes, {signal_number!r} ignored")
            expect_equal(folder.read("cd.iso"), patched_image(before, 2), f"image bytes, {signal_number!r} ignored")


CASES = {f.__name__: f for f in [
    usage_without_argument,
    usage_with_blanks_only,
    help_and_version,
    length_test_refuses_100_bytes,
    length_test_refuses_2_gib,
    key_from_digit_with_line_end,
    other_bytes_before_the_key,
    missing_file_created_empty,
    case_lookup,
    input_ends_before_a_key,
    complete_run,
    output_failures_ignored,
    closed_standard_descriptors,
    break_with_redirected_input,
    file_size_limit_is_a_full_disk,
    signals_ignored_at_start_stay_ignored,
]}

if __name__ == "__main__":
    sys.exit(main(CASES))
