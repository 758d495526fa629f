#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# End-to-end test: a patched image boots from a USB stick and from a hard
# disk through the BIOS loader in its system area, and from a CD as before.
#
#   usb_boot_test.sh LOADER TELVARO PREPARE-ISO
#
# LOADER is the assembled loader (usb_loader.bin of the build), TELVARO and
# PREPARE-ISO the built programs. For each media type (1.2, 1.44 and 2.88 MB
# floppy, hard disk) the test
#   1. assembles usb_probe.asm into a boot image of that type (a floppy of
#      its exact size, or a 512 KiB disk whose MBR holds one partition) whose
#      last sector starts with the probe's marker,
#   2. prepares an image with PREPARE-ISO, which must have written LOADER
#      into its system area as the master boot record and the sectors
#      behind it, and patches it with TELVARO,
#   3. boots it in QEMU (SeaBIOS) as a USB stick (EHCI), as an IDE disk and
#      as a CD; each time the probe reports on COM2 the drive it was started
#      with, the geometry of INT 13h AH=08h, a read by CHS of the image's
#      last sector, a write that must fail as write-protected; from a disk
#      also a read past the image's end, the BIOS's counts of drives, the
#      first bytes of the disk behind the emulated drive and, for a hard
#      disk, AH=41h, 42h and 48h. The image's bytes must be the same after
#      each boot, and the loader must print nothing.
# Then images that are not patched as telvaro patches (no boot record in
# sector 17, a catalog without its default entry, with a wrong validation
# entry or a media type of no emulation) and a hard disk image without a
# partition table, each on a stick: the loader must print its line.
# The probe writes COM2; SeaBIOS copies the screen to COM1 (its serial
# console), which shows the loader's texts.
# Exit status: 0 passed, 1 failed, 77 skipped (nasm or QEMU missing).

set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 LOADER TELVARO PREPARE-ISO" >&2
    exit 2
fi
loader=$1
telvaro=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"

skip_unless_installed nasm qemu-system-i386
qemu-system-i386 -version > /dev/null 2>&1 || skip "qemu-system-i386 does not run"
require python3 sha256sum
[ -f "$loader" ] || fail "the loader '$loader' was not built (the target usb_loader)"
[ -x "$telvaro" ] || fail "telvaro binary '$telvaro' is not executable"
prepare_iso=$(prepare_iso_program "$3")
work=$(new_work_dir)
remove_at_exit "$work"

marker=USB-PROBE-LAST-SECTOR
# The loader's texts.
text_not_patched="This image must first be patched with telvaro."
text_no_partitions="The hard disk boot image has no partition table."
# The first two bytes of the disk: those of the loader's MBR, in hex.
loader_start=$(od -An -tx1 -N2 "$loader" | tr -d ' \n' | tr a-f A-F)

# SeaBIOS takes the port of its serial console as a binary number.
printf '\370\003' > "$work/sercon-port"

# expect_system_area IMAGE: prepare-iso wrote the loader into IMAGE's
# system area (its first 32 KiB): the loader's bytes 0 to 439 and its
# sectors behind the first, a disk signature that is not zero, entry 1
# active, of type 00h, from LBA 0 over the image, entries 2 to 4 empty, 55
# AA at 510, zeros behind the loader.
expect_system_area() {
    local problem
    problem=$(python3 - "$loader" "$1" <<'EOF'
import sys
loader = open(sys.argv[1], "rb").read()
area = open(sys.argv[2], "rb").read(32768)
import os, struct
sectors = (os.path.getsize(sys.argv[2]) + 511) // 512
entry = area[446:462]
expected = loader[0:440] + area[440:444] + bytes(2) + entry + bytes(48) + b"\x55\xaa" + loader[512:] + bytes(32768 - len(loader))
if area[440:444] == bytes(4):
    print("the disk signature is zero")
elif entry[0] != 0x80 or entry[4] != 0 or struct.unpack("<II", entry[8:16]) != (0, sectors):
    print(f"entry 1 is {entry.hex()}, not active, of type 00h, from LBA 0 over {sectors} sectors")
elif area != expected:
    first = next(i for i in range(32768) if area[i] != expected[i])
    print(f"byte {first} is {area[first]:02x}, not {expected[first]:02x}")
EOF
    ) || fail "cannot read the system area of $1"
    [ -z "$problem" ] || fail "prepare-iso did not write the loader into the system area of ${1##*/}: $problem"
}

