#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# End-to-end test: real boot programs, Debian's and not ours, boot from a
# patched image on a USB stick and on a hard disk through the BIOS loader in
# its system area, and from a CD, in QEMU (SeaBIOS) and in Bochs (its own
# BIOS).
#
#   real_boot_test.sh TELVARO PREPARE-ISO
#
# TELVARO and PREPARE-ISO are the built programs. The test
#   1. builds three boot images: a 1.44 MB SYSLINUX floppy (FAT12), a 16 MB
#      SYSLINUX hard disk (an MBR with SYSLINUX's mbr.bin and one active FAT16
#      partition) and GRUB's rescue floppy (grub-rescue-pc) as it is shipped,
#      cut short; the SYSLINUX images' syslinux.cfg opens SYSLINUX's serial
#      console on COM1, shows a line of its own (SAY) and waits at the boot:
#      prompt,
#   2. prepares an image of each with PREPARE-ISO and the sample folder
#      (GRUB's with --pad-floppy, which pads its copy to a 1.44 MB floppy) and
#      patches it with TELVARO (key 2, 1.44 MB floppy, or 4, hard disk),
#   3. boots a copy of each image as each row of boot_table tells: SeaBIOS
#      from a CD, from a USB stick on EHCI and on xHCI and from an IDE disk;
#      Bochs from a CD and from an ATA disk. The program's own words must
#      show within 30 seconds (a boot that passes takes a few): SYSLINUX's SAY
#      line on the screen and its boot: prompt on COM1 (syslinux.cfg was
#      read), GRUB's menu on the screen (GRUB is up, beyond its boot
#      sector's "GRUB loading"). The copy's bytes must be the same after the
#      boot (sha256).
# The boots run side by side, a few at a time, each with files of its own;
# each row's result is printed in the table's order.
#
# The screens: SeaBIOS copies its text screen to COM2 (its serial console,
# the fw_cfg file etc/sercon-port) as a terminal's bytes, whose moves of the
# cursor fall at times inside a word: the test draws the screen from them.
# Debian's Bochs has no display without a window but its term display,
# which draws with curses on a pseudo-terminal of its own (whose name Bochs
# prints, "Bochs connected to screen") and at times leaves out what it drew
# until the screen is cleared; and Bochs is built with its debugger, which
# stops before the first instruction. The debugger runs its steps from a
# file (-rc): each emulated second it dumps the text screen's memory
# (B8000h), which the test reads; the term display is read and thrown away.
# Bochs keeps running on SIGTERM: it is ended with SIGKILL.
#
# Exit status: 0 passed, 1 failed, 77 skipped (QEMU, Bochs with its BIOS and
# term display, SYSLINUX, mtools, dosfstools, sfdisk or GRUB's rescue images
# missing).

set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 TELVARO PREPARE-ISO" >&2
    exit 2
fi
telvaro=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"

grub_floppy=/usr/lib/grub-rescue/grub-rescue-floppy.img  # grub-rescue-pc
syslinux_mbr=/usr/lib/syslinux/mbr/mbr.bin                # syslinux-common
bochs_bios=/usr/share/bochs/BIOS-bochs-latest             # bochsbios
bochs_vgabios=/usr/share/bochs/VGABIOS-lgpl-latest        # vgabios

skip_unless_installed qemu-system-i386
qemu-system-i386 -version > /dev/null 2>&1 || skip "qemu-system-i386 does not run"
skip_unless_installed bochs syslinux mcopy mkfs.fat sfdisk
[ -f "$bochs_bios" ] || skip "Bochs's BIOS is not installed ($bochs_bios, Debian package bochsbios)"
[ -f "$bochs_vgabios" ] || skip "the VGA BIOS is not installed ($bochs_vgabios, Debian package vgabios)"
compgen -G "/usr/lib/*/bochs/plugins/libbx_term_gui.so*" > /dev/null ||
    skip "Bochs's term display is not installed (Debian package bochs-term)"
[ -f "$syslinux_mbr" ] || skip "SYSLINUX's MBR is not installed ($syslinux_mbr, Debian package syslinux-common)"
[ -f "$grub_floppy" ] || skip "GRUB's rescue floppy is not installed ($grub_floppy, Debian package grub-rescue-pc)"
require python3 sha256sum
[ -x "$telvaro" ] || fail "telvaro binary '$telvaro' is not executable"
prepare_iso=$(prepare_iso_program "$2")
work=$(new_work_dir)
remove_at_exit "$work"

