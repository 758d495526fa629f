#!/usr/bin/env bash
# End-to-end test: one CD that boots through the BIOS and through UEFI.
#
#   efi_boot_test.sh TOOL TELVARO TOOLS-DIR
#
# TOOL is the ISO builder prepare-iso is told to use (xorriso, genisoimage or
# mkisofs). The test
#   1. assembles bootsector.asm into a 1.44MB boot floppy and compiles
#      efi_marker.c into an x86-64 UEFI application (mingw-w64),
#   2. prepares a CD from a small folder with prepare-iso --tool TOOL --efi,
#   3. patches it with telvaro (key 2),
#   4. reads it with dumpet, xorriso, isoinfo, 7z, pycdlib and iso-info, which
#      must all see the files, and those that show El Torito the BIOS default
#      entry and the EFI section entry for EFIBOOT.IMG,
#   5. boots it in QEMU with SeaBIOS (the boot sector's report on COM1) and
#      with OVMF (the UEFI application's marker on the serial port).
# Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing: the
# message names it).

set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 TOOL TELVARO TOOLS-DIR" >&2
    exit 2
fi
tool=$1
telvaro=$2
tools=$3
here=$(cd "$(dirname "$0")" && pwd)

fail_label=$tool
. "$here/common.sh"
skip() {
    echo "SKIP ($tool): $1"
    exit 77
}

skip_without_builder "$tool"
for t in nasm x86_64-w64-mingw32-gcc mformat dumpet isoinfo xorriso 7z iso-info \
         qemu-system-i386 qemu-system-x86_64 timeout; do
    command -v "$t" >/dev/null 2>&1 || skip "$t is not installed"
done
ovmf=/usr/share/OVMF
[ -f "$ovmf/OVMF_CODE.fd" ] && [ -f "$ovmf/OVMF_VARS.fd" ] ||
    skip "OVMF is not installed ($ovmf/OVMF_CODE.fd, Debian package ovmf)"
python=
for p in python3 /usr/bin/python3; do
    if "$p" -c 'import pycdlib' 2>/dev/null; then python=$p; break; fi
done
[ -n "$python" ] || skip "pycdlib is not installed (Debian package python3-pycdlib)"

work=$(mktemp -d /tmp/tvXXXXXX)
trap 'rm -rf -- "$work"' EXIT

# --- 1. the boot images --------------------------------------------------------
nasm -f bin -o "$work/boot.img" "$here/bootsector.asm"
truncate -s 1474560 "$work/boot.img"
x86_64-w64-mingw32-gcc -Wall -Wextra -O2 -nostdlib -ffreestanding -fno-stack-protector \
    -mno-red-zone -Wl,--subsystem,10 -e efi_main -o "$work/BOOTX64.EFI" "$here/efi_marker.c" \
    > "$work/cc.txt" 2>&1 || fail "the UEFI application did not compile" "$work/cc.txt"

# --- 2. prepare -----------------------------------------------------------------
mkdir -p "$work/cd/docs"
echo "Hello, world" > "$work/cd/hello.txt"
echo "A file with a long name" > "$work/cd/docs/long-file-name.txt"
img=$work/cd.iso
"$tools/prepare-iso" --tool "$tool" --efi "$work/BOOTX64.EFI" "$work/boot.img" "$work/cd" "$img" \
    > "$work/prepare.txt" 2>&1 || fail "prepare-iso failed" "$work/prepare.txt"
grep -qF "press 2" "$work/prepare.txt" || fail "prepare-iso names no key" "$work/prepare.txt"
grep -qF "UEFI" "$work/prepare.txt" || fail "prepare-iso does not say the CD boots on UEFI" "$work/prepare.txt"

# --- 3. patch -------------------------------------------------------------------
status=0
printf 2 | setsid -w "$telvaro" "$img" > "$work/out.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "telvaro ended with status $status" "$work/out.txt"
grep -qF "ISO Patch Successful" "$work/out.txt" || fail "telvaro did not patch" "$work/out.txt"

# Extents from the root directory, e.g.
# "----------   0    0    0   2048 Dec 23 2026 [     31 00]  BOOTCAT.BIN;1"
isoinfo -l -i "$img" > "$work/isoinfo-l.txt" 2>&1 || fail "isoinfo -l failed" "$work/isoinfo-l.txt"
field() { sed -n "s/^.* \([0-9]*\) [A-Z][a-z][a-z] .*\[ *\([0-9]*\) [0-9]*\]  $1;1 *\$/\\$2/p" "$work/isoinfo-l.txt" | head -n 1; }
cat_lba=$(field BOOTCAT.BIN 2)
img_lba=$(field OSBOOT.IMG 2)
efi_lba=$(field EFIBOOT.IMG 2)
efi_size=$(field EFIBOOT.IMG 1)
[ -n "$cat_lba" ] && [ -n "$img_lba" ] && [ -n "$efi_lba" ] && [ -n "$efi_size" ] ||
    fail "the three files are not all in the root directory" "$work/isoinfo-l.txt"
efi_count=$(( (efi_size + 511) / 512 ))

