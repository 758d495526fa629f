#!/usr/bin/env python3
"""Interactive tests of the telvaro binary on a pseudo-terminal that the
test creates: keys without echo, the break key and break signals, the
prompt after a break, the waits using no CPU, the screen clear and the
terminal width, suspend and resume, and the terminal's settings restored
exactly on every end."""

import errno
import fcntl
import os
import platform
import re
import select
import signal
import struct
import sys
import termios
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telvaro_texts import Folder, expect_equal, main, patched_image, typical_image  # noqa: E402

TIMEOUT = 15  # seconds for any one thing to happen
CLEAR = re.compile(rb"(\x1b\[[0-9;?]*[A-Za-z])+")


def new_pty(columns=80, rows=25):
    """A pty pair whose slave passes output bytes unchanged (no NL to CR NL),
    so that the console bytes can be compared exactly."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    mode = termios.tcgetattr(slave)
    mode[1] &= ~termios.ONLCR
    termios.tcsetattr(slave, termios.TCSANOW, mode)
    return master, slave


class Session:
    """telvaro on a pty that is its controlling terminal. The test keeps the
    slave open to read the terminal's settings and its input queue.
    stdout_path: standard output redirected to that file instead.
    stdin_fd: standard input from that descriptor instead.
    job_control: run as a shell runs a foreground job (its own process
    group, with a parent in the session), so that Ctrl-Z stops it.
    closed: a standard descriptor (0, 1 or 2) closed when the program starts."""

    def __init__(self, program, args, cwd, columns=80, stdout_path=None, stdin_fd=None, job_control=False,
                 closed=None):
        self.closed = closed
        self.master, self.slave = new_pty(columns)
        self.before = termios.tcgetattr(self.slave)
        self.output = b""
        pid_read, pid_write = os.pipe()
        self.leader = os.fork()
        if self.leader == 0:
            try:
                os.close(pid_read)
                self._child(program, args, cwd, stdout_path, stdin_fd, job_control, pid_write)
            finally:
                os._exit(127)
        os.close(pid_write)
        with os.fdopen(pid_read, "rb") as pids:
            self.pid = int(pids.read() or b"0")
        if self.pid <= 0:
            raise AssertionError("the program did not start")
        self.status = None

    def _child(self, program, args, cwd, stdout_path, stdin_fd, job_control, pid_write):
        os.setsid()
        fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
        if job_control:
            job = os.fork()
            if job != 0:
                os.write(pid_write, str(job).encode())
                os.close(pid_write)
                _, status = os.waitpid(job, 0)
                os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
            os.setpgid(0, 0)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            os.tcsetpgrp(self.slave, os.getpgrp())
        else:
            os.write(pid_write, str(os.getpid()).encode())
        os.close(pid_write)
        # The defaults a shell gives a program (Python ignores some of them).
        for s in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGTTOU, signal.SIGINT, signal.SIGQUIT):
            signal.signal(s, signal.SIG_DFL)
        os.dup2(stdin_fd if stdin_fd is not None else self.slave, 0)
        if stdout_path is not None:
            out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(out, 1)
        else:
            os.dup2(self.slave, 1)
        os.dup2(self.slave, 2)
        os.closerange(3, 1024)
        if self.closed is not None:
            os.close(self.closed)
        os.chdir(cwd)
        command = program.command(args)
        os.execvp(command[0], command)

    # --- the terminal side -------------------------------------------------

    def _read_available(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError as e:
            if e.errno == errno.EIO:
                return False
            raise
        self.output += data
        return bool(data)

    def read_until(self, expected):
        """Reads until the output (from its start) ends with expected."""
        deadline = time.monotonic() + TIMEOUT
        while not self.output.endswith(expected):
            if time.monotonic() > deadline:
                raise AssertionError(f"waited for {expected!r}; the terminal shows {self.output!r}")
            self._read_available(0.05)

    def drain(self):
        """What the terminal received that has not been read yet."""
        before = len(self.output)
        while self._read_available(0.05):
            pass
        return self.output[before:]

    def send(self, keys):
        os.write(self.master, keys)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def waiting_input(self):
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]

    # --- the process -------------------------------------------------------

    def stat(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[0], int(fields[11]) + int(fields[12])  # state, utime + stime in ticks

    def blocked(self):
        """True while the program sleeps until a key or a signal comes: in
        poll or ppoll without a timeout (the menu's wait, the prompt's
        wait), not in the short wait for the rest of an escape sequence nor
        in the pause before the prompt's wait."""
        try:
            state, _ = self.stat()
            with open(f"/proc/{self.pid}/syscall") as f:
                syscall = f.read().split()
            with open(f"/proc/{self.pid}/wchan") as f:
                wchan = f.read().strip()
        except OSError:
            return False
        if state != "S":
            return False
        if platform.machine() == "x86_64" and syscall and syscall[0].isdigit():
            if syscall[0] == "271":  # ppoll: no timeout
                return syscall[3] == "0x0"
            if syscall[0] == "7":  # poll: a negative timeout
                return int(syscall[3], 16) & 0x80000000 != 0
            return False
        if wchan not in ("", "0"):
            return "poll" in wchan
        return True  # nothing more to go by than the sleep

    def has_open(self, path):
        """True while the program holds the file open."""
        try:
            fds = os.listdir(f"/proc/{self.pid}/fd")
        except OSError:
            return False
        for fd in fds:
            try:
                if os.readlink(f"/proc/{self.pid}/fd/{fd}") == path:
                    return True
            except OSError:
                pass
        return False

    def wait_until(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"waited for {what}; the terminal shows {self.output!r}")
            time.sleep(0.01)

    def settle(self):
        """Waits until the program has taken every key sent and sleeps."""
        self.wait_until(lambda: self.waiting_input() == 0 and self.blocked(), "the program to sleep for a key")

    def running(self):
        if self.status is not None:
            return False
        pid, status = os.waitpid(self.leader, os.WNOHANG)
        if pid == 0:
            return True
        self.status = os.waitstatus_to_exitcode(status)
        return False

    def wait_exit(self):
        self.wait_until(lambda: not self.running(), "the program to end")
        self.drain()
        expect_equal(self.status, 0, "exit status")

    def expect_settings_restored(self):
        expect_equal(self.settings(), self.before, "terminal settings after the run")

    def close(self):
        if self.running():
            for pid in {self.pid, self.leader}:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            os.waitpid(self.leader, 0)
        os.close(self.master)
        os.close(self.slave)