# qemu_command KIND IMAGE LOG: in the array qemu, the QEMU command that
# boots IMAGE attached as KIND (usb, ide, cd), the screen (COM1, where
# SeaBIOS copies it) written to LOG.screen and the probe's port (COM2) to
# LOG.
qemu_command() {
    qemu=(qemu-system-i386 -accel tcg -nodefaults -vga none -display none -no-reboot -m 16
          -serial "file:$3.screen" -serial "file:$3" -fw_cfg "name=etc/sercon-port,file=$work/sercon-port"
          -device "isa-debug-exit,iobase=0xf4,iosize=0x04")
    case $1 in
        usb) qemu+=(-device "usb-ehci,id=ehci" -drive "if=none,id=stick,format=raw,file=$2"
                    -device "usb-storage,bus=ehci.0,drive=stick") ;;
        ide) qemu+=(-drive "if=ide,format=raw,file=$2") ;;
        cd) qemu+=(-boot order=d -cdrom "$2") ;;
        *) fail "no attachment '$1'" ;;
    esac
}

# boot_probe KIND IMAGE LOG: boots IMAGE as KIND until the probe ends QEMU
# (status 10h * 2 + 1) within 30 seconds; prints the probe's line.
boot_probe() {
    local status=0
    qemu_command "$@"
    timeout 30 "${qemu[@]}" > "$3.qemu" 2>&1 < /dev/null || status=$?
    if [ "$status" != 33 ]; then
        cat "$3.qemu" >&2
        [ "$status" != 124 ] || fail "$1 boot: QEMU did not end within 30 seconds" "$3"
        fail "$1 boot: QEMU ended with status $status, not 33" "$3"
    fi
    grep -aoE 'USB-PROBE [ -~]* END' "$3" | head -n 1 || fail "$1 boot: no probe line on COM2" "$3.screen"
}

# boot_until KIND IMAGE LOG TEXT: boots IMAGE as KIND until the screen
# (LOG.screen) shows TEXT (the loader then waits for a key), at most 30
# seconds; fails without it.
boot_until() {
    local pid tries=0
    qemu_command "$1" "$2" "$3"
    "${qemu[@]}" > "$3.qemu" 2>&1 < /dev/null &
    pid=$!
    until grep -qaF -- "$4" "$3.screen" 2>/dev/null; do
        if ! kill -0 "$pid" 2>/dev/null || [ "$tries" -ge 300 ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            fail "$1 boot: no '$4' on the screen" "$3.screen"
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

# expect_unchanged IMAGE SUM KIND: IMAGE's sha256 is still SUM.
expect_unchanged() {
    [ "$(sha256sum < "$1")" = "$2" ] || fail "$3 boot: the image's bytes changed"
}

# expect_silent LOG KIND: after SeaBIOS's "Booting from ..." the screen
# (LOG.screen) shows nothing. (Its serial copy holds the screen's last
# character back: a text of the loader would show but for its last.)
expect_silent() {
    local screen
    screen=$(tr -d '\r' < "$1.screen" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' | sed -n '/Booting from/,$p')
    [[ $screen =~ ^Booting\ from\ [A-Za-z/\ ]+\.*[[:space:]]*$ ]] ||
        fail "$2 boot: the screen showed more than SeaBIOS's boot line: '$screen'" "$1.screen"
}

# make_image MEDIA OUT: the prepared image of MEDIA (1 to 4) with the probe
# as its boot image, not patched; its system area must hold the loader.
make_image() {
    local boot=$work/boot$1.img size
    size=$(media_size "$1")
    case $1 in
        1) nasm -f bin -DSPT=15 -DHEADS=2 -DCYLS=80 -o "$boot" "$here/usb_probe.asm" ;;
        2) nasm -f bin -DSPT=18 -DHEADS=2 -DCYLS=80 -o "$boot" "$here/usb_probe.asm" ;;
        3) nasm -f bin -DSPT=36 -DHEADS=2 -DCYLS=80 -o "$boot" "$here/usb_probe.asm" ;;
        4) nasm -f bin -DHARDDISK -o "$boot" "$here/usb_probe.asm" ;;
    esac
    truncate -s "$size" "$boot"
    printf '%s' "$marker" | dd of="$boot" bs=512 seek=$((size / 512 - 1)) conv=notrunc status=none
    [ -d "$work/cd" ] || make_sample_folder "$work/cd"
    prepare_image "$prepare_iso" "$work/prepare$1.txt" "$boot" "$work/cd" "$2"
    expect_system_area "$2"
}

