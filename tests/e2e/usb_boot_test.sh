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
#      its exact size, or a 512 KiB disk whose MBR holds one partition), each
#      sector behind the probe's own stamped with its number, the last one
#      with the probe's marker too,
#   2. prepares an image with PREPARE-ISO, whose system area must hold LOADER
#      as the master boot record and the sectors behind it, a disk signature
#      and a partition table of one active entry over the whole image, and
#      patches it with TELVARO,
#   3. boots it in QEMU (SeaBIOS) as a USB stick (EHCI), as an IDE disk and
#      as a CD; each time the probe calls the emulated drive as boot
#      programs do and reports on COM2: the drive it was started with, the
#      geometry of INT 13h AH=08h, reads by CHS of the whole image in calls
#      of many sectors and, for a hard disk, reads by packets (AH=42h) of
#      many sectors to awkward buffers, the status and the carry flag of
#      failing calls, a write that must fail as write-protected, the
#      BIOS's counts of drives, the first bytes of the disk behind the
#      emulated drive and of the machine's drive one number up, and that
#      each call kept the other registers. The image's bytes must be the
#      same after each boot, and the loader must print nothing.
# Then each boots with the loader reading by CHS only (the stick on xHCI);
# a 1.44 MB floppy image started as BIOSes with quirks start a stick (a
# wrong drive number in DL, the stick served as drive 00h, a BPB written
# into the MBR); the stick beside a floppy drive A: and beside an IDE
# disk, which the emulation moves one number up; usb_write_probe.asm's
# writes through the emulation of a floppy and a hard disk, from a stick
# whose settings block says writable (by the loader and by the CHS one),
# from one that does not and from a CD, the whole image compared with its
# copy before; usb_reentry_probe.asm's timer hook, which calls the
# emulated drive while the loader's handler reads for the probe; images
# that are not patched as telvaro patches (no boot
# record in sector 17, a catalog without its default entry, with a wrong
# validation entry or a media type of no emulation) and a hard disk image
# without a partition table, each on a stick, where the loader must print
# its line; and the partition table as fdisk, sfdisk and parted read it.
# The probe writes COM2; SeaBIOS copies the screen to COM1 (its serial
# console), which shows the loader's texts.
# Exit status: 0 passed, 1 failed, 77 skipped (a tool or QEMU missing).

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

# fdisk, sfdisk, parted and mkfs.fat are in sbin, which a user's PATH may
# lack.
PATH=$PATH:/usr/sbin:/sbin
skip_unless_installed nasm qemu-system-i386 fdisk sfdisk parted mkfs.fat
qemu-system-i386 -version > /dev/null 2>&1 || skip "qemu-system-i386 does not run"
require python3 sha256sum isoinfo
[ -f "$loader" ] || fail "the loader '$loader' was not built (the target usb_loader)"
[ -x "$telvaro" ] || fail "telvaro binary '$telvaro' is not executable"
prepare_iso=$(prepare_iso_program "$3")
work=$(new_work_dir)
remove_at_exit "$work"

marker=USB-PROBE-LAST-SECTOR
# The loader's texts.
text_not_patched="This image must first be patched with telvaro."
text_no_partitions="The hard disk boot image has no partition table."
# first_bytes FILE: its first two bytes, hex, as the probe's OTHER shows them.
first_bytes() { od -An -tx1 -N2 "$1" | tr -d ' \n' | tr a-f A-F; }
# The first two bytes of the disk: those of the loader's MBR.
loader_start=$(first_bytes "$loader")

# The settings block's place and its figures, from the loader's include of
# core/loader_settings.h beside it.
settings_inc=$(dirname "$loader")/loader_settings.inc
setting() { sed -n "s/^%define $1 //p" "$settings_inc"; }
# le32_at IMAGE OFFSET: the little-endian 32-bit number at OFFSET.
le32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
settings_at=$(setting kSettingsAt)
settings_size=$(setting kSettingsSize)
if [ -z "$settings_at" ] || [ -z "$settings_size" ]; then
    fail "no settings block in $settings_inc"
fi

# SeaBIOS takes the port of its serial console as a binary number.
printf '\370\003' > "$work/sercon-port"

