#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of parsers_fuzzer into fuzz/parsers_corpus/.

Each seed is the fuzzer's input: the byte that picks the reader (0 PE, 1
boot image, 2 ISO 9660, 3 FAT), then what that reader takes (see
parsers_fuzzer.cc): a PE file; the size's pick and a first sector; ISO
sectors; the FAT image's continuation (0 it ends, 1 zeros, 2 the input
repeated) and the image.
"""
import os
import struct

PE, BOOT, ISO, FAT = 0, 1, 2, 3
SECTOR = 2048


def pe_file(machine=0x8664, magic=0x20B, subsystem=10, signature_at=0x80, size=1024) -> bytes:
    f = bytearray(size)
    f[0:2] = b"MZ"
    f[60:64] = struct.pack("<I", signature_at)
    f[signature_at:signature_at + 4] = b"PE\0\0"
    struct.pack_into("<H", f, signature_at + 4, machine)
    struct.pack_into("<H", f, signature_at + 24, magic)
    struct.pack_into("<H", f, signature_at + 24 + 68, subsystem)
    return bytes(f)


def shim_file() -> bytes:
    """A PE32+ file with one section, .sbat naming shim, and behind it the
    UTF-16 names shim gives its helpers and its second stage."""
    optional = 240
    table = 64 + 24 + optional
    sbat = b"sbat,1,SBAT Version\nshim,4,UEFI shim\n"
    f = bytearray(table + 40)
    f[0:2] = b"MZ"
    f[60:64] = struct.pack("<I", 64)
    f[64:68] = b"PE\0\0"
    struct.pack_into("<HH", f, 68, 0x8664, 1)
    struct.pack_into("<H", f, 64 + 20, optional)
    struct.pack_into("<H", f, 64 + 24, 0x20B)
    struct.pack_into("<H", f, 64 + 24 + 68, 10)
    f[table:table + 5] = b".sbat"
    struct.pack_into("<II", f, table + 16, len(sbat), len(f))
    f += sbat + bytes(len(sbat) % 2)  # the strings at even offsets, as in a linked file
    for name in ("\\mmx64.efi", "\\\\grubx64.efi"):
        f += name.encode("utf-16-le") + b"\0\0"
    return bytes(f)


def first_sector(signature=True, types=(0, 0, 0, 0)) -> bytes:
    s = bytearray(512)
    for k, t in enumerate(types):
        s[446 + 16 * k + 4] = t
    if signature:
        s[510:512] = b"\x55\xAA"
    return bytes(s)


def table_sector(first_lba: int) -> bytes:
    """A boot sector with one active partition of type 01h that ends at
    C79/H1/S18, the table mformat writes into its floppies when first_lba
    is 0."""
    s = bytearray(first_sector())
    entry = 446
    s[entry] = 0x80
    s[entry + 4] = 0x01
    s[entry + 5:entry + 8] = bytes([1, 18, 79])
    s[entry + 8:entry + 12] = first_lba.to_bytes(4, "little")
    s[entry + 12:entry + 16] = (2880 - first_lba).to_bytes(4, "little")
    return bytes(s)


def bpb_sector(sectors_per_track, heads, total) -> bytes:
    """A FAT boot sector: a jump, a BPB of that geometry, 55 AA."""
    s = bytearray(first_sector())
    s[0:3] = b"\xEB\x3C\x90"
    struct.pack_into("<HBHBHHBHHH", s, 11, 512, 1, 1, 2, 224, total if total <= 0xFFFF else 0, 0xF0, 9,
                     sectors_per_track, heads)
    if total > 0xFFFF:
        struct.pack_into("<I", s, 32, total)
    return bytes(s)


def both32(value: int) -> bytes:
    return struct.pack("<I", value) + struct.pack(">I", value)


def record(identifier: bytes, extent: int, size: int, flags: int = 0, system_use: int = 0) -> bytes:
    length = 33 + len(identifier)
    length += length % 2
    length += system_use
    r = bytearray(length)
    r[0] = length
    r[2:10] = both32(extent)
    r[10:18] = both32(size)
    r[25] = flags
    r[28:30] = struct.pack("<H", 1)
    r[32] = len(identifier)
    r[33:33 + len(identifier)] = identifier
    return bytes(r)


def descriptor(kind: int, escapes: bytes = b"") -> bytes:
    s = bytearray(SECTOR)
    s[0] = kind
    s[1:7] = b"CD001\x01"
    s[88:88 + len(escapes)] = escapes
    if kind in (1, 2):
        s[156:156 + 34] = record(b"\0", 19, SECTOR, 2)
    return bytes(s)


def root_directory() -> bytes:
    d = bytearray(2 * SECTOR)
    at = 0
    for r in (record(b"\0", 19, 2 * SECTOR, 2, 102), record(b"\1", 19, 2 * SECTOR, 2, 102),
              record(b"BOOTCAT.BIN;1", 33, SECTOR, 0, 120), record(b"EFIBOOT.IMG;1", 34, 1474560, 0, 120),
              record(b"OSBOOT.IMG;1", 754, 1048576, 0, 120)):
        d[at:at + len(r)] = r
        at += len(r)
    r = record(b"ZZZ.TXT;1", 800, 7)
    d[SECTOR:SECTOR + len(r)] = r
    return bytes(d)


def validation_entry(platform: int = 0) -> bytes:
    e = bytearray(32)
    e[0] = 1
    e[1] = platform
    e[30:32] = b"\x55\xAA"
    total = sum(struct.unpack("<16H", bytes(e))) & 0xFFFF
    struct.pack_into("<H", e, 28, (0x10000 - total) & 0xFFFF)
    return bytes(e)


def boot_entry(indicator: int, media: int, count: int, rba: int) -> bytes:
    e = bytearray(32)
    e[0] = indicator
    e[1] = media
    struct.pack_into("<H", e, 6, count)
    struct.pack_into("<I", e, 8, rba)
    return bytes(e)


def section_header(indicator: int, platform: int, entries: int) -> bytes:
    return bytes([indicator, platform]) + struct.pack("<H", entries) + bytes(28)


def catalog(*entries: bytes) -> bytes:
    c = b"".join(entries)
    return c + bytes(SECTOR - len(c))


class FatImage:
    """A FAT volume's bytes; with `period`, every offset wraps around it, as
    the fuzzer's repeating reader reads the input."""

    def __init__(self, bps, spc, reserved, fats, root_entries, total, fat_sectors, fat32, period=None):
        self.bps, self.spc, self.reserved, self.fats = bps, spc, reserved, fats
        self.root_entries, self.fat_sectors, self.fat32, self.period = root_entries, fat_sectors, fat32, period
        self.data = bytearray(period or 0)
        root_sectors = (root_entries * 32 + bps - 1) // bps
        self.root_at = (reserved + fats * fat_sectors) * bps
        self.first_data = reserved + fats * fat_sectors + root_sectors
        clusters = (total - self.first_data) // spc
        self.kind = 12 if clusters < 4085 else 16 if clusters < 65525 else 32
        b = bytearray(512)
        b[0:3] = b"\xEB\x3C\x90"
        b[3:11] = b"SEEDFAT "
        struct.pack_into("<HBHBH", b, 11, bps, spc, reserved, fats, root_entries)
        if total < 65536:
            struct.pack_into("<H", b, 19, total)
        else:
            struct.pack_into("<I", b, 32, total)
        b[21] = 0xF8
        if fat32:
            struct.pack_into("<I", b, 36, fat_sectors)
            struct.pack_into("<I", b, 44, 2)
        else:
            struct.pack_into("<H", b, 22, fat_sectors)
        b[510:512] = b"\x55\xAA"
        self.write(0, bytes(b))
        self.set_fat(0, 0x0FFFFFF8)
        self.set_fat(1, 0x0FFFFFFF)
        self.root_used = 0

    def write(self, offset: int, data: bytes) -> None:
        for i, value in enumerate(data):
            at = offset + i
            if self.period:
                at %= self.period
            elif at >= len(self.data):
                self.data.extend(bytes(at + 1 - len(self.data)))
            self.data[at] = value

    def read(self, offset: int) -> int:
        at = offset % self.period if self.period else offset
        return self.data[at] if at < len(self.data) else 0

    def set_fat(self, cluster: int, value: int) -> None:
        for n in range(self.fats):
            base = (self.reserved + n * self.fat_sectors) * self.bps
            if self.kind == 12:
                at = base + cluster + cluster // 2
                pair = self.read(at) | self.read(at + 1) << 8
                pair = (pair & 0x000F) | (value & 0xFFF) << 4 if cluster & 1 else (pair & 0xF000) | (value & 0xFFF)
                self.write(at, struct.pack("<H", pair))
            elif self.kind == 16:
                self.write(base + cluster * 2, struct.pack("<H", value & 0xFFFF))
            else:
                self.write(base + cluster * 4, struct.pack("<I", value & 0x0FFFFFFF))

    def chain(self, clusters) -> None:
        for i, c in enumerate(clusters):
            self.set_fat(c, clusters[i + 1] if i + 1 < len(clusters) else 0x0FFFFFFF)

    def cluster_at(self, cluster: int) -> int:
        return (self.first_data + (cluster - 2) * self.spc) * self.bps