def session(program, args, folder, **options):
    return Session(program, args, folder.path, **options)


def split_clear(output):
    """The screen clear that precedes the banner: escape sequences only,
    one of them erasing the display."""
    at = output.find(b"ISO Patch for EL TORITO")
    if at < 0:
        raise AssertionError(f"no banner: {output!r}")
    clear = output[:at]
    if not CLEAR.fullmatch(clear) or not re.search(rb"\x1b\[[0-9]*J", clear):
        raise AssertionError(f"no screen clear before the banner: {clear!r}")
    return clear, output[at:]


def at_menu(s, texts):
    s.read_until(texts.menu)
    s.settle()


# --- Cases -----------------------------------------------------------------


def menu_ignores_keys_without_echo(program, texts):
    """0, 5, 9, a letter, Enter, Esc, Ctrl-C, F1 in two forms, ESC [ 1 1 ~ and
    cursor keys change nothing and show nothing; then 2 proceeds."""
    with Folder() as folder:
        folder.file("small.iso", bytes(100))
        s = session(program, ["small.iso"], folder)
        try:
            at_menu(s, texts)
            mode = s.settings()
            if mode[3] & (termios.ICANON | termios.ECHO) or not mode[3] & termios.ISIG:
                raise AssertionError(f"keys are read one by one without echo: local flags {mode[3]:#o}")
            expect_equal(mode[6][termios.VINTR], b"\0", "Ctrl-C is no signal at the menu")
            expect_equal(mode[6][termios.VQUIT], s.before[6][termios.VQUIT], "Ctrl-\\ stays the break key")
            expect_equal(mode[6][termios.VSUSP], s.before[6][termios.VSUSP], "Ctrl-Z still suspends")
            for key in [b"0", b"5", b"9", b"a", b"\r", b"\x1b", b"x", b"\x03", b"\x1bOP", b"\x1b[11~",
                        b"\x1b[A", b"\x1b[B", b"\x1b[D", b"\x1b[C", b"\x1b[1;5A", b"\x1b[24~", b"\x1b[6~", b"9"]:
                s.send(key)
                s.settle()
                expect_equal(s.drain(), b"", f"what the key {key!r} shows")
            s.send(b"2")
            s.read_until(texts.length_test_report(2))
            s.wait_exit()
            clear, rest = split_clear(s.output)
            expected = texts.banner() + texts.menu + b"\r\n" + texts.length_test_report(2)
            expect_equal(rest, expected, "the terminal's bytes after the clear")
            s.expect_settings_restored()
        finally:
            s.close()