# Seconds a boot may take until its words show (a boot that passes takes a
# few), the emulated seconds Bochs runs at most, and the boots run at once.
bound=30
bochs_seconds=300
parallel=$(nproc 2>/dev/null || echo 1)
[ "$parallel" -le 4 ] || parallel=4

say_text="SAY of syslinux.cfg on the screen"

# SeaBIOS takes the port of its serial console as a binary number: COM2.
printf '\370\002' > "$work/sercon-port"

# --- The boot images -------------------------------------------------------

# make_syslinux_cfg OUT: SYSLINUX's console also on COM1 (115200 baud), the
# SAY line, and the boot: prompt without a time limit (no kernel is needed).
# SYSLINUX 6.04 writes the SAY line to the screen alone; its banner and its
# prompt also to COM1.
make_syslinux_cfg() {
    printf 'SERIAL 0 115200\nSAY %s\nPROMPT 1\nTIMEOUT 0\n' "$say_text" > "$1"
}

# make_syslinux_floppy OUT: a 1.44 MB FAT12 floppy with SYSLINUX and
# syslinux.cfg.
make_syslinux_floppy() {
    mkfs.fat -C -i 54564c31 "$1" 1440 > /dev/null
    syslinux --install "$1"
    mcopy -i "$1" "$work/syslinux.cfg" ::syslinux.cfg
}

# make_syslinux_disk OUT: a hard disk of two cylinders of sfdisk's geometry
# for an image file (255 heads, 63 sectors a track; 16,450,560 bytes), its
# MBR SYSLINUX's mbr.bin and one active FAT16 partition (06h) from sector
# 2048 to the last of cylinder 1, with SYSLINUX and syslinux.cfg. The loader
# takes the emulated disk's heads and sectors from the partition's end CHS:
# sfdisk must have written 0/32/33 to 1/254/63.
make_syslinux_disk() {
    local start=2048 end=$((2 * 255 * 63)) entry
    truncate -s $((end * 512)) "$1"
    printf 'label: dos\nlabel-id: 0x54564c32\nstart=%s, type=06, bootable\n' "$start" |
        sfdisk --quiet "$1"
    entry=$(od -An -tx1 -j446 -N16 "$1" | tr -d ' \n')
    [ "$entry" = 8020210006fe3f010008000082750000 ] ||
        fail "sfdisk wrote the partition entry $entry, not 0/32/33 to 1/254/63 (LBA 2048, 30082 sectors)"
    mkfs.fat -F 16 --offset "$start" -h "$start" -g 255/63 -i 54564c32 "$1" $(((end - start) / 2)) > /dev/null
    syslinux --install --offset $((start * 512)) "$1"
    mcopy -i "$1@@$((start * 512))" "$work/syslinux.cfg" ::syslinux.cfg
    dd if="$syslinux_mbr" of="$1" bs=440 count=1 conv=notrunc status=none
}

# make_grub_floppy OUT: GRUB's rescue floppy as Debian ships it, cut short
# behind its last file (prepare-iso --pad-floppy pads its copy to 1.44 MB).
make_grub_floppy() {
    cp "$grub_floppy" "$1"
}

# --- Booting ----------------------------------------------------------------

