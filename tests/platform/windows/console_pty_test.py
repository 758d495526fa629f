#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""telvaro.exe at a Windows console, under wine on a pseudo-terminal that
the test creates: wine turns the terminal into a console, its keys into
console input records and the console's screen into terminal output. The
menu key, an F-key and Ctrl-C ignored, the screen clear through the
console API, the success text; and with standard output redirected to a
file, the clear on the console while the file receives only the run's
bytes.

Started by wine itself, telvaro.exe is the only process of that console
(GetConsoleProcessList lists it alone), as in the window that Explorer
opens for an image dropped onto it: each run at the console then ends
with the prompt to close the window and waits for a key. Started by
wine's cmd.exe, which shares the console as cmd.exe and PowerShell do on
Windows, the run ends as before, without a wait."""

import os
import re
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "pty"))
from pty_session import PtySession  # noqa: E402
from telvaro_harness import WINDOWS, Folder, expect_equal, main, patched_image, typical_image  # noqa: E402

TIMEOUT = 30  # seconds for any one thing to happen; wine starts slowly
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
HOME = b"\x1b[H"  # how wine shows a cleared screen: the rows blanked, the cursor home


class FromCmd:
    """telvaro.exe started by wine's cmd.exe /c, by its Windows name on
    wine's drive Z: (the root of this system); TELVARO_EXE names the .exe."""

    def command(self, args):
        return ["wine", "cmd", "/c", "Z:" + os.environ["TELVARO_EXE"].replace("/", "\\")] + list(args)


def console(program, args, folder, stdout_path=None):
    """The program on a pty that wine makes its console; wine's console may
    still draw a moment after the program's end."""
    return PtySession(program, args, folder.path, stdout_path=stdout_path, environment={"WINEDEBUG": "-all"},
                      timeout=TIMEOUT, quiet=0.2)


def shown_text(output):
    """The text wine drew, its control sequences left out, each line without
    the blanks at its end (wine draws a trailing blank as a cursor move)."""
    return b"\r\n".join(line.rstrip(b" ") for line in CONTROL.sub(b"", output).split(b"\r\n"))


def read_until_shown(session, text, what):
    """Reads until the console shows text (its line ends and trailing blanks
    as shown_text leaves them)."""
    wanted = shown_text(text).strip(b"\r\n")
    session.read_until_true(lambda output: wanted in shown_text(output), what)


def after_the_clear(output, banner):
    """The output after the screen clear that comes before the banner."""
    start = output.find(banner[:20])
    home = output.rfind(HOME, 0, start)
    if start < 0 or home < 0:
        raise AssertionError(f"no screen clear before the banner: {output[:400]!r}")
    return output[home + len(HOME):]


def close_after_a_key(session, texts):
    """On a console of its own: the prompt to close the window after the
    run's last text, and the program still there until a key comes."""
    read_until_shown(session, texts.CLOSE_PROMPT, "the prompt to close the window")
    time.sleep(1)
    expect_equal(session.running(), True, "running after the prompt to close the window")
    session.send_until_exit(b"x")  # a key that comes before the program discards the typed keys is dropped


def menu_key_and_success(program, texts, from_cmd=False):
    """F1 and cursor up are no menu keys; 2 is; the run patches the image
    and shows the success text, on a console of its own the prompt to
    close the window and the wait for a key."""
    with Folder() as folder:
        before = typical_image()
        folder.file("cd.iso", before)
        with console(FromCmd() if from_cmd else program, ["cd.iso"], folder) as session:
            read_until_shown(session, texts.menu, "the menu")
            session.wait_for_no_echo()  # keys typed before wine's console reads the terminal are echoed
            session.send(b"\x1bOP")  # F1
            session.send(b"\x1b[A")  # cursor up
            time.sleep(1)
            expect_equal(folder.read("cd.iso"), before, "image bytes while the menu waits")
            session.send(b"2")
            read_until_shown(session, texts.success(), "the success text")
            if from_cmd:
                session.wait_exit()
                expected = texts.patched()
            else:
                close_after_a_key(session, texts)
                expected = texts.patched() + texts.CLOSE_PROMPT + b"\r\n"
            expect_equal(shown_text(after_the_clear(session.output, texts.banner())), shown_text(expected),
                         "shown text")
        expect_equal(folder.read("cd.iso"), patched_image(before, 2), "image bytes")


def success_from_cmd(program, texts):
    """As menu_key_and_success, telvaro.exe started by cmd.exe: the console
    shows the same text, and the run ends without a wait."""
    menu_key_and_success(program, texts, from_cmd=True)


def clear_with_output_redirected(program, texts):
    """Standard output to a file, keys from the console: the console is
    cleared through the console API, the file holds the run's bytes and no
    trace of the clear."""
    with Folder() as folder:
        before = typical_image()
        folder.file("cd.iso", before)
        with console(program, ["cd.iso"], folder, stdout_path=os.path.join(folder.path, "out.txt")) as session:
            session.wait_until(lambda: folder.read("out.txt") == texts.at_menu(), "the menu in the file")
            session.read_until_seen(HOME)  # the screen clear on the console
            session.wait_for_no_echo()
            session.send(b"\x1b[11~4")  # F1 (VT220), then 4
            session.wait_exit()
            expect_equal(shown_text(session.output).strip(b"\r\n"), b"", "text shown on the console")
        expect_equal(folder.read("out.txt"), texts.patched(), "file bytes")
        expect_equal(folder.read("cd.iso"), patched_image(before, 4), "image bytes")


def break_key_at_the_menu(program, texts):
    """The break key at the menu: the break, the prompt and one more key,
    which ends the run on this console of its own too, with no prompt to
    close the window; the image is never opened. A terminal has no Ctrl-Break; wine
    keeps the terminal's own Ctrl-C signal and hands it over as
    CTRL_C_EVENT, which the program takes as the break key (on Windows the
    console in key mode gives Ctrl-C as the key 3 instead)."""
    with Folder() as folder:
        with console(program, ["cd.iso"], folder) as session:
            read_until_shown(session, texts.menu, "the menu")
            session.wait_for_no_echo()
            session.send(b"\x03")
            read_until_shown(session, texts.KEY_PROMPT, "the key prompt")
            time.sleep(0.5)
            session.send_until_exit(b"x")
            shown = shown_text(after_the_clear(session.output, texts.banner()))
            after = b"\r\n" + texts.KEY_PROMPT + b"\r\n"
            expect_equal(shown.split(texts.BREAK)[-1], shown_text(after), "text after the break")
        expect_equal(folder.names(), [], "the image is never opened")


CASES = [
    menu_key_and_success,
    success_from_cmd,
    clear_with_output_redirected,
    break_key_at_the_menu,
]

if __name__ == "__main__":
    sys.exit(main(CASES, systems={WINDOWS}))