# --- 4. the readers ---------------------------------------------------------------
# read_with NAME COMMAND...: COMMAND must succeed; its output goes to
# $work/NAME.txt for the expectations that follow.
read_with() {
    local name=$1
    shift
    "$@" > "$work/$name.txt" 2>&1 || fail "$name could not read the CD" "$work/$name.txt"
}
# expect NAME TEXT: the reader's output holds the line TEXT (a regular
# expression, whole line).
expect() {
    grep -qxE -- "$2" "$work/$1.txt" || fail "$1: no line '$2'" "$work/$1.txt"
}

read_with dumpet dumpet -i "$img"
tr -d '\t' < "$work/dumpet.txt" > "$work/dumpet-lines.txt" && mv "$work/dumpet-lines.txt" "$work/dumpet.txt"
expect dumpet "Boot Media emulation type: 1.44MB floppy diskette emulation"
expect dumpet "Load LBA: $img_lba \(.*\)"
expect dumpet "Header Indicator: 0x91 \(Final Section Header Entry\)"
expect dumpet "PlatformId: 0xef \(EFI\)"
expect dumpet "Section Entries: 1"
expect dumpet "Boot Media emulation type: no emulation"
expect dumpet "Load Sectors: $efi_count \(.*\)"
expect dumpet "Load LBA: $efi_lba \(.*\)"
[ "$(grep -c '^Entry is bootable$' "$work/dumpet.txt")" = 2 ] || fail "dumpet: not two bootable entries" "$work/dumpet.txt"

read_with xorriso xorriso -indev "$img" -report_el_torito plain -find / -type f
expect xorriso "El Torito cat path : /BOOTCAT.BIN"
expect xorriso "El Torito boot img : +1 +BIOS +y +fd1.4 +0x0000 +0x00 +1 +$img_lba"
expect xorriso "El Torito boot img : +2 +UEFI +y +none +0x0000 +0x00 +$efi_count +$efi_lba"
expect xorriso "El Torito img path : +1 +/OSBOOT.IMG"
expect xorriso "El Torito img path : +2 +/EFIBOOT.IMG"
expect xorriso "'/docs/long-file-name.txt'"

read_with isoinfo-d isoinfo -d -i "$img"
expect isoinfo-d "El Torito VD version 1 found, boot catalog is in sector $cat_lba"
read_with isoinfo-f isoinfo -f -R -i "$img"
for f in /BOOTCAT.BIN /OSBOOT.IMG /EFIBOOT.IMG /hello.txt /docs/long-file-name.txt; do
    expect isoinfo-f "$f"
done

read_with 7z 7z l "$img"
for f in BOOTCAT.BIN OSBOOT.IMG EFIBOOT.IMG hello.txt docs/long-file-name.txt; do
    expect 7z ".* $f"
done
expect 7z ".* \[BOOT\]/1-Boot-1\.44M\.img"
expect 7z ".* \[BOOT\]/2-Boot-NoEmul\.img"

read_with pycdlib "$python" -c '
import sys, pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
for child in iso.list_children(iso_path="/"):
    print(child.file_identifier().decode())
iso.close()' "$img"
for f in BOOTCAT.BIN OSBOOT.IMG EFIBOOT.IMG HELLO.TXT DOCS; do
    expect pycdlib "$f(;1)?"
done

read_with iso-info iso-info --no-header -f -i "$img"
for f in BOOTCAT.BIN OSBOOT.IMG EFIBOOT.IMG hello.txt; do
    expect iso-info ".*/$f(;1)?"
done

# --- 5. boot ----------------------------------------------------------------------
log=$work/seabios.txt
status=0
timeout 15 qemu-system-i386 -accel tcg -nodefaults -vga none -display none -no-reboot \
    -m 16 -boot order=d -cdrom "$img" -serial "file:$log" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 > "$work/qemu.txt" 2>&1 || status=$?
# The boot sector writes 10h to the isa-debug-exit port: QEMU exits 10h*2+1.
[ "$status" = 33 ] || fail "SeaBIOS boot: QEMU ended with status $status, not 33 (124: timeout)" "$log"
grep -qaF "TELVARO-BOOT DL=00 SPT=18 HEADS=2 CYLS=80" "$log" || fail "SeaBIOS boot: no report on COM1" "$log"

# OVMF writes its variables: a copy of the template for this boot. The
# console goes to the serial port too; the application switches off.
log=$work/ovmf.txt
cp "$ovmf/OVMF_VARS.fd" "$work/vars.fd"
status=0
timeout 15 qemu-system-x86_64 -accel tcg -nodefaults -vga none -display none -no-reboot \
    -m 128 -drive "if=pflash,format=raw,readonly=on,file=$ovmf/OVMF_CODE.fd" \
    -drive "if=pflash,format=raw,file=$work/vars.fd" \
    -cdrom "$img" -serial "file:$log" > "$work/qemu.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "OVMF boot: QEMU ended with status $status (124: timeout)" "$log"
grep -qaF "TELVARO-EFI-BOOT" "$log" || fail "OVMF boot: no marker on the serial port" "$log"

echo "PASS ($tool): the CD booted in SeaBIOS and in OVMF"
