#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""telvaro's console texts, as the black-box tests expect them: the one
place that spells them out. The Python tests import Texts; the shell
scripts of tests/e2e and tools/sample-run run this file:

    telvaro_texts.py [--given-name G] [--family-name F] [--contact C] NAME [FILE]

prints the text NAME (one of TEXT_NAMES) with the build's maintainer, or
with FILE compares FILE's bytes with it: exit status 0 when they are equal,
1 with the lines that differ. The maintainer options default to the
environment's TELVARO_MAINTAINER_GIVEN_NAME, _FAMILY_NAME and _CONTACT, and
without them to the build's defaults."""

import argparse
import os
import re
import sys


def crlf(*lines):
    """Each line with its CR LF line end."""
    return b"".join(line.encode("latin-1") + b"\r\n" for line in lines)


def project_version():
    """The version that project() in the top CMakeLists.txt states, which
    --version prints."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(path, encoding="utf-8") as f:
        return re.search(r"^project\(telvaro VERSION ([0-9.]+)", f.read(), re.M).group(1)


class Texts:
    """What the program prints, built with the maintainer of the build."""

    BREAK = b"*Break*"
    KEY_PROMPT = b"Hit any key to return to system"
    # The wait of a console that the program owns alone (Windows).
    CLOSE_PROMPT = b"Press any key to close this window."
    ERROR_CODE = b"Error Code: "
    DATA = b"Data: "

    def __init__(self, given, family, contact):
        self.given, self.family, self.contact = given, family, contact

    def banner(self):
        return crlf(
            "ISO Patch for EL TORITO Specification - Version 1.00",
            f"By {self.given} {self.family} ({self.contact})",
            "Please read README.TXT before proceeding",
            "",
        )

    usage = crlf(
        "Usage: TELVARO <filename.iso>",
        "ISO file must be prepared as per the instructions in README.TXT",
        "",
    )

    menu = crlf(
        "Please select the type of image file used:",
        "1)1.2MB Floppy",
        "2)1.44MB Floppy",
        "3)2.88MB Floppy",
        "4)Hard Disk <650MB ",
    )

    progress = crlf(
        "Found bootcat.bin",
        "Found osboot.img",
        "Found boot catalog",
        "Patched boot catalog",
        "Patched EL TORITO SPECIFICATION",
        "Patched Sector 17",
    )

    # The progress lines of the scans, before the first one of a write.
    scan_progress = progress[: progress.index(b"Patched")]

    def success(self):
        return crlf(
            "ISO Patch Successful",
            "",
            "Thank you for using this program. If you found it useful, a small donation",
            f"would be appreciated. Contact {self.contact} for details.",
            "",
        )

    # The break, and the prompt after it at a terminal.
    break_prompt = BREAK + b"\r\n" + KEY_PROMPT

    STAGE_LINES = {
        3: "**Error opening ISO File",
        4: "**Could not find BOOTCAT.BIN",
        5: "**Could not find OSBOOT.IMG",
        6: "**Could not find boot catalog",
        7: "**Error patching boot catalog",
        8: "**Error patching boot record",
        9: "**Error patching Sector 17",
        10: "**Error closing ISO File",
    }

    def report(self, stage, media_type, scan=0, catalog=0, entry=0, template=0, write_byte="", error=0):
        """The failure report of a stage with the Data line's values (the
        numbers below 10,000,000, so that each prints as its digits)."""
        # Each number: its sign position, the digits, one blank; the items
        # of the Data line are separated by one blank.
        number = lambda n: f" {n} "
        data = " ".join([number(media_type), number(scan), number(catalog), number(entry), number(template),
                         write_byte, number(error)])
        return crlf(
            self.STAGE_LINES[stage],
            "",
            "An error has occurred. This probably means you did not create the ISO",
            f"file correctly. If you are SURE it is correct, please E-Mail {self.given}",
            f"{self.family} at {self.contact}. Include in your message the following",
            "information as well as any relevant information about your hardware/software.",
            self.ERROR_CODE.decode() + number(stage),
            self.DATA.decode() + data,
        )

    def length_test_report(self, media_type):
        """The report of an image refused by the length test (stage 3,
        error number 0) after the menu chose media_type."""
        return self.report(3, media_type)

    # --- Whole runs with redirected output ------------------------------------

    def help(self):
        """No name, blanks only, or --help."""
        return self.banner() + self.usage

    def version(self):
        """--version: the banner and the project's version."""
        return self.banner() + crlf(f"telvaro {project_version()}")

    def at_menu(self):
        """Up to the menu: what a run shows that ends before a key."""
        return self.banner() + self.menu

    def patched(self):
        """A run that patches the image (the key is not echoed)."""
        return self.at_menu() + b"\r\n" + self.progress + self.success()

    def refused(self, media_type, error=0):
        """A run that the open or the length test ends (stage 3): error 0
        for an image found unusable, else the error number of the fault."""
        return self.at_menu() + b"\r\n" + self.report(3, media_type, error=error)


# The texts that the shell scripts ask for by name.
TEXT_NAMES = {
    "patched": Texts.patched,
    "help": Texts.help,
    "version": Texts.version,
    "at-menu": Texts.at_menu,
}


def add_maintainer_options(parser):
    """--given-name, --family-name and --contact: the maintainer the build
    names in the banner and the report."""
    for option, variable, default in (("--given-name", "GIVEN_NAME", "Telvaro"),
                                      ("--family-name", "FAMILY_NAME", "Maintainers"),
                                      ("--contact", "CONTACT", "telvaro@example.org")):
        parser.add_argument(option, default=os.environ.get("TELVARO_MAINTAINER_" + variable, default))


def texts_of(options):
    return Texts(options.given_name, options.family_name, options.contact)


def differences(actual, expected):
    """The lines where two console outputs differ, for a failure message."""
    actual_lines, expected_lines = actual.split(b"\n"), expected.split(b"\n")
    shown = []
    for number in range(max(len(actual_lines), len(expected_lines))):
        got = actual_lines[number] if number < len(actual_lines) else None
        want = expected_lines[number] if number < len(expected_lines) else None
        if got != want:
            shown.append(f"line {number + 1}:\n  actual:   {got!r}\n  expected: {want!r}")
    return "\n".join(shown[:10])


def command_line():
    parser = argparse.ArgumentParser(description="Prints one of telvaro's console texts, or compares a file with it.")
    add_maintainer_options(parser)
    parser.add_argument("name", choices=sorted(TEXT_NAMES))
    parser.add_argument("file", nargs="?", help="compare this file's bytes with the text")
    options = parser.parse_args()
    text = TEXT_NAMES[options.name](texts_of(options))
    if options.file is None:
        sys.stdout.buffer.write(text)
        return 0
    with open(options.file, "rb") as f:
        actual = f.read()
    if actual == text:
        return 0
    print(f"{options.file} is not the console output '{options.name}':\n{differences(actual, text)}")
    return 1


if __name__ == "__main__":
    sys.exit(command_line())