def short_name(base: str, ext: str = "") -> bytes:
    return base.encode().ljust(8) + ext.encode().ljust(3)


def short_entry(name: bytes, attributes: int, cluster: int, size: int) -> bytes:
    e = bytearray(32)
    e[0:11] = name
    e[11] = attributes
    struct.pack_into("<H", e, 20, cluster >> 16)
    struct.pack_into("<H", e, 26, cluster & 0xFFFF)
    struct.pack_into("<I", e, 28, size)
    return bytes(e)


def long_entries(name: str, short: bytes) -> bytes:
    checksum = 0
    for c in short:
        checksum = (((checksum & 1) << 7) + (checksum >> 1) + c) & 0xFF
    units = list(name.encode("utf-16-le"))
    units = [units[i] | units[i + 1] << 8 for i in range(0, len(units), 2)]
    count = (len(units) + 12) // 13
    padded = units + [0] + [0xFFFF] * (count * 13 - len(units) - 1) if len(units) % 13 else units
    places = (1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30)
    out = b""
    for order in range(count, 0, -1):
        e = bytearray(32)
        e[0] = order | (0x40 if order == count else 0)
        e[11] = 0x0F
        e[13] = checksum
        for i, at in enumerate(places):
            struct.pack_into("<H", e, at, padded[(order - 1) * 13 + i])
        out += bytes(e)
    return out


