#!/usr/bin/env bash
# End-to-end test: from a folder to a booting El Torito CD image.
#
#   boot_test.sh [--no-boot] [--tool TOOL] MEDIA TELVARO TOOLS-DIR
#
# MEDIA is the key pressed at telvaro's menu: 1 = 1.2MB floppy, 2 = 1.44MB
# floppy, 3 = 2.88MB floppy, 4 = hard disk. The test
#   1. assembles bootsector.asm into a boot image of that type (a floppy
#      image padded to its exact size, or a 512 KiB disk image whose master
#      boot record holds one partition),
#   2. builds an ISO 9660 image from a small folder with TOOLS-DIR/prepare-iso
#      (with --tool TOOL when TOOL, an ISO builder, is given),
#   3. patches it with telvaro (the key on standard input) and compares the
#      result byte for byte with the prepared image plus the default entry
#      behind the catalog's validation entry and the boot record in sector 17,
#   4. reads the result with dumpet, isoinfo, xorriso and 7z, which must all
#      see the boot catalog BOOTCAT.BIN, the boot image OSBOOT.IMG with its
#      emulation type, and the folder's files,
#   5. boots it in QEMU (SeaBIOS, TCG): the boot sector reports on COM1 the
#      drive number it was started with and the geometry INT 13h function 08h
#      gives for it, then ends QEMU through the isa-debug-exit port;
#      --no-boot leaves this step out (a test of the patch, not of a boot).
# TELVARO: the program, or for a cross build the script that runs it behind
# its emulator.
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
    echo "usage: $0 [--no-boot] [--tool TOOL] MEDIA(1-4) TELVARO TOOLS-DIR" >&2
    exit 2
fi
media=$1
telvaro=$2
tools=$3
here=$(cd "$(dirname "$0")" && pwd)
fail_label="media $media"
. "$here/common.sh"
tool_option=()
if [ -n "$tool" ]; then
    skip_without_builder "$tool"
    tool_option=(--tool "$tool")
fi

case $media in
    1) size=1228800; emul_dumpet="1.2MB floppy diskette emulation";  emul_xorriso=fd1.2; boot7z=Boot-1.2M.img;     boot_line="DL=00 SPT=15 HEADS=2 CYLS=80" ;;
    2) size=1474560; emul_dumpet="1.44MB floppy diskette emulation"; emul_xorriso=fd1.4; boot7z=Boot-1.44M.img;    boot_line="DL=00 SPT=18 HEADS=2 CYLS=80" ;;
    3) size=2949120; emul_dumpet="2.88MB floppy diskette emulation"; emul_xorriso=fd2.8; boot7z=Boot-2.88M.img;    boot_line="DL=00 SPT=36 HEADS=2 CYLS=80" ;;
    # The disk's geometry comes from the end of its partition (4 heads, 32
    # sectors per track); the cylinder count INT 13h reports is the BIOS's
    # business and is not checked.
    4) size=524288;  emul_dumpet="hard disk emulation";              emul_xorriso=hd;    boot7z=Boot-HardDisk.img; boot_line="DL=80 SPT=32 HEADS=4 " ;;
    *) echo "MEDIA must be 1, 2, 3 or 4, not '$media'" >&2; exit 2 ;;
esac


# expect FILE TEXT WHAT: FILE must contain the fixed string TEXT
expect() {
    grep -qF -- "$2" "$1" || fail "$3: '$2' not found" "$1"
}

for tool in nasm genisoimage dumpet isoinfo xorriso 7z; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed"
done
[ -x "$telvaro" ] || fail "telvaro binary '$telvaro' is not executable"
[ -x "$tools/prepare-iso" ] || fail "'$tools/prepare-iso' is not executable"

work=$(mktemp -d /tmp/tvXXXXXX)
trap 'rm -rf -- "$work"' EXIT

# --- 1. the boot image ---------------------------------------------------
if [ "$media" = 4 ]; then
    nasm -f bin -DHARDDISK -o "$work/boot.img" "$here/bootsector.asm"
else
    nasm -f bin -o "$work/boot.img" "$here/bootsector.asm"
fi
truncate -s "$size" "$work/boot.img"

# --- 2. the folder and the ISO image --------------------------------------
mkdir -p "$work/cd/docs"
echo "Hello, world" > "$work/cd/hello.txt"
echo "A file with a long name" > "$work/cd/docs/long-file-name.txt"