# expect_system_area IMAGE [--writable]: prepare-iso wrote the loader into IMAGE's
# system area (its first 32 KiB) with the MBR's disk signature and the
# partition table of a BIOS-only image: bytes 0 to 2 EB 58 90 and 3 to 59h
# zero (room for a BIOS's BPB) as the loader's bytes 0 to 439 are; at 440
# the signature, not zero, then two zeros; entry 1 active (80h), type 00h,
# from LBA 0 over the image's 512-byte sectors, its CHS fields of 255 heads
# and 63 sectors a track (FE FF FF beyond cylinder 1023); entries 2 to 4
# empty; 55 AA at 510; the loader's sectors behind the first, then zeros;
# their settings block as the loader holds it (zeros), or with --writable
# the writable flag, OSBOOT.IMG's first 512-byte sector (its extent times
# 4) and its length in 512-byte sectors.
expect_system_area() {
    local problem writable=(0 0 0)
    if [ "${2:-}" = --writable ]; then
        writable=("$(setting kFlagWritable)" $(($(iso_extent "$1" OSBOOT.IMG) * 4)) $(($(iso_size "$1" OSBOOT.IMG) / 512)))
    fi
    problem=$(python3 - "$loader" "$1" "$(setting kSettingsFlagsAt)" "$(setting kWritableFirstAt)" "$(setting kWritableSectorsAt)" \
                        "${writable[@]}" <<'EOF'
import os, struct, sys
loader = bytearray(open(sys.argv[1], "rb").read())
area = open(sys.argv[2], "rb").read(32768)
flags_at, first_at, sectors_at, flags, first, count = (int(a, 0) for a in sys.argv[3:9])
loader[flags_at] = flags
loader[first_at:first_at + 4] = struct.pack("<I", first)
loader[sectors_at:sectors_at + 4] = struct.pack("<I", count)
sectors = (os.path.getsize(sys.argv[2]) + 511) // 512
def chs(lba):
    cylinder, rest = divmod(lba, 255 * 63)
    if cylinder > 1023:
        return b"\xfe\xff\xff"
    head, sector = divmod(rest, 63)
    return bytes([head, sector + 1 | cylinder >> 8 << 6, cylinder & 255])
entry1 = b"\x80" + chs(0) + b"\x00" + chs(sectors - 1) + struct.pack("<II", 0, sectors)
parts = [
    ("bytes 0 to 59h (a jump over the BPB area, zeros)", 0, b"\xeb\x58\x90" + bytes(0x57)),
    ("the loader's code (bytes 0 to 439)", 0, loader[0:440]),
    ("bytes 444 and 445", 444, bytes(2)),
    ("partition entry 1", 446, entry1),
    ("partition entries 2 to 4", 462, bytes(48)),
    ("the boot signature", 510, b"\x55\xaa"),
    ("the loader's sectors behind the first", 512, loader[512:]),
    ("the rest of the system area", len(loader), bytes(32768 - len(loader))),
]
for what, offset, expected in parts:
    actual = area[offset:offset + len(expected)]
    if actual != expected:
        first = next(i for i in range(len(expected)) if actual[i] != expected[i])
        shown = f" ({actual.hex(' ')}, not {expected.hex(' ')})" if len(expected) <= 16 else ""
        print(f"{what}: byte {offset + first} is {actual[first]:02x}, not {expected[first]:02x}{shown}")
        break
else:
    if area[440:444] == bytes(4):
        print("the disk signature (bytes 440 to 443) is zero")
EOF
    ) || fail "cannot read the system area of $1"
    [ -z "$problem" ] || fail "prepare-iso wrote another system area into ${1##*/}: $problem"
}

# qemu_command KIND IMAGE LOG: in the array qemu, the QEMU command that
# boots IMAGE attached as KIND, the screen (COM1, where SeaBIOS copies it)
# written to LOG.screen and the probe's port (COM2) to LOG. KIND: usb (a
# stick on EHCI), xhci (a stick on xHCI), ide, cd; xhci-floppy and xhci-ide:
# the stick on xHCI, booted first, and a floppy drive or an IDE disk with
# the FAT12 floppy image; wrong-drive: a floppy
# whose boot sector (quirk_wrong_drive.asm) starts IMAGE, a stick on EHCI,
# with DL 00h; usb-fdd: the first IDE disk's MBR (quirk_usb_fdd.asm) serves
# IMAGE, the second IDE disk, as drive 00h and starts it with DL 00h;
# usb-fdd-43h-fails: the same, but its AH=43h fails (-DPACKET_WRITES_FAIL).
qemu_command() {
    qemu=(qemu-system-i386 -accel tcg -nodefaults -vga none -display none -no-reboot -m 16
          -serial "file:$3.screen" -serial "file:$3" -fw_cfg "name=etc/sercon-port,file=$work/sercon-port"
          -device "isa-debug-exit,iobase=0xf4,iosize=0x04")
    local stick=(-drive "if=none,id=stick,format=raw,file=$2" -device "usb-storage,bus=usb.0,drive=stick")
    local first=(-device "qemu-xhci,id=usb" -drive "if=none,id=stick,format=raw,file=$2"
                 -device "usb-storage,bus=usb.0,drive=stick,bootindex=1")
    local ehci=(-device "usb-ehci,id=usb" "${stick[@]}")
    case $1 in
        usb) qemu+=("${ehci[@]}") ;;
        xhci) qemu+=(-device "qemu-xhci,id=usb" "${stick[@]}") ;;
        xhci-floppy) qemu+=("${first[@]}" -drive "if=floppy,format=raw,file=$work/fat12.img") ;;
        xhci-ide) qemu+=("${first[@]}" -drive "if=ide,format=raw,file=$work/fat12.img") ;;
        ide) qemu+=(-drive "if=ide,format=raw,file=$2") ;;
        cd) qemu+=(-boot order=d -cdrom "$2") ;;
        wrong-drive) qemu+=(-boot order=a -drive "if=floppy,format=raw,file=$work/quirk_wrong_drive.img"
                            "${ehci[@]}") ;;
        usb-fdd) qemu+=(-drive "if=ide,index=0,format=raw,file=$work/quirk_usb_fdd.img"
                        -drive "if=ide,index=1,format=raw,file=$2") ;;
        usb-fdd-43h-fails) qemu+=(-drive "if=ide,index=0,format=raw,file=$work/quirk_43h_fails.img"
                                  -drive "if=ide,index=1,format=raw,file=$2") ;;
        *) fail "no attachment '$1'" ;;
    esac
}