def entries(long_name: str, name: bytes, attributes: int, cluster: int, size: int) -> bytes:
    return (long_entries(long_name, name) if long_name else b"") + short_entry(name, attributes, cluster, size)


def boot_tree(img: FatImage, long_names: bool, efi=3, boot=4, app=(5, 7)) -> None:
    """/EFI/BOOT/BOOTX64.EFI (a PE32+ x86-64 application) and a file beside."""
    application = pe_file(signature_at=600, size=img.bps * img.spc * len(app))
    root = entries("ReadMe.txt" if long_names else "", short_name("README", "TXT"), 0x20, 0, 0)
    root += entries("Efi" if long_names else "", short_name("EFI"), 0x10, efi, 0)
    if img.fat32:
        img.chain([2])
        img.write(img.cluster_at(2), root)
    else:
        img.write(img.root_at, root)
    img.chain([efi])
    img.write(img.cluster_at(efi), short_entry(short_name("."), 0x10, efi, 0) + short_entry(short_name(".."), 0x10, 0, 0)
              + entries("Boot" if long_names else "", short_name("BOOT"), 0x10, boot, 0))
    img.chain([boot])
    img.write(img.cluster_at(boot), short_entry(short_name("."), 0x10, boot, 0)
              + short_entry(short_name(".."), 0x10, efi, 0)
              + entries("BootX64.efi" if long_names else "", short_name("BOOTX64", "EFI"), 0x20, app[0],
                        len(application)))
    img.chain(list(app))
    size = img.bps * img.spc
    for i, c in enumerate(app):
        img.write(img.cluster_at(c), application[i * size:(i + 1) * size])