def break_key_prompts_and_waits_for_a_key(program, texts):
    """Ctrl-\\ at the menu: "*Break*", "Hit any key to return to system",
    the wait for one key; the image is never opened."""
    with Folder() as folder:
        s = session(program, ["cd.iso"], folder)
        try:
            at_menu(s, texts)
            s.send(b"\x1c")
            s.read_until(texts.menu + b"*Break*\r\nHit any key to return to system")
            s.settle()  # past the pause: keys typed now are not discarded
            if not s.running():
                raise AssertionError("the program did not wait for a key")
            s.send(b"k")
            s.wait_exit()
            _, rest = split_clear(s.output)
            expected = texts.banner() + texts.menu + b"*Break*\r\nHit any key to return to system\r\n"
            expect_equal(rest, expected, "the terminal's bytes after the clear")
            expect_equal(os.listdir(folder.path), [], "files: the image is never opened")
            s.expect_settings_restored()
        finally:
            s.close()


def interrupt_signal_is_a_break(program, texts):
    """SIGINT sent by another process at the menu is a break, with the prompt."""
    with Folder() as folder:
        s = session(program, ["cd.iso"], folder)
        try:
            at_menu(s, texts)
            os.kill(s.pid, signal.SIGINT)
            s.read_until(texts.menu + b"*Break*\r\nHit any key to return to system")
            s.settle()
            s.send(b"\r")
            s.wait_exit()
            expect_equal(s.output[-2:], b"\r\n", "the line end after the key")
            s.expect_settings_restored()
        finally:
            s.close()


def terminate_and_hang_up_end_without_prompt(program, texts):
    for signal_number in (signal.SIGTERM, signal.SIGHUP):
        with Folder() as folder:
            s = session(program, ["cd.iso"], folder)
            try:
                at_menu(s, texts)
                os.kill(s.pid, signal_number)
                s.wait_exit()
                _, rest = split_clear(s.output)
                expect_equal(rest, texts.banner() + texts.menu + b"*Break*", f"the terminal's bytes, {signal_number!r}")
                s.expect_settings_restored()
            finally:
                s.close()


def terminate_ends_the_wait_for_a_key(program, texts):
    """SIGTERM while the prompt after a break waits for a key ends the run."""
    with Folder() as folder:
        s = session(program, ["cd.iso"], folder)
        try:
            at_menu(s, texts)
            s.send(b"\x1c")
            s.read_until(b"*Break*\r\nHit any key to return to system")
            s.settle()
            os.kill(s.pid, signal.SIGTERM)
            s.wait_exit()
            _, rest = split_clear(s.output)
            expected = texts.banner() + texts.menu + b"*Break*\r\nHit any key to return to system\r\n"
            expect_equal(rest, expected, "the terminal's bytes after the clear")
            s.expect_settings_restored()
        finally:
            s.close()