# screen_text LOG: what the screen (LOG.screen) shows behind SeaBIOS's first
# "Booting from ..." line, on one line: nothing while the programs it
# started print nothing. (Its serial copy holds the screen's last character
# back: a text of the loader shows but for its last.)
screen_text() {
    tr -d '\r' 2>/dev/null < "$1.screen" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' |
        sed -n '/Booting from/,$p' | sed 1d | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

# boot_probe KIND IMAGE LOG: boots IMAGE as KIND until the probe ends QEMU
# (status 10h * 2 + 1) within 30 seconds; prints the probe's line. From a
# disk it fails at once when the screen shows a text behind SeaBIOS's boot
# line (the loader's or a stand-in's: the probe writes none).
boot_probe() {
    local kind=$1 log=$3 pid status=0 tries=0 text=
    qemu_command "$@"
    "${qemu[@]}" > "$log.qemu" 2>&1 < /dev/null &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        [ "$kind" = cd ] || text=$(screen_text "$log")
        if [ -n "$text" ] || [ "$tries" -ge 300 ]; then
            sleep 0.5
            [ -z "$text" ] || text=$(screen_text "$log")
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            [ -z "$text" ] || fail "$kind boot: the screen showed '$text' instead of the probe's start" "$log.screen"
            fail "$kind boot: QEMU did not end within 30 seconds" "$log"
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    wait "$pid" || status=$?
    if [ "$status" != 33 ]; then
        cat "$log.qemu" >&2
        fail "$kind boot: QEMU ended with status $status, not 33" "$log.screen"
    fi
    grep -aoE '[A-Z]+-PROBE [ -~]* END' "$log" | head -n 1 || fail "$kind boot: no probe line on COM2" "$log"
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

# expect_silent LOG KIND: behind SeaBIOS's "Booting from ..." the screen
# (LOG.screen) shows nothing.
expect_silent() {
    local text
    text=$(screen_text "$1")
    [ -z "$text" ] || fail "$2 boot: the screen showed more than SeaBIOS's boot line: '$text'" "$1.screen"
}

# make_image MEDIA OUT [PROBE [--writable]]: the prepared image of MEDIA (1
# to 4) with the probe (usb_probe.asm, or PROBE) as its boot image, not
# patched, prepared with --writable when it is given; its system area must
# be prepare-iso's.
# Each sector of the boot image behind the probe's own starts with its
# number (LBA, 32 bits), the last one's followed by the marker.
make_image() {
    local boot=$work/boot$1.img size probe=$here/${3:-usb_probe.asm}
    size=$(media_size "$1")
    case $1 in
        1) nasm -f bin -i "$here/" -DSPT=15 -DHEADS=2 -DCYLS=80 -o "$boot" "$probe" ;;
        2) nasm -f bin -i "$here/" -DSPT=18 -DHEADS=2 -DCYLS=80 -o "$boot" "$probe" ;;
        3) nasm -f bin -i "$here/" -DSPT=36 -DHEADS=2 -DCYLS=80 -o "$boot" "$probe" ;;
        4) nasm -f bin -i "$here/" -DHARDDISK -o "$boot" "$probe" ;;
    esac
    python3 - "$boot" "$size" "$marker" <<'EOF' || fail "cannot stamp the sectors of $boot"
