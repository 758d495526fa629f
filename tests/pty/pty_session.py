# SPDX-License-Identifier: MIT
"""The program on a pseudo-terminal that the test creates and that is the
program's controlling terminal: the keys typed, the bytes the terminal
receives, the terminal's settings, the program's end. Used by the Linux
tests (pty_test.py) and by those of telvaro.exe under wine, which makes a
Windows console of the terminal."""

import errno
import fcntl
import os
import platform
import select
import signal
import struct
import termios
import time

from telvaro_harness import expect_equal


def new_pty(columns=80, rows=25):
    """A pty pair whose slave passes output bytes unchanged (no NL to CR NL),
    so that the console bytes can be compared exactly."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    mode = termios.tcgetattr(slave)
    mode[1] &= ~termios.ONLCR
    termios.tcsetattr(slave, termios.TCSANOW, mode)
    return master, slave


class PtySession:
    """The program started on a new pty, as a context manager that ends it
    (SIGKILL) if it still runs and closes the terminal. The test keeps the
    slave open to read the terminal's settings and its input queue.
    columns: the terminal's width (0: it tells none).
    stdout_path: standard output redirected to that file instead.
    stdin_fd: standard input from that descriptor instead.
    job_control: run as a shell runs a foreground job (its own process
    group, with a parent in the session), so that Ctrl-Z stops it.
    closed: a standard descriptor (0, 1 or 2) closed when the program starts.
    environment: variables set for the program.
    timeout: seconds for any one thing to happen.
    quiet: seconds without a byte after which the terminal has received
    all there is (an emulator's console may write after the program's end)."""

    def __init__(self, program, args, cwd, columns=80, stdout_path=None, stdin_fd=None, job_control=False,
                 closed=None, environment=None, timeout=15, quiet=0.05):
        self.timeout, self.quiet = timeout, quiet
        self.master, self.slave = new_pty(columns)
        self.before = termios.tcgetattr(self.slave)
        self.output = b""
        self.status = None
        self.pid = 0
        pid_read, pid_write = os.pipe()
        self.leader = os.fork()
        if self.leader == 0:
            try:
                os.close(pid_read)
                self._child(program.command(args), cwd, stdout_path, stdin_fd, job_control, closed,
                            environment or {}, pid_write)
            finally:
                os._exit(127)
        os.close(pid_write)
        with os.fdopen(pid_read, "rb") as pids:
            self.pid = int(pids.read() or b"0")
        if self.pid <= 0:
            self.close()
            raise AssertionError("the program did not start")

    def _child(self, command, cwd, stdout_path, stdin_fd, job_control, closed, environment, pid_write):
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
        if closed is not None:
            os.close(closed)
        os.chdir(cwd)
        os.environ.update(environment)
        os.execvp(command[0], command)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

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
        self.read_until_true(lambda output: output.endswith(expected), repr(expected))

    def read_until_seen(self, text):
        """Reads until text stands anywhere in the output."""
        self.read_until_true(lambda output: text in output, repr(text))

    def read_until_true(self, predicate, what):
        deadline = time.monotonic() + self.timeout
        while not predicate(self.output):
            if self._read_available(0.05):
                continue
            if not self.running() and not self._read_available(self.quiet):
                raise AssertionError(f"the program ended before {what}; the terminal shows {self.output!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"waited for {what}; the terminal shows {self.output!r}")

    def drain(self):
        """What the terminal received that has not been read yet."""
        before = len(self.output)
        while self._read_available(self.quiet):
            pass
        return self.output[before:]

    def send(self, keys):
        os.write(self.master, keys)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def wait_for_no_echo(self):
        """Waits until the program has switched the terminal's echo off."""
        self.wait_until(lambda: not self.settings()[3] & termios.ECHO, "the terminal to stop echoing")

    def waiting_input(self):
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]

    def expect_settings_restored(self):
        expect_equal(self.settings(), self.before, "terminal settings after the run")

    # --- the process (Linux's /proc) ---------------------------------------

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

    def settle(self):
        """Waits until the program has taken every key sent and sleeps."""
        self.wait_until(lambda: self.waiting_input() == 0 and self.blocked(), "the program to sleep for a key")

    # --- its end -------------------------------------------------------------

    def wait_until(self, condition, what):
        deadline = time.monotonic() + self.timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"waited for {what}; the terminal shows {self.output!r}")
            time.sleep(0.01)

    def running(self):
        if self.status is not None:
            return False
        pid, status = os.waitpid(self.leader, os.WNOHANG)
        if pid == 0:
            return True
        self.status = os.waitstatus_to_exitcode(status)
        return False

    def send_once_settled(self, keys):
        """Sends keys once the program sleeps in its wait for a key, past
        the prompt's pause (a key typed during the pause is discarded, as it
        must be: blocked() tells the pause from the wait, however long an
        emulator stretches it). Then as wait_exit()."""
        self.settle()
        self.send(keys)
        self.wait_exit()

    def send_until_exit(self, keys, every=1.0):
        """Sends keys, and again every `every` seconds while the program
        runs. Only for a program whose wait for a key /proc cannot tell
        from its pause (telvaro.exe under wine, whose waits are wine's): a
        key that comes during the pause is discarded, as it must be. Then
        as wait_exit()."""
        deadline = time.monotonic() + self.timeout
        while self.running() and time.monotonic() < deadline:
            self.send(keys)
            until = time.monotonic() + every
            while self.running() and time.monotonic() < until:
                time.sleep(0.01)
        self.wait_exit()

    def wait_exit(self):
        """Waits for the program's end, reads what the terminal received,
        and checks the exit status 0."""
        self.wait_until(lambda: not self.running(), "the program to end")
        self.drain()
        expect_equal(self.status, 0, "exit status")

    def close(self):
        if self.master is None:
            return
        if self.running():
            for pid in {self.pid, self.leader} - {0}:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            os.waitpid(self.leader, 0)
            self.status = -signal.SIGKILL
        os.close(self.master)
        os.close(self.slave)
        self.master = self.slave = None