img=$work/boot.iso
"$tools/prepare-iso" "${tool_option[@]}" "$work/boot.img" "$work/cd" "$img" > "$work/prepare.txt" 2>&1 ||
    fail "prepare-iso failed" "$work/prepare.txt"

# --- 3. patch with telvaro -------------------------------------------------
# In a session of its own (setsid) telvaro has no controlling terminal and
# leaves the screen of whoever runs the tests alone.
detach=()
if command -v setsid >/dev/null 2>&1; then
    detach=(setsid -w)
fi
status=0
cp "$img" "$work/prepared.iso"
printf '%s' "$media" | "${detach[@]}" "$telvaro" "$img" > "$work/out.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "telvaro ended with status $status" "$work/out.txt"
expect "$work/out.txt" "ISO Patch Successful" "telvaro output"
if grep -qF "Error Code:" "$work/out.txt"; then
    fail "telvaro printed a failure report" "$work/out.txt"
fi

# The volume descriptor set: primary (16), El Torito boot record (17),
# terminator (18).
vd() { dd if="$img" bs=2048 skip="$1" count=1 2>/dev/null | head -c "$2" | od -An -c | tr -s ' \n' ' '; }
[ "$(vd 16 6)" = " 001 C D 0 0 1 " ] || fail "sector 16 is not the primary volume descriptor: $(vd 16 6)"
[ "$(vd 17 30)" = " \\0 C D 0 0 1 001 E L T O R I T O S P E C I F I C A T I O N " ] ||
    fail "sector 17 is not an El Torito boot record: $(vd 17 30)"
[ "$(vd 18 6)" = " 377 C D 0 0 1 " ] || fail "sector 18 is not the set terminator: $(vd 18 6)"

# Extents of BOOTCAT.BIN and OSBOOT.IMG from the root directory listing,
# e.g. "----------   0    0    0   2048 Dec 23 2026 [     31 00]  BOOTCAT.BIN;1"
isoinfo -l -i "$img" > "$work/isoinfo-l.txt" 2>&1 || fail "isoinfo -l failed" "$work/isoinfo-l.txt"
extent() { sed -n "s/.*\[ *\([0-9]*\) [0-9]*\]  $1;1 *\$/\1/p" "$work/isoinfo-l.txt" | head -n 1; }
cat_lba=$(extent BOOTCAT.BIN)
img_lba=$(extent OSBOOT.IMG)
[ -n "$cat_lba" ] || fail "BOOTCAT.BIN not in the root directory" "$work/isoinfo-l.txt"
[ -n "$img_lba" ] || fail "OSBOOT.IMG not in the root directory" "$work/isoinfo-l.txt"

# Byte for byte: the prepared image with the default entry at byte 32 of
# the catalog (bootable, media type, load segment 0, system type 0, one
# sector, the boot image's LBA) and sector 17 the boot record (type 0,
# CD001, version 1, the system identifier, the catalog's LBA at 47h, zeros).
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"; }
{ printf "\210\\$(printf %03o "$media")\0\0\0\0\1\0"; le32 "$img_lba"; } |
    dd of="$work/prepared.iso" bs=1 seek=$((cat_lba * 2048 + 32)) conv=notrunc status=none
{ printf '\0CD001\001EL TORITO SPECIFICATION'; head -c 41 /dev/zero; le32 "$cat_lba"; head -c 1973 /dev/zero; } |
    dd of="$work/prepared.iso" bs=2048 seek=17 conv=notrunc status=none
if ! cmp -s "$work/prepared.iso" "$img"; then
    { cmp -l "$work/prepared.iso" "$img" 2>&1 || true; } | head -n 20 > "$work/cmp.txt"
    fail "the patched image differs from the expected bytes (offset+1, expected, actual in octal)" "$work/cmp.txt"
fi

# --- 4. readers ------------------------------------------------------------
# dumpet: the catalog's validation and default entries (it shows no names).
dumpet -i "$img" > "$work/dumpet.txt" 2>&1 || fail "dumpet failed" "$work/dumpet.txt"
expect "$work/dumpet.txt" "Key bytes: 0x55aa" "dumpet"
expect "$work/dumpet.txt" "Entry is bootable" "dumpet"
expect "$work/dumpet.txt" "Boot Media emulation type: $emul_dumpet" "dumpet"
expect "$work/dumpet.txt" "Load Sectors: 1 (0x0001)" "dumpet"
expect "$work/dumpet.txt" "Load LBA: $img_lba (" "dumpet (boot image at OSBOOT.IMG)"