import struct, sys
path, size, marker = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
with open(path, "r+b") as image:
    probe = len(image.read()) // 512
    image.truncate(size)
    for lba in range(probe, size // 512):
        image.seek(lba * 512)
        image.write(struct.pack("<I", lba))
    image.write(marker)
EOF
    [ -d "$work/cd" ] || make_sample_folder "$work/cd"
    prepare_image "$prepare_iso" "$work/prepare$1.txt" ${4:+"$4"} "$boot" "$work/cd" "$2"
    expect_system_area "$2" ${4:+"$4"}
}

# probe_line MEDIA SPT HD OTHER NEXT COUNT: the probe's line (an extended
# regular expression) from a disk through the loader: the drive and
# geometry of MEDIA (SPT sectors a track for a floppy), each call answered
# as it must be, HD hard disks in the BIOS's count, OTHER the first two
# bytes of the other drive (hex), NEXT and COUNT those of the machine's
# drive one number up and the drives of its kind.
probe_line() {
    local calls="LAST=OK PAST=ER04 STATUS=ER04 WRITE=ER03 BADFN=ER01"
    if [ "$1" = 4 ]; then
        printf '%s' "USB-PROBE DL=80 SPT=32 HEADS=4 CYLS=8 $calls TYPE=03/1024 READ=OK EQ=[0-9A-F]{2} HD=$3"
        printf '%s' " MEM=OK OTHER=$4 NEXT=$5 COUNT=$6"
        printf '%s\n' " EXT=OK XREAD=OK X127=OK X64K=OK XODD=OK XPAST=ER04/[0-9]+ XSIZE=1024 REGS=OK END"
    else
        printf '%s' "USB-PROBE DL=00 SPT=$2 HEADS=2 CYLS=80 $calls TYPE=02 READ=OK EQ=[0-9A-F]{2} HD=$3"
        printf '%s\n' " MEM=OK OTHER=$4 NEXT=$5 COUNT=$6 EXT=ER01 REGS=OK END"
    fi
}