# boot_from_disk KIND MEDIA SPT IMAGE SUM LOG: boots the patched IMAGE of
# MEDIA from a disk (usb, ide): the loader emulates the drive. A floppy
# (SPT sectors a track): the disk stays 80h and the equipment word shows
# one floppy drive (bits 0, 6 and 7); a hard disk: the disk is 81h, one hard
# disk more, the extensions. The image's sha256 stays SUM.
boot_from_disk() {
    local kind=$1 media=$2 spt=$3 img=$4 sum=$5 log=$6 expected line equipment
    if [ "$media" = 4 ]; then
        expected="USB-PROBE DL=80 SPT=32 HEADS=4 CYLS=8 LAST=OK PAST=ER04 WRITE=ER03 EQ=[0-9A-F]{2} HD=02 MEM=OK"
        expected+=" OTHER=$loader_start EXT=OK XREAD=OK XSIZE=1024 END"
    else
        expected="USB-PROBE DL=00 SPT=$spt HEADS=2 CYLS=80 LAST=OK PAST=ER04 WRITE=ER03 EQ=[0-9A-F]{2} HD=01 MEM=OK"
        expected+=" OTHER=$loader_start END"
    fi
    line=$(boot_probe "$kind" "$img" "$log")
    [[ $line =~ ^$expected$ ]] || fail "$kind boot: the probe reported '$line', not '$expected'" "$log"
    if [ "$media" != 4 ]; then
        equipment=${line#* EQ=}
        equipment=$((16#${equipment%% *}))
        [ $((equipment & 0xC1)) = 1 ] || fail "$kind boot: the equipment word shows no single floppy drive: $line"
    fi
    expect_silent "$log" "$kind"
    expect_unchanged "$img" "$sum" "$kind"
    echo "${message_label:+$message_label, }$kind: $line"
}

# --- Patched images: USB stick, IDE disk, CD ---------------------------------
#   media  DL  SPT HEADS CYLS  (from AH=08h)
media_table=(
    "1 00 15 2 80"
    "2 00 18 2 80"
    "3 00 36 2 80"
    "4 80 32 4 8"
)
for row in "${media_table[@]}"; do
    read -r media dl spt heads cyls <<< "$row"
    label_messages "media $media"
    img=$work/media$media.iso
    make_image "$media" "$img"
    patch_image "$media" "$img" "$work/patch$media.txt" "$telvaro"
    sum=$(sha256sum < "$img")
    for kind in usb ide; do
        boot_from_disk "$kind" "$media" "$spt" "$img" "$sum" "$work/$kind$media.log"
    done

    # From a CD the BIOS emulates it: the same drive, geometry and image;
    # the cylinders of a hard disk are the BIOS's business.
    [ "$media" != 4 ] || cyls='[0-9]+'
    expected="USB-PROBE DL=$dl SPT=$spt HEADS=$heads CYLS=$cyls LAST=OK PAST=[^ ]* WRITE=ER03 .* END"
    log=$work/cd$media.log
    line=$(boot_probe cd "$img" "$log")
    [[ $line =~ ^$expected$ ]] || fail "cd boot: the probe reported '$line', not '$expected'" "$log"
    expect_unchanged "$img" "$sum" cd
    echo "media $media, cd: $line"
done

# --- Reads by CHS --------------------------------------------------------------
# The loader assembled with -DCHS_ONLY in the system area of the patched
# images of each media type: the same boots, reading the disk by CHS
# (AH=02h with the geometry of AH=08h) as on a BIOS without the extensions.
# CHS reaches whole cylinders only: each disk is one cylinder of the largest
# geometry (255 heads, 63 sectors a track) longer than its image, whose last
# sectors would else lie beyond the last whole cylinder (as on a stick, which
# is larger than the image on it).
nasm -f bin -DCHS_ONLY -o "$work/chs-loader.bin" "$here/../../src/loader/usb_loader.asm"
for row in "${media_table[@]}"; do
    read -r media dl spt heads cyls <<< "$row"
    label_messages "media $media, CHS"
    img=$work/media$media.iso
    truncate -s +$((255 * 63 * 512)) "$img"
    python3 - "$work/chs-loader.bin" "$img" <<'EOF' || fail "cannot write the CHS loader into $img"
import sys
loader = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "r+b") as image:
    area = bytearray(image.read(len(loader)))
    area[0:440] = loader[0:440]
    area[512:] = loader[512:]
    image.seek(0)
    image.write(area)
EOF
    sum=$(sha256sum < "$img")
    for kind in usb ide; do
        boot_from_disk "$kind" "$media" "$spt" "$img" "$sum" "$work/chs-$kind$media.log"
    done
done

# --- Images the loader refuses, on a stick -----------------------------------
# le32_at IMAGE OFFSET: the little-endian 32-bit number at OFFSET.
le32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# put_bytes IMAGE OFFSET HEX...: writes the bytes at OFFSET.
put_bytes() {
    local image=$1 offset=$2
    shift 2
    printf '%b' "$(printf '\\x%s' "$@")" | dd of="$image" bs=1 seek="$offset" conv=notrunc status=none
}
#   case                  media  change                         the loader's text
refusal_table=(
    "no-boot-record       2      record-zeros                   not_patched"
    "no-default-entry     2      catalog-32-zeros               not_patched"
    "validation-sum       2      catalog-4-01                   not_patched"
    "no-emulation         2      catalog-33-00                  not_patched"
    "no-partitions        4      boot-446-zeros                 no_partitions"
)
for row in "${refusal_table[@]}"; do
    read -r name media change text <<< "$row"
    label_messages "$name"
    img=$work/$name.iso
    make_image "$media" "$img"
    patch_image "$media" "$img" "$work/$name.txt" "$telvaro"
    catalog=$(( $(le32_at "$img" $((17 * 2048 + 71))) * 2048 ))
    boot=$(( $(le32_at "$img" $((catalog + 40))) * 2048 ))
    case $change in
        record-zeros) dd if=/dev/zero of="$img" bs=2048 seek=17 count=1 conv=notrunc status=none ;;
        catalog-32-zeros) dd if=/dev/zero of="$img" bs=1 seek=$((catalog + 32)) count=32 conv=notrunc status=none ;;
        catalog-4-01) put_bytes "$img" $((catalog + 4)) 01 ;;
        catalog-33-00) put_bytes "$img" $((catalog + 33)) 00 ;;
        boot-446-zeros) dd if=/dev/zero of="$img" bs=1 seek=$((boot + 446)) count=64 conv=notrunc status=none ;;
    esac
    case $text in
        not_patched) text=$text_not_patched ;;
        no_partitions) text=$text_no_partitions ;;
    esac
    sum=$(sha256sum < "$img")
    boot_until usb "$img" "$work/$name.log" "$text"
    ! grep -qa 'USB-PROBE' "$work/$name.log" || fail "the probe was started" "$work/$name.log"
    expect_unchanged "$img" "$sum" usb
    echo "$name, usb: $text"
done

echo "PASS: the patched images boot from a USB stick, an IDE disk and a CD; the others are refused"