# render_screen terminal|memory SOURCE OUT: the text screen (25 lines of 80
# characters) into OUT: from a terminal's bytes (SeaBIOS's serial console:
# text in UTF-8, carriage returns, line feeds, backspaces, the moves of the
# cursor and the erasures of ECMA-48, a reset; colours and modes left out),
# or from a dump of the text screen's memory at B8000h (a character and its
# attribute per cell, code page 437).
render_screen() {
    python3 - "$@" <<'EOF'
import re, sys
kind, source, out = sys.argv[1:4]
rows, cols = 25, 80
data = open(source, "rb").read()
blank = lambda: [" "] * cols
if kind == "memory":
    cells = data[0::2].decode("cp437").replace("\0", " ")
    screen = [list(cells[i:i + cols].ljust(cols)) for i in range(0, rows * cols, cols)]
else:
    screen = [blank() for _ in range(rows)]
    row = col = 0
    wrap = True
    tokens = r"\x1b\[([0-9;?]*)[ -/]*([@-~])|\x1b[()].|\x1b(.)|[\x00-\x1f]|[^\x00-\x1f\x1b]"
    for token in re.finditer(tokens, data.decode("utf-8", "replace"), re.S):
        text = token.group(0)
        if token.group(2):
            final, private = token.group(2), token.group(1).startswith("?")
            numbers = [int(n) if n else 0 for n in token.group(1).lstrip("?").split(";")]
            n = max(numbers[0], 1)
            if private:
                if final in "hl" and 7 in numbers:
                    wrap = final == "h"
            elif final in "Hf":
                row = min(max(numbers[0], 1), rows) - 1
                col = min(max(numbers[1] if len(numbers) > 1 else 1, 1), cols) - 1
            elif final in "ABCDdG":
                row, col = {"A": (row - n, col), "B": (row + n, col), "C": (row, col + n),
                            "D": (row, col - n), "d": (n - 1, col), "G": (row, n - 1)}[final]
                row, col = min(max(row, 0), rows - 1), min(max(col, 0), cols - 1)
            elif final == "J":
                first = {0: row * cols + col}.get(numbers[0], 0)
                last = {1: row * cols + col + 1}.get(numbers[0], rows * cols)
                for cell in range(first, last):
                    screen[cell // cols][cell % cols] = " "
            elif final == "K":
                first, last = {0: (col, cols), 1: (0, col + 1)}.get(numbers[0], (0, cols))
                screen[row][first:last] = [" "] * (last - first)
        elif token.group(3) == "c":
            screen = [blank() for _ in range(rows)]
            row = col = 0
        elif text in "\n" or (text >= " " and col == cols and wrap):
            if text != "\n":
                col = 0
            row += 1
            if row == rows:
                screen = screen[1:] + [blank()]
                row = rows - 1
        if text == "\r":
            col = 0
        elif text == "\b":
            col = max(col - 1, 0)
        elif len(text) == 1 and text >= " " and not token.group(2):
            col = min(col, cols - 1)
            screen[row][col] = text
            col += 1
with open(out, "w", encoding="utf-8") as text:
    text.write("\n".join("".join(line).rstrip() for line in screen) + "\n")
EOF
}

# start_seabios ATTACHMENT LOG: QEMU boots LOG.img attached as ATTACHMENT
# (cd, usb-ehci, usb-xhci, ide), COM1 written to LOG.com1, the screen's
# copy to LOG.screen; emulator_pid is QEMU's, its messages in LOG.qemu.
start_seabios() {
    local qemu=(qemu-system-i386 -accel tcg -nodefaults -vga none -display none -no-reboot -m 32
                -serial "file:$2.com1" -serial "file:$2.screen"
                -fw_cfg "name=etc/sercon-port,file=$work/sercon-port")
    case $1 in
        cd) qemu+=(-boot order=d -drive "if=ide,media=cdrom,format=raw,readonly=on,file=$2.img") ;;
        usb-ehci | usb-xhci)
            local controller=usb-ehci
            [ "$1" = usb-ehci ] || controller="qemu-xhci"
            qemu+=(-device "$controller,id=usb" -drive "if=none,id=stick,format=raw,file=$2.img"
                   -device "usb-storage,bus=usb.0,drive=stick") ;;
        ide) qemu+=(-drive "if=ide,format=raw,file=$2.img") ;;
        *) fail "no attachment '$1' in QEMU" ;;
    esac
    "${qemu[@]}" > "$2.qemu" 2>&1 < /dev/null &
    emulator_pid=$! emulator_name=QEMU emulator_log=$2.qemu
}

# screen_seabios LOG: LOG.text, the screen that LOG.screen draws.
screen_seabios() {
    [ ! -f "$1.screen" ] || render_screen terminal "$1.screen" "$1.text"
}

# start_bochs ATTACHMENT LOG: Bochs boots LOG.img attached as ATTACHMENT
# (cd, disk), COM1 written to LOG.com1; its debugger dumps the text screen
# into LOG.dump0, LOG.dump1, ... each emulated second (4,000,000
# instructions), $bochs_seconds times, and then ends Bochs. emulator_pid is
# Bochs's, its log LOG.bochs-log; reader_pid is the term display's reader's.
start_bochs() {
    local drive boot screen tries=0 second
    case $1 in
        cd) drive="type=cdrom, path=$2.img, status=inserted"; boot=cdrom ;;
        disk) drive="type=disk, path=$2.img, mode=flat"; boot=disk ;;
        *) fail "no attachment '$1' in Bochs" ;;
    esac
    cat > "$2.bochsrc" <<EOF