# boot_from_disk KIND MEDIA SPT IMAGE SUM LOG [HD OTHER FD NEXT COUNT]:
# boots the patched IMAGE of MEDIA from a disk (KIND as qemu_command takes
# it): the loader emulates the drive. A floppy (SPT sectors a track): the
# equipment word shows FD floppy drives (bits 0, 6 and 7); a hard disk: the
# extensions. HD, OTHER, NEXT and COUNT as probe_line takes them; without
# them those of the stick alone: for a floppy the stick stays 80h, the
# BIOS's one hard disk, and the emulated floppy is the one floppy drive
# (01h answers ER01); for a hard disk it is 81h, one hard disk more (82h
# answers ER01). The image's sha256 stays SUM.
boot_from_disk() {
    local kind=$1 media=$2 spt=$3 img=$4 sum=$5 log=$6 hd=${7:-} other=${8:-$loader_start} floppies=${9:-1}
    local next=${10:-ER01} count=${11:-ER01} expected line equipment
    if [ -z "$hd" ]; then
        hd=01
        [ "$media" != 4 ] || hd=02
    fi
    expected=$(probe_line "$media" "$spt" "$hd" "$other" "$next" "$count")
    line=$(boot_probe "$kind" "$img" "$log")
    [[ $line =~ ^$expected$ ]] || fail "$kind boot: the probe reported '$line', not '$expected'" "$log"
    if [ "$media" != 4 ]; then
        equipment=${line#* EQ=}
        equipment=$((16#${equipment%% *}))
        [ $((equipment & 0xC1)) = $(((floppies - 1) << 6 | 1)) ] ||
            fail "$kind boot: the equipment word shows other than $floppies floppy drives: $line"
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

    # From a CD the BIOS emulates it: the same drive, geometry and image,
    # read whole by CHS, the registers kept; the cylinders of a hard disk
    # and the answers to failing calls are the BIOS's business.
    [ "$media" != 4 ] || cyls='[0-9]+'
    expected="USB-PROBE DL=$dl SPT=$spt HEADS=$heads CYLS=$cyls LAST=OK .* READ=OK .* REGS=OK END"
    log=$work/cd$media.log
    line=$(boot_probe cd "$img" "$log")
    [[ $line =~ ^$expected$ ]] || fail "cd boot: the probe reported '$line', not '$expected'" "$log"
    expect_unchanged "$img" "$sum" cd
    echo "media $media, cd: $line"
done

# --- Reads by CHS --------------------------------------------------------------
# The loader assembled with -DCHS_ONLY in the system area of the patched
# images of each media type: the same boots, reading the disk by CHS
# (AH=02h with the geometry of AH=08h) as on a BIOS without the extensions,
# the stick on xHCI: SeaBIOS's other USB driver answers the same calls (and
# under TCG it is 20 times as fast as its EHCI one, 0.4 s a boot, not 8).
# CHS reaches whole cylinders only: each disk is one cylinder of the largest
# geometry (255 heads, 63 sectors a track) longer than its image, whose last
# sectors would else lie beyond the last whole cylinder (as on a stick, which
# is larger than the image on it).
# Its include of the ISO 9660 figures lies beside the built loader.
nasm -f bin -DCHS_ONLY -i "$(dirname "$loader")/" -o "$work/chs-loader.bin" "$here/../../src/loader/usb_loader.asm"
# use_chs_loader IMAGE: the CHS loader in IMAGE's system area (the
# partition table and the settings block kept), IMAGE one cylinder longer.
use_chs_loader() {
    truncate -s +$((255 * 63 * 512)) "$1"
    python3 - "$work/chs-loader.bin" "$1" "$settings_at" "$settings_size" <<'EOF' || fail "cannot write the CHS loader into $1"
import sys
loader = open(sys.argv[1], "rb").read()
settings_at, settings_size = int(sys.argv[3], 0), int(sys.argv[4], 0)
with open(sys.argv[2], "r+b") as image:
    area = bytearray(image.read(len(loader)))
    block = area[settings_at:settings_at + settings_size]
    area[0:440] = loader[0:440]
    area[512:] = loader[512:]
    area[settings_at:settings_at + settings_size] = block
    image.seek(0)
    image.write(area)
EOF
}
for row in "${media_table[@]}"; do
    read -r media dl spt heads cyls <<< "$row"
    label_messages "media $media, CHS"
    img=$work/chs$media.iso
    cp "$work/media$media.iso" "$img"
    use_chs_loader "$img"
    sum=$(sha256sum < "$img")
    for kind in xhci ide; do
        boot_from_disk "$kind" "$media" "$spt" "$img" "$sum" "$work/chs-$kind$media.log"
    done
done

# --- BIOSes with quirks ---------------------------------------------------------
# A patched 1.44 MB floppy image started as some BIOSes start a stick:
#   wrong-drive  with DL 00h, the stick being disk 80h (a floppy's boot
#                sector, quirk_wrong_drive.asm, starts the stick's MBR): the
#                loader finds no stage 2 on drive 00h and reads disk 80h;
#                its emulation takes drive 00h from the floppy drive
#   usb-fdd      the stick served as drive 00h with its extensions, and
#                started with DL 00h (quirk_usb_fdd.asm, the first IDE
#                disk's MBR; the stick is the second): the loader reads the
#                stick through drive 00h, and its emulation answers every
#                call for 00h itself (AH=41h to 48h fail); disk 80h is the
#                stand-in's
#   bpb          bytes 0Bh to 59h of the MBR overwritten with a FAT12 BPB
#                (mkfs.fat's), as a BIOS that takes the MBR for a FAT boot
#                sector writes one as it loads it (the stick on xHCI, as the
#                boots by CHS)
nasm -f bin -i "$here/" -o "$work/quirk_wrong_drive.img" "$here/quirk_wrong_drive.asm"
truncate -s "$(media_size 2)" "$work/quirk_wrong_drive.img"
nasm -f bin -i "$here/" -o "$work/quirk_usb_fdd.img" "$here/quirk_usb_fdd.asm"
truncate -s 1M "$work/quirk_usb_fdd.img"
nasm -f bin -i "$here/" -DPACKET_WRITES_FAIL -o "$work/quirk_43h_fails.img" "$here/quirk_usb_fdd.asm"
truncate -s 1M "$work/quirk_43h_fails.img"
mkfs.fat -C "$work/fat12.img" 1440 > "$work/mkfs.txt" 2>&1 || fail "mkfs.fat did not make a floppy image" "$work/mkfs.txt"
label_messages "quirks"
make_image 2 "$work/quirk.iso"
patch_image 2 "$work/quirk.iso" "$work/quirk.txt" "$telvaro"
# The wrong drive's floppy is the machine's floppy drive, 01h under the
# emulation; the USB-FDD's stick, the BIOS's drive 00h, is 01h too.
#   case         boot         change  HD  OTHER (disk 80h's)  FD  NEXT (01h's)  COUNT
quirk_table=(
    "wrong-drive  wrong-drive  none    01  $loader_start       2   $(first_bytes "$work/quirk_wrong_drive.img")  02"
    "usb-fdd      usb-fdd      none    02  $(first_bytes "$work/quirk_usb_fdd.img")  2   $loader_start  02"
    "bpb          xhci         bpb     01  $loader_start       1   ER01  ER01"
)
for row in "${quirk_table[@]}"; do
    read -r name kind change hd other floppies next count <<< "$row"
    label_messages "$name"
    img=$work/$name.iso
    cp "$work/quirk.iso" "$img"
    if [ "$change" = bpb ]; then
        dd if="$work/fat12.img" of="$img" bs=1 skip=11 seek=11 count=$((0x5A - 11)) conv=notrunc status=none
    fi
    sum=$(sha256sum < "$img")
    boot_from_disk "$kind" 2 18 "$img" "$sum" "$work/$name.log" "$hd" "$other" "$floppies" "$next" "$count"
done

# --- The machine's own drives ----------------------------------------------------
# The stick on xHCI, booted first, beside a drive of the machine's (a FAT12
# floppy of mkfs.fat's): a floppy drive A: under a floppy's emulation,
# which becomes 01h (read, AH=08h's count, the equipment word's), and an
# IDE disk under a hard disk's, the BIOS's second disk, which becomes 82h.
#   case         media  SPT  boot         HD  OTHER          FD  NEXT          COUNT
drives_table=(
    "floppy-a     2      18   xhci-floppy  01  $loader_start  2   $(first_bytes "$work/fat12.img")  02"
    "second-disk  4      32   xhci-ide     03  $loader_start  1   $(first_bytes "$work/fat12.img")  03"
)
for row in "${drives_table[@]}"; do
    read -r name media spt kind hd other floppies next count <<< "$row"
    label_messages "$name"
    img=$work/media$media.iso
    sum=$(sha256sum < "$img")
    boot_from_disk "$kind" "$media" "$spt" "$img" "$sum" "$work/$name.log" "$hd" "$other" "$floppies" "$next" "$count"
done

# --- Writes through the emulation ----------------------------------------------
# usb_write_probe.asm as the boot image of a 1.44 MB floppy and of a hard
# disk, its writes and their reads back (see there) answered as a case
# says, the whole image compared with its copy before the boot:
#   written    the settings block says writable and names OSBOOT.IMG's
#              place: each write is taken, the one past the end fails
#              (04h) and AH=05h with 01h; exactly the sectors of the
#              probe's writes differ, inside OSBOOT.IMG's extent, each with
#              its pattern
#   short      as written, but the writes that would end past sector 300
#              fail (04h) and write nothing
#   protected  every write and AH=05h fail with 03h (write-protected), the
#              image's bytes stay as they were
#   cd         from a CD, the BIOS's emulation: AH=03h and 05h fail with
#              03h, AH=43h fails (SeaBIOS: 01h), the bytes stay
# The image: prepared with --writable; without (read-only); elsewhere:
# with --writable, but the settings block's first sector then moved 4 on,
# so that it names another place than the default entry's image; short:
# with --writable, but the block's count then cut to 300 sectors, fewer
# than the emulated floppy's.
# The loader: the build's, or chs (by CHS only, the stick on xHCI). The
# boot: as qemu_command takes it; usb-fdd, the stick served as drive 00h,
# which the loader's writes then go to; usb-fdd-43h-fails, where each
# packet write fails: the loader tries again after a reset, then writes by
# CHS (AH=03h) from then on.
#   case           media  loader  image      boot  answers
write_table=(
    "floppy         2      usb     writable   xhci  written"
    "hard-disk      4      usb     writable   xhci  written"
    "floppy-chs     2      chs     writable   xhci  written"
    "hard-disk-chs  4      chs     writable   xhci  written"
    "usb-fdd        2      usb     writable   usb-fdd  written"
    "43h-fails      2      usb     writable   usb-fdd-43h-fails  written"
    "read-only      4      usb     read-only  xhci  protected"
    "other-place    2      usb     elsewhere  xhci  protected"
    "short-count    2      usb     short      xhci  short"
    "cd-floppy      2      usb     writable   cd    cd"
    "cd-hard-disk   4      usb     writable   cd    cd"
)
# write_sectors MEDIA ANSWERS: the sectors the probe writes (first+count,
# emulated LBA), by its table of cases for SPT sectors a track; none unless
# its writes are taken, only the first two when the count is short.
write_sectors() {
    case $1/$2 in
        2/written) echo "34+4 100+16 200+127" ;;
        4/written) echo "62+4 100+16 200+127 400+127 600+16" ;;
        2/short) echo "34+4 100+16" ;;
    esac
}
# write_line MEDIA ANSWERS: the probe's line (an extended regular
# expression).
write_line() {
    local dl=00 chs packets=
    [ "$1" != 4 ] || dl=80
    case $2 in
        written)
            chs="TRACK=OK BOUNCE=OK MANY=OK PAST=ER04/KEPT FORMAT=ER01"
            packets=" XMANY=OK XBOUNCE=OK XPAST=ER04/0/KEPT" ;;
        short)
            chs="TRACK=OK BOUNCE=OK MANY=ER04 PAST=ER04/KEPT FORMAT=ER01"
            packets=" XMANY=ER04 XBOUNCE=ER04 XPAST=ER04/0/KEPT" ;;
        protected)
            chs="TRACK=ER03 BOUNCE=ER03 MANY=ER03 PAST=ER03/KEPT FORMAT=ER03"
            packets=" XMANY=ER03 XBOUNCE=ER03 XPAST=ER03/0/KEPT" ;;
        cd)
            chs="TRACK=ER03 BOUNCE=ER03 MANY=ER03 PAST=ER03/KEPT FORMAT=ER03"
            packets=" XMANY=ER[0-9A-F]{2} XBOUNCE=ER[0-9A-F]{2} XPAST=ER[0-9A-F]{2}/[0-9]+/KEPT" ;;
    esac
    [ "$1" = 4 ] || packets=
    printf '%s\n' "WRITE-PROBE DL=$dl $chs$packets END"
}
# expect_written IMAGE BEFORE SECTORS: IMAGE is BEFORE with the probe's
# pattern in the emulated sectors SECTORS (first+count ...) of OSBOOT.IMG,
# and else byte for byte the same; prints the sectors that differ.
expect_written() {
    local problem
    problem=$(python3 - "$1" "$2" "$(iso_extent "$2" OSBOOT.IMG)" "$3" <<'EOF'
import struct, sys
after = open(sys.argv[1], "rb").read()
expected = bytearray(open(sys.argv[2], "rb").read())
base = int(sys.argv[3]) * 4
for run in sys.argv[4].split():
    first, count = (int(n) for n in run.split("+"))
    for lba in range(first, first + count):
        pattern = struct.pack("<128I", *(0x57000000 + 128 * lba + j for j in range(128)))
        expected[(base + lba) * 512:(base + lba + 1) * 512] = pattern
if len(after) != len(expected):
    print(f"the image is {len(after)} bytes, not {len(expected)}")
    sys.exit()
wrong = [n for n in range(len(after) // 512) if after[n * 512:(n + 1) * 512] != expected[n * 512:(n + 1) * 512]]
if wrong:
    print(f"{len(wrong)} sectors are not as expected, the first the disk's {wrong[0]} (OSBOOT.IMG's {wrong[0] - base})")
EOF
    ) || fail "cannot compare $1 with its copy before the boot"
    [ -z "$problem" ] || fail "$problem"
}
for media in 2 4; do
    label_messages "writes, media $media"
    make_image "$media" "$work/read-only$media.iso" usb_write_probe.asm
    make_image "$media" "$work/writable$media.iso" usb_write_probe.asm --writable
    for image in read-only writable; do
        patch_image "$media" "$work/$image$media.iso" "$work/$image$media.txt" "$telvaro"
    done
done
first_at=$(setting kWritableFirstAt)
sectors_at=$(setting kWritableSectorsAt)
for row in "${write_table[@]}"; do
    read -r name media loader_kind image kind answers <<< "$row"
    label_messages "$name"
    img=$work/$name.iso
    case $image in
        elsewhere)
            cp "$work/writable$media.iso" "$img"
            le32 $(($(le32_at "$img" $((first_at))) + 4)) | dd of="$img" bs=1 seek=$((first_at)) conv=notrunc status=none ;;
        short)
            cp "$work/writable$media.iso" "$img"
            le32 300 | dd of="$img" bs=1 seek=$((sectors_at)) conv=notrunc status=none ;;
        *) cp "$work/$image$media.iso" "$img" ;;
    esac
    [ "$loader_kind" != chs ] || use_chs_loader "$img"
    cp "$img" "$img.before"
    expected=$(write_line "$media" "$answers")
    line=$(boot_probe "$kind" "$img" "$work/$name.log")
    [[ $line =~ ^$expected$ ]] || fail "$kind boot: the probe reported '$line', not '$expected'" "$work/$name.log"
    [ "$kind" = cd ] || expect_silent "$work/$name.log" "$kind"
    sectors=$(write_sectors "$media" "$answers")
    expect_written "$img" "$img.before" "$sectors"
    echo "$name, $kind: $line; written: ${sectors:-none}"
    rm -f -- "$img" "$img.before"