def waits_use_no_cpu(program, texts):
    """The menu's wait and the prompt's wait sleep until a key or a signal:
    a second of waiting costs (next to) no CPU time. Not a timing test: a
    busy wait would cost about a second's worth of ticks."""
    with Folder() as folder:
        s = session(program, ["cd.iso"], folder)
        try:
            ticks_per_second = os.sysconf("SC_CLK_TCK")
            for where in ("menu", "prompt"):
                if where == "menu":
                    at_menu(s, texts)
                else:
                    s.send(b"\x1c")
                    s.read_until(b"Hit any key to return to system")
                    s.settle()
                _, start = s.stat()
                time.sleep(1.0)
                state, end = s.stat()
                if end - start > max(3, ticks_per_second // 20):
                    raise AssertionError(f"the wait at the {where} used {end - start} ticks of CPU in a second")
                expect_equal(state, "S", f"the process state at the {where}")
            s.send(b"k")
            s.wait_exit()
        finally:
            s.close()


def settings_restored_on_every_end(program, texts):
    """Success, usage, the length test, redirected input at its end."""
    with Folder() as folder:
        before = typical_image()
        image = folder.file("cd.iso", before)
        folder.file("small.iso", bytes(100))
        ends = [
            (["cd.iso"], b"1", texts.menu + b"\r\n" + texts.progress + texts.success()),
            ([], None, texts.usage),
            (["small.iso"], b"3", texts.menu + b"\r\n" + texts.length_test_report(3)),
        ]
        for args, key, tail in ends:
            s = session(program, args, folder)
            try:
                if key is not None:
                    at_menu(s, texts)
                    s.send(key)
                s.wait_exit()
                _, rest = split_clear(s.output)
                expect_equal(rest, texts.banner() + tail, f"the terminal's bytes for {args}")
                s.expect_settings_restored()
            finally:
                s.close()
        with open(image, "rb") as f:
            expect_equal(f.read(), patched_image(before, 1), "the image after the complete run")


def clear_reaches_the_terminal_not_redirected_output(program, texts):
    """Standard output to a file, the pty the controlling terminal: the clear
    goes to the terminal only, the file holds the text only."""
    with Folder() as folder:
        out = os.path.join(folder.path, "out.txt")
        s = session(program, [], folder, stdout_path=out)
        try:
            s.wait_exit()
            clear = s.output
            if not CLEAR.fullmatch(clear) or not re.search(rb"\x1b\[[0-9]*J", clear):
                raise AssertionError(f"the terminal received no screen clear alone: {clear!r}")
            expect_equal(folder.read("out.txt"), texts.banner() + texts.usage, "the redirected output")
            s.expect_settings_restored()
        finally:
            s.close()
        s = session(program, [], folder)
        try:
            s.wait_exit()
            expect_equal(s.output, clear + texts.banner() + texts.usage, "the terminal's bytes")
        finally:
            s.close()


def width_comes_from_the_terminal(program, texts):
    """W is the terminal's width, also for redirected output, and 80 when the
    terminal tells none: at W = 12 "Error Code: " fills the line and the
    stage code starts a new one."""
    for columns, expected in ((12, b"\r\nError Code: \r\n 3 \r\n"), (0, b"\r\nError Code:  3 \r\nData: "),
                              (80, b"\r\nError Code:  3 \r\nData: ")):
        with Folder() as folder:
            folder.file("small.iso", bytes(100))
            out = os.path.join(folder.path, "out.txt")
            s = session(program, ["small.iso"], folder, columns=columns, stdout_path=out)
            try:
                s.settle()
                s.send(b"2")
                s.wait_exit()
                text = folder.read("out.txt")
                if expected not in text:
                    raise AssertionError(f"at {columns} columns, {expected!r} is not in {text!r}")
            finally:
                s.close()


def suspend_and_resume_set_the_mode_again(program, texts):
    """Ctrl-Z stops the program; a shell puts its own settings back; on
    resume the program reads keys without echo again."""
    with Folder() as folder:
        folder.file("small.iso", bytes(100))
        s = session(program, ["small.iso"], folder, job_control=True)
        try:
            at_menu(s, texts)
            s.send(b"\x1a")
            s.wait_until(lambda: s.stat()[0] == "T", "the program to stop")
            termios.tcsetattr(s.slave, termios.TCSANOW, s.before)  # as the shell does
            os.kill(s.pid, signal.SIGCONT)
            s.wait_until(lambda: not s.settings()[3] & termios.ICANON, "the key mode to be set again")
            s.settle()
            s.send(b"5")
            s.settle()
            expect_equal(s.drain(), b"", "what the key 5 shows after the resume")
            s.send(b"2")
            s.wait_exit()
            _, rest = split_clear(s.output)
            expected = texts.banner() + texts.menu + b"\r\n" + texts.length_test_report(2)
            expect_equal(rest, expected, "the terminal's bytes")
            s.expect_settings_restored()
        finally:
            s.close()


def break_after_resume_while_patching_prompts_in_key_mode(program, texts):
    """Ctrl-Z while the image is being scanned (not at a key wait), the
    shell's settings put back, then fg with a break pending: the prompt
    reads one key without echo, as at any other break."""
    with Folder() as folder:
        image = folder.file("big.iso")
        os.truncate(image, 2**31 - 1)  # sparse, no names: the scan of stage 4 takes a while
        s = session(program, ["big.iso"], folder, job_control=True)
        try:
            at_menu(s, texts)
            s.send(b"2")
            s.wait_until(lambda: s.has_open(image), "the image to be opened")
            s.send(b"\x1a")
            s.wait_until(lambda: s.stat()[0] == "T", "the program to stop")
            if not s.has_open(image):
                raise AssertionError(f"the run ended before it stopped: {s.drain()!r}")
            termios.tcsetattr(s.slave, termios.TCSANOW, s.before)  # as the shell does
            os.kill(s.pid, signal.SIGQUIT)  # pending until the resume
            os.kill(s.pid, signal.SIGCONT)
            s.read_until(texts.menu + b"\r\n*Break*\r\nHit any key to return to system")
            s.settle()
            mode = s.settings()
            if mode[3] & (termios.ICANON | termios.ECHO):
                raise AssertionError(f"the prompt reads keys one by one without echo: local flags {mode[3]:#o}")
            s.send(b"k")
            s.wait_exit()
            _, rest = split_clear(s.output)
            expected = texts.banner() + texts.menu + b"\r\n*Break*\r\nHit any key to return to system\r\n"
            expect_equal(rest, expected, "the terminal's bytes after the clear")
            s.expect_settings_restored()
        finally:
            s.close()


def closed_standard_descriptors(program, texts):
    """A standard descriptor closed at the start with the terminal present:
    no console byte reaches the image (nor the terminal's /dev/tty)."""
    before = typical_image()
    for closed in (0, 1, 2):
        with Folder() as folder:
            image = folder.file("cd.iso", before)
            s = session(program, ["cd.iso"], folder, closed=closed)
            try:
                if closed == 0:  # no key can come: the run ends after the menu
                    s.wait_exit()
                    _, rest = split_clear(s.output)
                    expect_equal(rest, texts.banner() + texts.menu, "the terminal's bytes without input")
                    expect_equal(folder.read("cd.iso"), before, "the image without input")
                    continue
                if closed == 1:  # the text goes nowhere; the terminal still gets the clear
                    s.wait_until(lambda: s.drain() is not None and re.search(rb"\x1b\[[0-9]*J", s.output), "the clear")
                else:
                    s.read_until(texts.menu)
                s.settle()
                s.send(b"2")
                s.wait_exit()
                if closed == 2:
                    _, rest = split_clear(s.output)
                    expect_equal(rest, texts.banner() + texts.menu + b"\r\n" + texts.progress + texts.success(),
                                 "the terminal's bytes")
                else:
                    if CLEAR.fullmatch(s.output) is None:
                        raise AssertionError(f"only the clear reaches the terminal: {s.output[:200]!r}")
                with open(image, "rb") as f:
                    if f.read() != patched_image(before, 2):
                        raise AssertionError(f"descriptor {closed} closed: the image is not exactly patched")
                expect_equal(folder.names(), ["cd.iso"], "files after the run")
                s.expect_settings_restored()
            finally:
                s.close()


def input_terminal_hang_up_ends_the_run(program, texts):
    """Standard input a terminal that is not the controlling one, and it
    hangs up at the menu: no SIGHUP comes, and the run ends all the same
    instead of waking again and again."""
    with Folder() as folder:
        keys_master, keys_slave = new_pty()
        out = os.path.join(folder.path, "out.txt")
        s = session(program, ["cd.iso"], folder, stdout_path=out, stdin_fd=keys_slave)
        os.close(keys_slave)
        try:
            s.wait_until(lambda: folder.read("out.txt") == texts.banner() + texts.menu, "the menu")
            s.settle()
            os.close(keys_master)
            s.wait_exit()
            expect_equal(folder.read("out.txt"), texts.banner() + texts.menu + b"*Break*", "the redirected output")
            expect_equal(sorted(os.listdir(folder.path)), ["out.txt"], "files: the image is never opened")
        finally:
            s.close()


CASES = {f.__name__: f for f in [
    menu_ignores_keys_without_echo,
    break_key_prompts_and_waits_for_a_key,
    interrupt_signal_is_a_break,
    terminate_and_hang_up_end_without_prompt,
    terminate_ends_the_wait_for_a_key,
    waits_use_no_cpu,
    settings_restored_on_every_end,
    clear_reaches_the_terminal_not_redirected_output,
    width_comes_from_the_terminal,
    suspend_and_resume_set_the_mode_again,
    break_after_resume_while_patching_prompts_in_key_mode,
    input_terminal_hang_up_ends_the_run,
    closed_standard_descriptors,
]}

if __name__ == "__main__":
    sys.exit(main(CASES))
