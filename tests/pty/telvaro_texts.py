"""Shared by the black-box tests of the telvaro binary: the command line of
the test scripts, the console texts built from their literal strings, and a
small prepared ISO 9660 image laid out as the typical run expects it."""

import argparse
import os
import shutil
import sys
import tempfile
import traceback

SECTOR = 2048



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

    def read(self, name):
        """The file's bytes; none while it does not exist yet."""
        try:
            with open(os.path.join(self.path, name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def names(self):
        return sorted(os.listdir(self.path))


def crlf(*lines):
    """Each line with its CR LF line end."""
    return b"".join(line.encode("latin-1") + b"\r\n" for line in lines)


class Texts:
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

    def success(self):
        return crlf(
            "ISO Patch Successful",
            "",
            "Thank you for using this program. If you found it useful, a small donation",
            f"would be appreciated. Contact {self.contact} for details.",
            "",
        )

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
            "Error Code: " + number(stage),
            "Data: " + data,
        )

    def length_test_report(self, media_type):
        """The report of an image refused by the length test (stage 3,
        error number 0) after the menu chose media_type."""
        return self.report(3, media_type)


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


def main(cases):
    """Runs one case by name: script BINARY CASE --given-name ... ; --list
    prints the case names for CTest. BINARY is the program, or for a
    cross build the script that runs it behind its emulator."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("binary", nargs="?")
    parser.add_argument("case", nargs="?")
    parser.add_argument("--given-name", default="Telvaro")
    parser.add_argument("--family-name", default="Maintainers")
    parser.add_argument("--contact", default="telvaro@example.org")
    parser.add_argument("--slash-help", action="store_true", help='the program takes "/?" for help (Windows)')
    options = parser.parse_args()
    if options.list:
        print(";".join(cases))
        return 0
    if options.case not in cases:
        print(f"unknown case {options.case!r}; cases: {', '.join(cases)}")
        return 2
    texts = Texts(options.given_name, options.family_name, options.contact)
    program = Program(options.binary, options.slash_help)
    try:
        cases[options.case](program, texts)
    except Exception:
        traceback.print_exc()
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


class Program:
    """The command that runs telvaro: the binary itself, or a script that
    runs it behind its emulator (then signals, terminal ioctls and /proc/PID
    show the emulator's process, not the program's own)."""

    def __init__(self, binary, slash_help=False):
        self.binary = binary
        self.slash_help = slash_help

    def command(self, args):
        return [self.binary] + list(args)


def expect_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}:\n  actual:   {actual!r}\n  expected: {expected!r}")