done

# --- A call from inside a call --------------------------------------------------
# usb_reentry_probe.asm on a 1.44 MB floppy from the stick (xHCI): a timer
# hook calls AH=08h while the probe reads the image; calls that came
# while the loader's handler was under way (on its stack, or from the
# hook's own stack, as under DOS's STACKS=) are answered, as all the
# others, and the reads around them go on.
label_messages "re-entry"
make_image 2 "$work/reentry.iso" usb_reentry_probe.asm
patch_image 2 "$work/reentry.iso" "$work/reentry.txt" "$telvaro"
sum=$(sha256sum < "$work/reentry.iso")
line=$(boot_probe xhci "$work/reentry.iso" "$work/reentry.log")
expected="REENTRY-PROBE DL=00 READ=OK PASSES=[0-9]+ CALLS=[0-9]+ NESTED=[1-9][0-9]* FOREIGN=[1-9][0-9]* FAILED=0 END"
[[ $line =~ ^$expected$ ]] || fail "xhci boot: the probe reported '$line', not '$expected'" "$work/reentry.log"
expect_silent "$work/reentry.log" xhci
expect_unchanged "$work/reentry.iso" "$sum" xhci
echo "re-entry, xhci: $line"

# --- Images the loader refuses, on a stick -----------------------------------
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