def fat_seed(mode: int, img: FatImage) -> bytes:
    return bytes([FAT, mode]) + bytes(img.data)


def main() -> None:
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "parsers_corpus")
    os.makedirs(here, exist_ok=True)

    fat12 = FatImage(512, 1, 1, 1, 16, 64, 1, False)
    boot_tree(fat12, long_names=False)
    fat12_loop = FatImage(512, 1, 1, 1, 16, 64, 1, False)
    boot_tree(fat12_loop, long_names=True)
    fat12_loop.chain([4, 9])
    fat12_loop.set_fat(9, 4)
    # FAT16 by its clusters, of which the input holds the first few: zeros
    # behind it.
    fat16 = FatImage(512, 1, 1, 1, 16, 5000, 20, False)
    boot_tree(fat16, long_names=True)
    # FAT32 needs 65525 clusters and a FAT of 512 sectors: the image
    # repeats an 8 KiB input, whose pieces stand where the volume's parts
    # wrap to.
    fat32 = FatImage(512, 1, 2, 1, 0, 2 + 520 + 66000, 520, True, period=8192)
    boot_tree(fat32, long_names=True, efi=3, boot=4, app=(5, 6))

    seeds = {
        "pe_x64_application": bytes([PE]) + pe_file(),
        "pe_arm64_application": bytes([PE]) + pe_file(machine=0xAA64),
        "pe_pe32_image": bytes([PE]) + pe_file(magic=0x10B, machine=0x14C),
        "pe_mz_header_only": bytes([PE]) + b"MZ" + bytes(62),
        "pe_shim": bytes([PE]) + shim_file(),
        "boot_floppy144": bytes([BOOT, 1]) + first_sector(),
        "boot_hard_disk_two_partitions": bytes([BOOT, 255]) + first_sector(types=(0x0C, 0x83)),
        "boot_hard_disk_without_mbr": bytes([BOOT, 255]) + first_sector(signature=False, types=(0x0C,)),
        "boot_table_from_sector_0_cut_short": bytes([BOOT, 255]) + table_sector(0),
        "boot_bpb_floppy144": bytes([BOOT, 1]) + bpb_sector(18, 2, 2880),
        "boot_bpb_floppy144_cut_short": bytes([BOOT, 255]) + bpb_sector(18, 2, 2880),
        "boot_bpb_floppy720k": bytes([BOOT, 1]) + bpb_sector(9, 2, 1440),
        "boot_bpb_superfloppy": bytes([BOOT, 255]) + bpb_sector(32, 64, 65536),
        "iso_descriptor_set": bytes([ISO]) + descriptor(1) + descriptor(2, b"%/E") + descriptor(255),
        "iso_root_directory": bytes([ISO]) + root_directory(),
        "iso_catalog_efi_section": bytes([ISO]) + catalog(
            validation_entry(), bytes(32), section_header(0x91, 0xEF, 1), boot_entry(0x88, 0, 2880, 34)),
        "iso_catalog_two_sections_extension": bytes([ISO]) + catalog(
            validation_entry(), boot_entry(0x88, 2, 1, 754), section_header(0x90, 0x00, 1),
            boot_entry(0x88, 0x24, 4, 800), bytes([0x44]) + bytes(31), section_header(0x91, 0xEF, 1),
            boot_entry(0x88, 0, 2880, 34)),
        "fat12_boot_file": fat_seed(0, fat12),
        "fat12_folder_loop": fat_seed(1, fat12_loop),
        "fat16_zeros_behind": fat_seed(1, fat16),
        "fat32_repeated": fat_seed(2, fat32),
    }
    for name, data in seeds.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