megs: 32
cpu: count=1, ips=4000000
romimage: file=$bochs_bios
vgaromimage: file=$bochs_vgabios
config_interface: textconfig
display_library: term
ata0: enabled=1, ioaddr1=0x1f0, ioaddr2=0x3f0, irq=14
ata0-master: $drive
boot: $boot
com1: enabled=1, mode=file, dev=$2.com1
clock: sync=none
speaker: enabled=0
log: $2.bochs-log
panic: action=fatal
error: action=report
info: action=ignore
debug: action=ignore
EOF
    for ((second = 0; second < bochs_seconds; second++)); do
        printf 'sb 4000000\nc\nwritemem "%s" 0xb8000 4000\n' "$2.dump$second"
    done > "$2.debugger"
    bochs_dump=0
    TERM=vt100 LINES=25 COLUMNS=80 bochs -q -f "$2.bochsrc" -rc "$2.debugger" > "$2.console" 2>&1 < /dev/null &
    emulator_pid=$! emulator_name=Bochs emulator_log=$2.bochs-log
    until screen=$(sed -n 's/^Bochs connected to screen "\(.*\)".*/\1/p' "$2.console") && [ -n "$screen" ]; do
        if ! kill -0 "$emulator_pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
            fail "Bochs did not open its screen" "$2.console"
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    # Bochs waits when no one reads its term display.
    cat "$screen" > /dev/null 2>&1 &
    reader_pid=$!
}