# --- The partition table, read by fdisk, sfdisk and parted --------------------
# A BIOS-only image (1.44 MB floppy): entry 1 active, type 00h, from sector
# 0 over the whole image, which fdisk shows as "Empty", sfdisk as type=0
# and parted (which leaves entries of type 00h out) not at all; the disk
# signature is the identifier of their label. Prepared again with the same
# volume creation time (SOURCE_DATE_EPOCH, which the ISO builder takes),
# the system area is the same; with another time the signature is another.
label_messages "partition table"
SOURCE_DATE_EPOCH=1700000000 make_image 2 "$work/table.iso"
SOURCE_DATE_EPOCH=1700000000 make_image 2 "$work/table-again.iso"
SOURCE_DATE_EPOCH=1234567890 make_image 2 "$work/table-other.iso"
# volume_time IMAGE: the creation time of the primary volume descriptor;
# signature IMAGE: the MBR's disk signature, as the label's identifier.
volume_time() { od -An -tx1 -j $((16 * 2048 + 813)) -N 17 "$1" | tr -d ' \n'; }
signature() { od -An -tx4 -j 440 -N 4 "$1" | tr -d ' \n'; }
if [ "$(volume_time "$work/table.iso")" != "$(volume_time "$work/table-again.iso")" ] ||
   [ "$(volume_time "$work/table.iso")" = "$(volume_time "$work/table-other.iso")" ]; then
    fail "the ISO builder did not take SOURCE_DATE_EPOCH for the volume's creation time"
