#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# End-to-end test: from a folder to a booting El Torito CD image.
#
#   boot_test.sh [--no-boot] [--tool TOOL] MEDIA TELVARO PREPARE-ISO
#
# MEDIA is the key pressed at telvaro's menu: 1 = 1.2MB floppy, 2 = 1.44MB
# floppy, 3 = 2.88MB floppy, 4 = hard disk. The test
#   1. assembles bootsector.asm into a boot image of that type (a floppy
#      image padded to its exact size, or a 512 KiB disk image whose master
#      boot record holds one partition),
#   2. builds an ISO 9660 image from a small folder with PREPARE-ISO (with
#      --tool TOOL when TOOL, an ISO builder, is given),
#   3. patches it with telvaro (the key on standard input), whose output must
#      be byte for byte that of a run that patches, and compares the result
#      byte for byte with the prepared image plus the default entry behind
#      the catalog's validation entry and the boot record in sector 17,
#   4. reads the result with dumpet, isoinfo, xorriso and 7z, which must all
#      see the boot catalog BOOTCAT.BIN, the boot image OSBOOT.IMG with its
#      emulation type, and the folder's files, and isoinfo the Joliet tree's
#      long name,
#   5. boots it in QEMU (SeaBIOS, TCG): the boot sector reports on COM1 the
#      drive number it was started with and the geometry INT 13h function 08h
#      gives for it, then ends QEMU through the isa-debug-exit port;
#      --no-boot leaves this step out (a test of the patch, not of a boot).
# TELVARO: the program, or for a cross build the script that runs it behind
# its emulator; PREPARE-ISO likewise, or a folder that holds prepare-iso
# (where a package installs its programs).
# Exit status: 0 passed, 1 failed, 77 skipped (QEMU cannot run at all; the
# other checks have then passed; or TOOL is not installed).

set -euo pipefail

boot=yes
tool=
while [ $# -gt 0 ]; do
    case $1 in
        --no-boot) boot=no; shift ;;
        --tool) tool=$2; shift 2 ;;
        *) break ;;
    esac
done
if [ $# -ne 3 ]; then
    echo "usage: $0 [--no-boot] [--tool TOOL] MEDIA(1-4) TELVARO PREPARE-ISO" >&2
    exit 2
fi
media=$1
telvaro=$2
prepare_iso=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"
label_messages "media $media"
tool_option=()
if [ -n "$tool" ]; then
    skip_without_builder "$tool"
    tool_option=(--tool "$tool")
fi

case $media in
    1) emul_dumpet="1.2MB floppy diskette emulation";  emul_xorriso=fd1.2; boot7z=Boot-1.2M.img;     boot_line="DL=00 SPT=15 HEADS=2 CYLS=80" ;;
    2) emul_dumpet="1.44MB floppy diskette emulation"; emul_xorriso=fd1.4; boot7z=Boot-1.44M.img;    boot_line="DL=00 SPT=18 HEADS=2 CYLS=80" ;;
    3) emul_dumpet="2.88MB floppy diskette emulation"; emul_xorriso=fd2.8; boot7z=Boot-2.88M.img;    boot_line="DL=00 SPT=36 HEADS=2 CYLS=80" ;;
    # The disk's geometry comes from the end of its partition (4 heads, 32
    # sectors per track); the cylinder count INT 13h reports is the BIOS's
    # business and is not checked.
    4) emul_dumpet="hard disk emulation";              emul_xorriso=hd;    boot7z=Boot-HardDisk.img; boot_line="DL=80 SPT=32 HEADS=4 " ;;
    *) echo "MEDIA must be 1, 2, 3 or 4, not '$media'" >&2; exit 2 ;;
esac

require nasm genisoimage dumpet isoinfo xorriso 7z
[ -x "$telvaro" ] || fail "telvaro binary '$telvaro' is not executable"
prepare_iso=$(prepare_iso_program "$prepare_iso")
work=$(new_work_dir)
remove_at_exit "$work"

# --- 1. the boot image ---------------------------------------------------
kind=floppy
[ "$media" != 4 ] || kind=hard-disk
make_boot_image "$work/boot.img" "$(media_size "$media")" "$kind"

# --- 2. the folder and the ISO image --------------------------------------
make_sample_folder "$work/cd"
img=$work/boot.iso
prepare_image "$prepare_iso" "$work/prepare.txt" "${tool_option[@]}" "$work/boot.img" "$work/cd" "$img"

# --- 3. patch with telvaro -------------------------------------------------
cp "$img" "$work/prepared.iso"
patch_image "$media" "$img" "$work/out.txt" "$telvaro"