# isoinfo: the boot record's catalog pointer, the default entry, the files.
isoinfo -d -i "$img" > "$work/isoinfo-d.txt" 2>&1 || fail "isoinfo -d failed" "$work/isoinfo-d.txt"
expect "$work/isoinfo-d.txt" "El Torito VD version 1 found, boot catalog is in sector $cat_lba" "isoinfo -d (catalog at BOOTCAT.BIN)"
expect "$work/isoinfo-d.txt" "Boot media $media (" "isoinfo -d"
expect "$work/isoinfo-d.txt" "Bootoff $(printf '%x' "$img_lba") $img_lba" "isoinfo -d (boot image at OSBOOT.IMG)"
isoinfo -f -R -i "$img" > "$work/isoinfo-f.txt" 2>&1 || fail "isoinfo -f failed" "$work/isoinfo-f.txt"
for f in /BOOTCAT.BIN /OSBOOT.IMG /hello.txt /docs/long-file-name.txt; do
    grep -qx -- "$f" "$work/isoinfo-f.txt" || fail "isoinfo -f: $f missing" "$work/isoinfo-f.txt"
done

# xorriso: loads the tree only when the descriptor set is valid.
xorriso -indev "$img" -report_el_torito plain -find / -type f > "$work/xorriso.txt" 2>&1 ||
    fail "xorriso could not read the image" "$work/xorriso.txt"
expect "$work/xorriso.txt" "El Torito cat path : /BOOTCAT.BIN" "xorriso"
grep -qE "^El Torito boot img : +1 +BIOS +y +$emul_xorriso +0x0000 +0x00 +1 +$img_lba\$" "$work/xorriso.txt" ||
    fail "xorriso: no bootable $emul_xorriso entry for LBA $img_lba" "$work/xorriso.txt"
expect "$work/xorriso.txt" "El Torito img path :   1  /OSBOOT.IMG" "xorriso"
expect "$work/xorriso.txt" "'/hello.txt'" "xorriso"
expect "$work/xorriso.txt" "'/docs/long-file-name.txt'" "xorriso"

# 7-Zip: lists the files and the boot image under [BOOT].
7z l "$img" > "$work/7z.txt" 2>&1 || fail "7z l failed" "$work/7z.txt"
for f in BOOTCAT.BIN OSBOOT.IMG hello.txt docs/long-file-name.txt "[BOOT]/$boot7z"; do
    awk -v f="$f" '$NF == f { found = 1 } END { exit !found }' "$work/7z.txt" || fail "7z l: $f missing" "$work/7z.txt"
done
[ "$(7z x -so "$img" hello.txt 2>/dev/null)" = "Hello, world" ] || fail "7z x: hello.txt has the wrong content"

# --- 5. boot ---------------------------------------------------------------
if [ "$boot" = no ]; then
    echo "PASS (media $media): patched byte for byte and read back (not booted: --no-boot)"
    exit 0
fi
if ! command -v qemu-system-i386 >/dev/null 2>&1; then
    echo "SKIP (media $media): qemu-system-i386 is not installed, the image was not booted (all other checks passed)"
    exit 77
fi
if ! qemu-system-i386 -version > /dev/null 2>&1; then
    echo "SKIP (media $media): qemu-system-i386 does not run, the image was not booted (all other checks passed)"
    exit 77
fi
log=$work/serial.txt
status=0
timeout 60 qemu-system-i386 -accel tcg -nodefaults -vga none -display none -no-reboot \
    -m 16 -boot order=d -cdrom "$img" -serial "file:$log" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 > "$work/qemu.txt" 2>&1 || status=$?
# The boot sector writes 10h to the isa-debug-exit port: QEMU exits 10h*2+1.
[ "$status" = 33 ] || {
    cat "$work/qemu.txt" >&2
    fail "QEMU ended with status $status, not 33 (124: timeout)" "$log"
}
expect "$log" "TELVARO-BOOT $boot_line" "boot report on COM1"

echo "PASS (media $media): $(grep -a TELVARO-BOOT "$log" | tr -d '\r')"