fi
cmp -s -n 32768 "$work/table.iso" "$work/table-again.iso" ||
    fail "the same volume creation time gave another system area"
[ "$(signature "$work/table.iso")" != "$(signature "$work/table-other.iso")" ] ||
    fail "another volume creation time gave the same disk signature"
img=$work/table.iso
sectors=$(( $(wc -c < "$img") / 512 ))
id=0x$(signature "$img")
read_back "$work/fdisk.txt" fdisk -l "$img"
expect_line "$work/fdisk.txt" "Disklabel type: dos"
expect_line "$work/fdisk.txt" "Disk identifier: $id"
expect_line "$work/fdisk.txt" "${img}1 +\* +0 +$((sectors - 1)) +$sectors +[0-9.]+[KMG] +0 +Empty"
read_back "$work/sfdisk.txt" sfdisk -d "$img"
expect_line "$work/sfdisk.txt" "label-id: $id"
expect_line "$work/sfdisk.txt" "${img}1 : start= +0, size= +$sectors, type=0, bootable"
for tool in fdisk sfdisk; do
    [ "$(grep -c "^${img}[0-9]" "$work/$tool.txt")" = 1 ] || fail "$tool shows more than one partition" "$work/$tool.txt"
done
read_back "$work/parted.txt" parted -s "$img" unit s print
expect_line "$work/parted.txt" "Partition Table: msdos"
expect_line "$work/parted.txt" "Disk $img: ${sectors}s"
expect_line "$work/parted.txt" "Number +Start +End +Size +Type +File system +Flags"
! grep -qE '^ *[0-9]+ ' "$work/parted.txt" || fail "parted shows a partition" "$work/parted.txt"
echo "partition table: entry 1 active, type 00h, sectors 0 to $((sectors - 1)), disk identifier $id"

echo "PASS: the patched images boot from a USB stick, an IDE disk and a CD, also as BIOSes with quirks start them; the others are refused"
