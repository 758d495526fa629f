#!/usr/bin/env python3
"""telvaro.exe at a Windows console, under wine on a pseudo-terminal that
the test creates: wine turns the terminal into a console, its keys into
console input records and the console's screen into terminal output. The
menu key, an F-key and Ctrl-C ignored, the screen clear through the
console API, the success text; and with standard output redirected to a
file, the clear on the console while the file receives only the run's
bytes."""

import fcntl
import os
import re
import select
import struct
import sys
import termios
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "pty"))
from telvaro_texts import Folder, expect_equal, main, patched_image, typical_image  # noqa: E402

TIMEOUT = 30  # seconds for any one thing to happen; wine starts slowly
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
HOME = b"\x1b[H"  # how wine shows a cleared screen: the rows blanked, the cursor home


class Session:
    """The program on a pty that is its controlling terminal."""

    def __init__(self, program, args, cwd, stdout_path=None):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        mode = termios.tcgetattr(slave)
        mode[1] &= ~termios.ONLCR  # output bytes unchanged
        termios.tcsetattr(slave, termios.TCSANOW, mode)
        self.output = b""
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                os.chdir(cwd)
                os.dup2(slave, 0)
                out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC) if stdout_path else slave
                os.dup2(out, 1)
                os.dup2(slave, 2)
                os.environ["WINEDEBUG"] = "-all"
                command = program.command(args)
                os.execv(command[0], command)
            finally:
                os._exit(127)
        os.close(slave)

    def read_until(self, predicate, what):
        deadline = time.monotonic() + TIMEOUT
        while not predicate(self.output):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {what} within {TIMEOUT} s: {self.output[-400:]!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:  # the terminal hung up: the program ended
                    data = b""
                if not data:
                    raise AssertionError(f"the program ended before the {what}: {self.output[-400:]!r}")
                self.output += data

    def wait_for_key_mode(self):
        """Wine sets the terminal's mode (no echo) only once its console
        starts reading the terminal, a moment after the menu shows; keys
        typed before that are echoed by the terminal itself."""
        deadline = time.monotonic() + TIMEOUT
        while termios.tcgetattr(self.master)[3] & termios.ECHO:
            if time.monotonic() > deadline:
                raise AssertionError("the terminal still echoes")
            time.sleep(0.02)

    def type(self, keys):
        os.write(self.master, keys)

    def wait(self):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                try:  # what is left on the terminal
                    while select.select([self.master], [], [], 0.2)[0]:
                        data = os.read(self.master, 4096)
                        if not data:
                            break
                        self.output += data
                except OSError:
                    pass
                os.close(self.master)
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.05)
        os.kill(self.pid, 9)
        raise AssertionError(f"the program did not end: {self.output[-400:]!r}")


def shown_text(output):
    """The text wine drew, its control sequences left out, each line without
    the blanks at its end (wine draws a trailing blank as a cursor move)."""
    return b"\r\n".join(line.rstrip(b" ") for line in CONTROL.sub(b"", output).split(b"\r\n"))


def after_the_clear(output, banner):
    """The output after the screen clear that comes before the banner."""
    start = output.find(banner[:20])
    home = output.rfind(HOME, 0, start)
    if start < 0 or home < 0:
        raise AssertionError(f"no screen clear before the banner: {output[:400]!r}")
    return output[home + len(HOME):]


def menu_key_and_success(program, texts):
    """F1 and cursor up are no menu keys; 2 is; the run patches the image
    and shows the success text."""
    with Folder() as folder:
        before = typical_image()
        folder.file("cd.iso", before)
        session = Session(program, ["cd.iso"], folder.path)
        menu = texts.banner() + texts.menu
        session.read_until(lambda out: b"Hard Disk <650MB" in out, "menu")
        session.wait_for_key_mode()
        session.type(b"\x1bOP")  # F1
        session.type(b"\x1b[A")  # cursor up
        time.sleep(1)
        expect_equal(folder.read("cd.iso"), before, "image bytes while the menu waits")
        session.type(b"2")
        session.read_until(lambda out: b"for details." in out, "success text")
        expect_equal(session.wait(), 0, "exit status")
        expected = menu + b"\r\n" + texts.progress + texts.success()
        expect_equal(shown_text(after_the_clear(session.output, texts.banner())), shown_text(expected), "shown text")
        expect_equal(folder.read("cd.iso"), patched_image(before, 2), "image bytes")


def clear_with_output_redirected(program, texts):
    """Standard output to a file, keys from the console: the console is
    cleared through the console API, the file holds the run's bytes and no
    trace of the clear."""
    with Folder() as folder:
        before = typical_image()
        folder.file("cd.iso", before)
        out_path = os.path.join(folder.path, "out.txt")
        session = Session(program, ["cd.iso"], folder.path, stdout_path=out_path)
        menu = texts.banner() + texts.menu
        deadline = time.monotonic() + TIMEOUT
        while folder.read("out.txt") != menu:
            if time.monotonic() > deadline:
                raise AssertionError(f"no menu in the file: {folder.read('out.txt')!r}")
            time.sleep(0.05)
        session.read_until(lambda out: HOME in out, "screen clear on the console")
        session.wait_for_key_mode()
        session.type(b"\x1b[11~4")  # F1 (VT220), then 4
        expect_equal(session.wait(), 0, "exit status")
        expect_equal(folder.read("out.txt"), menu + b"\r\n" + texts.progress + texts.success(), "file bytes")
        expect_equal(folder.read("cd.iso"), patched_image(before, 4), "image bytes")
        expect_equal(shown_text(session.output).strip(b"\r\n"), b"", "text shown on the console")


def break_key_at_the_menu(program, texts):
    """The break key at the menu: "*Break*", the prompt, and the run ends
    after one more key, the image never opened. A terminal has no
    Ctrl-Break; wine keeps the terminal's own Ctrl-C signal and hands it
    over as CTRL_C_EVENT, which the program takes as the break key (on
    Windows the console in key mode gives Ctrl-C as the key 3 instead)."""
    with Folder() as folder:
        session = Session(program, ["cd.iso"], folder.path)
        session.read_until(lambda out: b"Hard Disk <650MB" in out, "menu")
        session.wait_for_key_mode()
        session.type(b"\x03")
        session.read_until(lambda out: b"Hit any key to return to system" in out, "key prompt")
        time.sleep(0.5)
        session.type(b"x")
        expect_equal(session.wait(), 0, "exit status")
        shown = shown_text(after_the_clear(session.output, texts.banner()))
        expect_equal(shown.split(b"*Break*")[-1],
                     b"\r\nHit any key to return to system\r\n", "text after *Break*")
        expect_equal(folder.names(), [], "the image is never opened")


CASES = {f.__name__: f for f in [
    menu_key_and_success,
    clear_with_output_redirected,
    break_key_at_the_menu,
]}

if __name__ == "__main__":
    sys.exit(main(CASES))