# The volume descriptor set: primary (16), El Torito boot record (17),
# Joliet's supplementary descriptor (18), terminator (19).
vd() { dd if="$img" bs=2048 skip="$1" count=1 2>/dev/null | head -c "$2" | od -An -c | tr -s ' \n' ' '; }
[ "$(vd 16 6)" = " 001 C D 0 0 1 " ] || fail "sector 16 is not the primary volume descriptor: $(vd 16 6)"
[ "$(vd 17 30)" = " \\0 C D 0 0 1 001 E L T O R I T O S P E C I F I C A T I O N " ] ||
    fail "sector 17 is not an El Torito boot record: $(vd 17 30)"
[ "$(vd 18 6)" = " 002 C D 0 0 1 " ] || fail "sector 18 is not a supplementary descriptor: $(vd 18 6)"
[ "$(vd 19 6)" = " 377 C D 0 0 1 " ] || fail "sector 19 is not the set terminator: $(vd 19 6)"

# Byte for byte: the prepared image with the default entry and the boot record.
expect_patched_bytes "$work/prepared.iso" "$img" "$media"
cat_lba=$(iso_extent "$img" BOOTCAT.BIN)
img_lba=$(iso_extent "$img" OSBOOT.IMG)

# --- 4. readers ------------------------------------------------------------
# dumpet: the catalog's validation and default entries (it shows no names).
read_back "$work/dumpet.txt" dumpet -i "$img"
expect_text "$work/dumpet.txt" "Key bytes: 0x55aa" "dumpet"
expect_text "$work/dumpet.txt" "Entry is bootable" "dumpet"
expect_text "$work/dumpet.txt" "Boot Media emulation type: $emul_dumpet" "dumpet"
expect_text "$work/dumpet.txt" "Load Sectors: 1 (0x0001)" "dumpet"
expect_text "$work/dumpet.txt" "Load LBA: $img_lba (" "dumpet (boot image at OSBOOT.IMG)"

# isoinfo: the boot record's catalog pointer, the default entry, the files.
read_back "$work/isoinfo-d.txt" isoinfo -d -i "$img"
expect_text "$work/isoinfo-d.txt" "El Torito VD version 1 found, boot catalog is in sector $cat_lba" \
    "isoinfo -d (catalog at BOOTCAT.BIN)"
expect_text "$work/isoinfo-d.txt" "Boot media $media (" "isoinfo -d"
expect_text "$work/isoinfo-d.txt" "Bootoff $(printf '%x' "$img_lba") $img_lba" "isoinfo -d (boot image at OSBOOT.IMG)"
read_back "$work/isoinfo-f.txt" isoinfo -f -R -i "$img"
for f in /BOOTCAT.BIN /OSBOOT.IMG /hello.txt /docs/long-file-name.txt; do
    expect_line "$work/isoinfo-f.txt" "$f"
done
# The Joliet tree, whose descriptor follows the boot record: the long name
# whole.
read_back "$work/isoinfo-j.txt" isoinfo -J -f -i "$img"
expect_line "$work/isoinfo-j.txt" /docs/long-file-name.txt

# xorriso: loads the tree only when the descriptor set is valid.
read_back "$work/xorriso.txt" xorriso -indev "$img" -report_el_torito plain -find / -type f
expect_text "$work/xorriso.txt" "El Torito cat path : /BOOTCAT.BIN" "xorriso"
expect_line "$work/xorriso.txt" "El Torito boot img : +1 +BIOS +y +$emul_xorriso +0x0000 +0x00 +1 +$img_lba"
expect_text "$work/xorriso.txt" "El Torito img path :   1  /OSBOOT.IMG" "xorriso"
expect_text "$work/xorriso.txt" "'/hello.txt'" "xorriso"
expect_text "$work/xorriso.txt" "'/docs/long-file-name.txt'" "xorriso"

# 7-Zip: lists the files and the boot image under [BOOT].
read_back "$work/7z.txt" 7z l "$img"
for f in BOOTCAT.BIN OSBOOT.IMG hello.txt docs/long-file-name.txt "[BOOT]/$boot7z"; do
    awk -v f="$f" '$NF == f { found = 1 } END { exit !found }' "$work/7z.txt" || fail "7z l: $f missing" "$work/7z.txt"
done
[ "$(7z x -so "$img" hello.txt 2>/dev/null)" = "Hello, world" ] || fail "7z x: hello.txt has the wrong content"

# --- 5. boot ---------------------------------------------------------------
if [ "$boot" = no ]; then
    echo "PASS (media $media): patched byte for byte and read back (not booted: --no-boot)"
    exit 0
fi
command -v qemu-system-i386 >/dev/null 2>&1 ||
    skip "qemu-system-i386 is not installed, the image was not booted (all other checks passed)"
qemu-system-i386 -version > /dev/null 2>&1 ||
    skip "qemu-system-i386 does not run, the image was not booted (all other checks passed)"
boot_in_qemu bios "$img" "$work/serial.txt" 60 "TELVARO-BOOT $boot_line"

echo "PASS (media $media): $(grep -a TELVARO-BOOT "$work/serial.txt" | tr -d '\r')"