# screen_bochs LOG: LOG.text, the screen of the newest dump (one being
# written shows less, until the next look); the older dumps are removed.
screen_bochs() {
    local old=()
    while [ -e "$1.dump$((bochs_dump + 1))" ]; do
        old+=("$1.dump$bochs_dump")
        bochs_dump=$((bochs_dump + 1))
    done
    [ ${#old[@]} = 0 ] || rm -f -- "${old[@]}"
    [ ! -e "$1.dump$bochs_dump" ] || render_screen memory "$1.dump$bochs_dump" "$1.text"
}

# stop_emulator: ends the emulator and the term display's reader, if started.
stop_emulator() {
    local pid
    for pid in ${emulator_pid:-} ${reader_pid:-}; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    emulator_pid="" reader_pid=""
}

# wait_for_words LOG MACHINE SERIAL SCREEN: waits until LOG.com1 holds
# SERIAL (none: "-") and MACHINE's screen (LOG.text) SCREEN; fails,
# showing the screen, when the emulator ends first (with the end of its
# messages; what it left is looked at once more) or $bound seconds pass.
wait_for_words() {
    local log=$1 machine=$2 serial=$3 screen=$4 tries=0 ended=no
    : > "$log.text"
    until "screen_$machine" "$log" && grep -qF -- "$screen" "$log.text" &&
          { [ "$serial" = - ] || grep -qaF -- "$serial" "$log.com1" 2>/dev/null; }; do
        if [ "$ended" = yes ]; then
            tail -n 5 "$emulator_log" >&2
            fail "$emulator_name ended before its program's words showed" "$log.text"
        fi
        kill -0 "$emulator_pid" 2>/dev/null || ended=yes
        if [ "$tries" -ge $((bound * 5)) ]; then
            if grep -qF -- "$screen" "$log.text"; then
                fail "no '$serial' on COM1 within $bound seconds" "$log.com1"
            fi
            fail "no '$screen' on the screen within $bound seconds" "$log.text"
        fi
        tries=$((tries + 1))
        sleep 0.2
    done
}

# boot_case FIXTURE MACHINE ATTACHMENT SERIAL SCREEN: boots a copy of
# FIXTURE's patched image on MACHINE (seabios, bochs) attached as
# ATTACHMENT until COM1 shows SERIAL ("-": nothing asked) and the screen
# SCREEN; the copy's bytes must stay the same. Prints the seconds the words
# took from the emulator's start. A Bochs disk is a whole number of
# cylinders of the geometry Bochs gives a flat image (16 heads, 63 sectors a
# track): the copy is padded with zeros, as a disk is larger than the image
# on it.
boot_case() {
    local fixture=$1 machine=$2 attachment=$3 log=$work/$1-$2-$3 sum size start tenths
    local cylinder=$((16 * 63 * 512))
    cp "$work/$fixture.iso" "$log.img"
    if [ "$machine/$attachment" = bochs/disk ]; then
        size=$(stat -c %s "$log.img")
        truncate -s $(((size + cylinder - 1) / cylinder * cylinder)) "$log.img"
    fi
    sum=$(sha256sum < "$log.img")
    trap stop_emulator EXIT
    start=${EPOCHREALTIME/[.,]/}
    "start_$machine" "$attachment" "$log"
    wait_for_words "$log" "$machine" "$4" "$5"
    tenths=$(((${EPOCHREALTIME/[.,]/} - start) / 100000))
    stop_emulator
    [ "$(sha256sum < "$log.img")" = "$sum" ] || fail "the image's bytes changed"
    rm -f -- "$log.img" "$log.img.lock"
    echo "$((tenths / 10)).$((tenths % 10))"
}

# --- The images and the boots ------------------------------------------------
#   fixture          prepare-iso   key  on COM1  on the screen
fixture_table=(
    "syslinux-floppy  -             2    boot:    $say_text"
    "syslinux-disk    -             4    boot:    $say_text"
    "grub-floppy      --pad-floppy  2    -        GNU GRUB  version"
)

# Each boot; a row with a reason after its attachment is skipped.
#   fixture          machine  attachment  (reason to skip)
boot_table=(
    "syslinux-floppy  seabios  cd"
    "syslinux-floppy  seabios  usb-ehci"
    "syslinux-floppy  seabios  usb-xhci"
    "syslinux-floppy  seabios  ide"
    "syslinux-floppy  bochs    cd"
    "syslinux-floppy  bochs    disk"
    "syslinux-disk    seabios  cd"
    "syslinux-disk    seabios  usb-ehci"
    "syslinux-disk    seabios  usb-xhci"
    "syslinux-disk    seabios  ide"
    # Bochs's BIOS (rombios) does not emulate a hard disk from a CD, as its
    # source says ("can not boot and emulate a hard-disk"): SYSLINUX's MBR
    # reads its partition's boot sector by CHS (the emulation has no AH=41h)
    # and gets the MBR again, which starts over for ever.
    "syslinux-disk    bochs    cd        Bochs's BIOS emulates no hard disk from a CD"
    "syslinux-disk    bochs    disk"
    "grub-floppy      seabios  cd"
    "grub-floppy      seabios  usb-ehci"
    "grub-floppy      seabios  usb-xhci"
    "grub-floppy      seabios  ide"
    "grub-floppy      bochs    cd"
    "grub-floppy      bochs    disk"
)

make_syslinux_cfg "$work/syslinux.cfg"
make_sample_folder "$work/cd"
declare -A serial_words screen_words
for row in "${fixture_table[@]}"; do
    read -r fixture option key serial screen <<< "$row"
    label_messages "$fixture"
    "make_${fixture//-/_}" "$work/$fixture.img"
    options=()
    [ "$option" = - ] || options=("$option")
    prepare_image "$prepare_iso" "$work/$fixture.prepare.txt" "${options[@]}" "$work/$fixture.img" "$work/cd" \
        "$work/$fixture.iso"
    patch_image "$key" "$work/$fixture.iso" "$work/$fixture.patch.txt" "$telvaro"
    serial_words[$fixture]=$serial
    screen_words[$fixture]=$screen
done

# Each boot in a subshell of its own, its messages in its files; at most
# $parallel at once.
pids=()
for row in "${boot_table[@]}"; do
    read -r fixture machine attachment reason <<< "$row"
    log=$work/$fixture-$machine-$attachment
    if [ -n "$reason" ]; then
        pids+=(-)
        continue
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done
    (
        label_messages "$fixture, $machine, $attachment"
        boot_case "$fixture" "$machine" "$attachment" "${serial_words[$fixture]}" "${screen_words[$fixture]}"
    ) > "$log.out" 2> "$log.err" &
    pids+=($!)
done

failed=0
for i in "${!boot_table[@]}"; do
    read -r fixture machine attachment reason <<< "${boot_table[$i]}"
    log=$work/$fixture-$machine-$attachment
    if [ "${pids[$i]}" = - ]; then
        echo "SKIP ($fixture, $machine, $attachment): $reason"
        continue
    fi
    status=0
    wait "${pids[$i]}" || status=$?
    if [ "$status" = 0 ]; then
        echo "ok ($fixture, $machine, $attachment): the words showed after $(cat "$log.out") s"
    else
        cat "$log.err" >&2
        failed=$((failed + 1))
    fi
done
label_messages ""
[ "$failed" = 0 ] || fail "$failed of the boots failed"
echo "PASS: SYSLINUX and GRUB boot from the patched images on a USB stick, a hard disk and a CD"
