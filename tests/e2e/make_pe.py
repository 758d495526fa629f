#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Wraps a RISC-V 64 ELF executable in PE32+ headers: a UEFI application.

    make_pe.py ELF OUT.EFI

LLVM's linkers write no PE file for RISC-V, so efi_machines_test.sh links
efi_marker.c with ld.lld into an ELF executable whose segments start at
0x1000, the RVA of the one PE section written here, and this script gives
it the headers a UEFI loader reads: the MZ header with e_lfanew, the PE
signature, the COFF header (machine 5064h, one section), the PE32+
optional header (magic 20Bh, the entry point, subsystem 10 = EFI
application, 16 empty data directories) and the section table.

The code must need no relocation (compiled with -fno-pic -mcmodel=medany
it reaches its data relative to the pc): the ELF file may have no dynamic
segment, and the PE file has no .reloc section, which a loader that
places the image anywhere then has nothing to fix up in. Exit status: 0
written, 1 when the ELF file is not such an executable.
"""

import struct
import sys

SECTION_ALIGNMENT = 0x1000  # the section's RVA, where the ELF file starts
FILE_ALIGNMENT = 0x200      # the headers' size, where the section's bytes start
PE_OFFSET = 0x40            # e_lfanew: the PE signature right after the MZ header


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def load_elf(data):
    """The memory image from SECTION_ALIGNMENT on, its size in memory and
    the entry point of an ELF64 little-endian RISC-V executable."""
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit("not a 64-bit little-endian ELF file")
    e_type, e_machine = struct.unpack_from("<HH", data, 16)
    e_entry, e_phoff = struct.unpack_from("<QQ", data, 24)
    e_phentsize, e_phnum = struct.unpack_from("<HH", data, 54)
    if e_type != 2 or e_machine != 243:  # ET_EXEC, EM_RISCV
        sys.exit("not a RISC-V executable")
    image = bytearray()
    memory_end = SECTION_ALIGNMENT
    for i in range(e_phnum):
        p_type, _, p_offset, p_vaddr, _, p_filesz, p_memsz, _ = struct.unpack_from(
            "<IIQQQQQQ", data, e_phoff + i * e_phentsize)
        if p_type == 2:  # PT_DYNAMIC: relocations left for a loader
            sys.exit("the executable has a dynamic segment")
        if p_type != 1 or p_memsz == 0:  # only PT_LOAD takes memory
            continue
        if p_vaddr < SECTION_ALIGNMENT:
            sys.exit("a segment starts below 0x%x" % SECTION_ALIGNMENT)
        start = p_vaddr - SECTION_ALIGNMENT
        if len(image) < start + p_filesz:
            image.extend(bytes(start + p_filesz - len(image)))
        image[start:start + p_filesz] = data[p_offset:p_offset + p_filesz]
        memory_end = max(memory_end, p_vaddr + p_memsz)
    if not SECTION_ALIGNMENT <= e_entry < memory_end:
        sys.exit("the entry point lies outside the segments")
    return bytes(image), memory_end - SECTION_ALIGNMENT, e_entry


def pe_file(image, memory_size, entry):
    raw_size = align(len(image), FILE_ALIGNMENT)
    image_size = align(SECTION_ALIGNMENT + memory_size, SECTION_ALIGNMENT)
    mz = b"MZ" + bytes(58) + struct.pack("<I", PE_OFFSET)
    # COFF header: machine RISC-V 64, one section, no symbols, 240 bytes of
    # optional header; an executable image, large address aware (no
    # "relocations stripped": the loader may place it where it likes).
    coff = struct.pack("<HHIIIHH", 0x5064, 1, 0, 0, 0, 240, 0x0022)
    optional = struct.pack(
        "<HBBIIIIIQIIHHHHHHIIIIHHQQQQII",
        0x20B, 0, 0,                 # PE32+, linker version
        raw_size, 0, 0,              # code, initialized and uninitialized data
        entry, SECTION_ALIGNMENT,    # AddressOfEntryPoint, BaseOfCode (RVAs)
        0,                           # ImageBase
        SECTION_ALIGNMENT, FILE_ALIGNMENT,
        0, 0, 0, 0, 0, 0,            # OS, image and subsystem versions
        0, image_size, FILE_ALIGNMENT, 0,  # Win32VersionValue, SizeOfImage, SizeOfHeaders, CheckSum
        10, 0,                       # subsystem EFI application, DllCharacteristics
        0, 0, 0, 0,                  # stack and heap sizes (UEFI gives its own)
        0, 16)                       # LoaderFlags, NumberOfRvaAndSizes
    optional += bytes(16 * 8)        # the data directories: no exports, no .reloc, ...
    # The one section: code and data, readable, writable and executable.
    section = struct.pack("<8sIIIIIIHHI", b".text", memory_size, SECTION_ALIGNMENT, raw_size,
                          FILE_ALIGNMENT, 0, 0, 0, 0, 0xE0000020)
    headers = mz + b"PE\0\0" + coff + optional + section
    assert len(headers) <= FILE_ALIGNMENT
    return headers.ljust(FILE_ALIGNMENT, b"\0") + image.ljust(raw_size, b"\0")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_pe.py ELF OUT.EFI")
    with open(sys.argv[1], "rb") as elf:
        image, memory_size, entry = load_elf(elf.read())
    with open(sys.argv[2], "wb") as out:
        out.write(pe_file(image, memory_size, entry))


if __name__ == "__main__":
    main()
