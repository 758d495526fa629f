#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of image_fuzzer into fuzz/corpus/.

Each seed is the fuzzer's input: the menu key byte, the fault byte (0xFF:
none), the fault's call count, then the image from position 38000 on. The
images hold the directory records of BOOTCAT.BIN and OSBOOT.IMG in sector 19
and the boot catalog in sector 20.
"""
import os
import struct

SECTOR = 2048
INPUT_AT = 38000  # the image position of the first image byte of an input


def record(identifier: bytes, extent: int) -> bytes:
    length = 33 + len(identifier)
    length += length % 2
    r = bytearray(length)
    r[0] = length
    r[2:6] = struct.pack("<I", extent)
    r[6:10] = struct.pack(">I", extent)
    r[32] = len(identifier)
    r[33:33 + len(identifier)] = identifier
    return bytes(r)


def validation_entry() -> bytes:
    e = bytearray(32)
    e[0] = 1
    e[28:32] = b"\xAA\x55\x55\xAA"
    return bytes(e)


def image(names=(b"BOOTCAT.BIN;1", b"OSBOOT.IMG;1"), catalog_extent=20, catalog=validation_entry(),
          catalog_sector=20, tail=32) -> bytearray:
    """Positions INPUT_AT and up of a prepared image."""
    length = catalog_sector * SECTOR + len(catalog) + tail
    img = bytearray(length)
    at = 19 * SECTOR
    for name, extent in zip(names, (catalog_extent, 21)):
        r = record(name, extent)
        img[at:at + len(r)] = r
        at += len(r)
    img[catalog_sector * SECTOR:catalog_sector * SECTOR + len(catalog)] = catalog
    return img[INPUT_AT - 1:]


def seed(key: int, body: bytes, fault: int = 0xFF, skip: int = 0) -> bytes:
    return bytes([key - 1, fault, skip]) + bytes(body)


def main() -> None:
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(here, exist_ok=True)
    seeds = {
        "good_minimal": seed(2, image()),
        "good_lower_case_entry_at_the_end": seed(4, image(names=(b"bootcat.bin;1", b"osboot.img;1"), tail=0)),
        "entry_in_the_sector_behind_the_catalog": seed(1, image(catalog=bytes(SECTOR) + validation_entry())),
        "catalog_sector_behind_the_end": seed(3, image(catalog_extent=0x0FFFFF)),
        "short_write_in_the_template": seed(2, image(), fault=5, skip=40),
    }
    for name, data in seeds.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
