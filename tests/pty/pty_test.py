#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Interactive tests of the telvaro binary on a pseudo-terminal that the
test creates: keys without echo, the break key and break signals, the
prompt after a break, the waits using no CPU, the screen clear and the
terminal width, suspend and resume, and the terminal's settings restored
exactly on every end."""

import os
import re
import signal
import sys
import termios
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import PtySession, new_pty  # noqa: E402
from telvaro_harness import POSIX, Folder, expect_equal, main, patched_image, typical_image  # noqa: E402

CLEAR = re.compile(rb"(\x1b\[[0-9;?]*[A-Za-z])+")


def session(program, args, folder, **options):
    return PtySession(program, args, folder.path, **options)


def split_clear(output, texts):
    """The screen clear that precedes the banner: escape sequences only,
    one of them erasing the display."""
    at = output.find(texts.banner())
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
        with session(program, ["small.iso"], folder) as s:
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
            clear, rest = split_clear(s.output, texts)
            expected = texts.refused(2)
            expect_equal(rest, expected, "the terminal's bytes after the clear")
            s.expect_settings_restored()


def break_key_prompts_and_waits_for_a_key(program, texts):
    """Ctrl-\\ at the menu: the break, the prompt for a key and the wait for
    one key; the image is never opened."""
    with Folder() as folder:
        with session(program, ["cd.iso"], folder) as s:
            at_menu(s, texts)
            s.send(b"\x1c")
            s.read_until(texts.menu + texts.break_prompt)
            s.settle()  # past the pause: keys typed now are not discarded
            if not s.running():
                raise AssertionError("the program did not wait for a key")
            s.send_once_settled(b"k")
            _, rest = split_clear(s.output, texts)
            expected = texts.at_menu() + texts.break_prompt + b"\r\n"
            expect_equal(rest, expected, "the terminal's bytes after the clear")
            expect_equal(os.listdir(folder.path), [], "files: the image is never opened")
            s.expect_settings_restored()


def interrupt_signal_is_a_break(program, texts):
    """SIGINT sent by another process at the menu is a break, with the prompt."""
    with Folder() as folder:
        with session(program, ["cd.iso"], folder) as s:
            at_menu(s, texts)
            os.kill(s.pid, signal.SIGINT)
            s.read_until(texts.menu + texts.break_prompt)
            s.settle()
            s.send_once_settled(b"\r")
            expect_equal(s.output[-2:], b"\r\n", "the line end after the key")
            s.expect_settings_restored()


def terminate_and_hang_up_end_without_prompt(program, texts):
    for signal_number in (signal.SIGTERM, signal.SIGHUP):
        with Folder() as folder:
            with session(program, ["cd.iso"], folder) as s:
                at_menu(s, texts)
                os.kill(s.pid, signal_number)
                s.wait_exit()
                _, rest = split_clear(s.output, texts)
                expect_equal(rest, texts.at_menu() + texts.BREAK, f"the terminal's bytes, {signal_number!r}")
                s.expect_settings_restored()


def terminate_ends_the_wait_for_a_key(program, texts):
    """SIGTERM while the prompt after a break waits for a key ends the run."""
    with Folder() as folder:
        with session(program, ["cd.iso"], folder) as s:
            at_menu(s, texts)
            s.send(b"\x1c")
            s.read_until(texts.break_prompt)
            s.settle()
            os.kill(s.pid, signal.SIGTERM)
            s.wait_exit()
            _, rest = split_clear(s.output, texts)
            expected = texts.at_menu() + texts.break_prompt + b"\r\n"
            expect_equal(rest, expected, "the terminal's bytes after the clear")
            s.expect_settings_restored()


def waits_use_no_cpu(program, texts):
    """The menu's wait and the prompt's wait sleep until a key or a signal:
    a second of waiting costs (next to) no CPU time. Not a timing test: a
    busy wait would cost about a second's worth of ticks."""
    with Folder() as folder:
        with session(program, ["cd.iso"], folder) as s:
            ticks_per_second = os.sysconf("SC_CLK_TCK")
            for where in ("menu", "prompt"):
                if where == "menu":
                    at_menu(s, texts)
                else:
                    s.send(b"\x1c")
                    s.read_until(texts.KEY_PROMPT)
                    s.settle()
                _, start = s.stat()
                time.sleep(1.0)
                state, end = s.stat()
                if end - start > max(3, ticks_per_second // 20):
                    raise AssertionError(f"the wait at the {where} used {end - start} ticks of CPU in a second")
                expect_equal(state, "S", f"the process state at the {where}")
            s.send(b"k")
            s.wait_exit()


def settings_restored_on_every_end(program, texts):
    """Success, usage, the length test, redirected input at its end."""
    with Folder() as folder:
        before = typical_image()
        image = folder.file("cd.iso", before)
        folder.file("small.iso", bytes(100))
        ends = [
            (["cd.iso"], b"1", texts.patched()),
            ([], None, texts.help()),
            (["small.iso"], b"3", texts.refused(3)),
        ]
        for args, key, expected in ends:
            with session(program, args, folder) as s:
                if key is not None:
                    at_menu(s, texts)
                    s.send(key)
                s.wait_exit()
                _, rest = split_clear(s.output, texts)
                expect_equal(rest, expected, f"the terminal's bytes for {args}")
                s.expect_settings_restored()
        with open(image, "rb") as f:
            expect_equal(f.read(), patched_image(before, 1), "the image after the complete run")


def clear_reaches_the_terminal_not_redirected_output(program, texts):
    """Standard output to a file, the pty the controlling terminal: the clear
    goes to the terminal only, the file holds the text only."""
    with Folder() as folder:
        out = os.path.join(folder.path, "out.txt")
        with session(program, [], folder, stdout_path=out) as s:
            s.wait_exit()
            clear = s.output
            if not CLEAR.fullmatch(clear) or not re.search(rb"\x1b\[[0-9]*J", clear):
                raise AssertionError(f"the terminal received no screen clear alone: {clear!r}")
            expect_equal(folder.read("out.txt"), texts.help(), "the redirected output")
            s.expect_settings_restored()
        with session(program, [], folder) as s:
            s.wait_exit()
            expect_equal(s.output, clear + texts.help(), "the terminal's bytes")


def width_comes_from_the_terminal(program, texts):
    """W is the terminal's width, also for redirected output, and 80 when the
    terminal tells none: at W = 12 the report's error code label fills the
    line and the stage code starts a new one."""
    code, data = b"\r\n" + texts.ERROR_CODE, texts.DATA  # the label is 12 columns wide
    wrapped, whole = code + b"\r\n 3 \r\n", code + b" 3 \r\n" + data
    for columns, expected in ((12, wrapped), (0, whole), (80, whole)):
        with Folder() as folder:
            folder.file("small.iso", bytes(100))
            out = os.path.join(folder.path, "out.txt")
            with session(program, ["small.iso"], folder, columns=columns, stdout_path=out) as s:
                s.settle()
                s.send(b"2")
                s.wait_exit()
                text = folder.read("out.txt")
                if expected not in text:
                    raise AssertionError(f"at {columns} columns, {expected!r} is not in {text!r}")


def suspend_and_resume_set_the_mode_again(program, texts):
    """Ctrl-Z stops the program; a shell puts its own settings back; on
    resume the program reads keys without echo again."""
    with Folder() as folder:
        folder.file("small.iso", bytes(100))
        with session(program, ["small.iso"], folder, job_control=True) as s:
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
            _, rest = split_clear(s.output, texts)
            expected = texts.refused(2)
            expect_equal(rest, expected, "the terminal's bytes")
            s.expect_settings_restored()


def break_after_resume_while_patching_prompts_in_key_mode(program, texts):
    """Ctrl-Z while the image is being scanned (not at a key wait), the
    shell's settings put back, then fg with a break pending: the prompt
    reads one key without echo, as at any other break."""
    with Folder() as folder:
        image = folder.file("big.iso")
        os.truncate(image, 2**31 - 1)  # sparse, no names: the scan of stage 4 takes a while
        with session(program, ["big.iso"], folder, job_control=True) as s:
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
            s.read_until(texts.menu + b"\r\n" + texts.break_prompt)
            s.settle()
            mode = s.settings()
            if mode[3] & (termios.ICANON | termios.ECHO):
                raise AssertionError(f"the prompt reads keys one by one without echo: local flags {mode[3]:#o}")
            s.send_once_settled(b"k")
            _, rest = split_clear(s.output, texts)
            expected = texts.at_menu() + b"\r\n" + texts.break_prompt + b"\r\n"
            expect_equal(rest, expected, "the terminal's bytes after the clear")
            s.expect_settings_restored()


def closed_standard_descriptors(program, texts):
    """A standard descriptor closed at the start with the terminal present:
    no console byte reaches the image (nor the terminal's /dev/tty)."""
    before = typical_image()
    for closed in (0, 1, 2):
        with Folder() as folder:
            image = folder.file("cd.iso", before)
            with session(program, ["cd.iso"], folder, closed=closed) as s:
                if closed == 0:  # no key can come: the run ends after the menu
                    s.wait_exit()
                    _, rest = split_clear(s.output, texts)
                    expect_equal(rest, texts.at_menu(), "the terminal's bytes without input")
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
                    _, rest = split_clear(s.output, texts)
                    expect_equal(rest, texts.patched(), "the terminal's bytes")
                else:
                    if CLEAR.fullmatch(s.output) is None:
                        raise AssertionError(f"only the clear reaches the terminal: {s.output[:200]!r}")
                with open(image, "rb") as f:
                    if f.read() != patched_image(before, 2):
                        raise AssertionError(f"descriptor {closed} closed: the image is not exactly patched")
                expect_equal(folder.names(), ["cd.iso"], "files after the run")
                s.expect_settings_restored()


def input_terminal_hang_up_ends_the_run(program, texts):
    """Standard input a terminal that is not the controlling one, and it
    hangs up at the menu: no SIGHUP comes, and the run ends all the same
    instead of waking again and again."""
    with Folder() as folder:
        keys_master, keys_slave = new_pty()
        out = os.path.join(folder.path, "out.txt")
        try:
            with session(program, ["cd.iso"], folder, stdout_path=out, stdin_fd=keys_slave) as s:
                os.close(keys_slave)
                keys_slave = None
                s.wait_until(lambda: folder.read("out.txt") == texts.at_menu(), "the menu")
                s.settle()
                os.close(keys_master)
                keys_master = None
                s.wait_exit()
                expect_equal(folder.read("out.txt"), texts.at_menu() + texts.BREAK, "the redirected output")
                expect_equal(sorted(os.listdir(folder.path)), ["out.txt"], "files: the image is never opened")
        finally:
            for fd in (keys_master, keys_slave):
                if fd is not None:
                    os.close(fd)


CASES = [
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
]

if __name__ == "__main__":
    sys.exit(main(CASES, systems={POSIX}))
