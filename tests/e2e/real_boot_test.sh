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
# each row's result is printed in the table's order. The machines, and how
# the test reads their screens, are machines.sh's.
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
# shellcheck source=machines.sh disable=SC1091 # checked with shellcheck -x
. "$here/machines.sh"

grub_floppy=/usr/lib/grub-rescue/grub-rescue-floppy.img  # grub-rescue-pc
syslinux_mbr=/usr/lib/syslinux/mbr/mbr.bin                # syslinux-common

skip_without_machines
skip_unless_installed syslinux mcopy mkfs.fat sfdisk
[ -f "$syslinux_mbr" ] || skip "SYSLINUX's MBR is not installed ($syslinux_mbr, Debian package syslinux-common)"
[ -f "$grub_floppy" ] || skip "GRUB's rescue floppy is not installed ($grub_floppy, Debian package grub-rescue-pc)"
require python3 sha256sum
[ -x "$telvaro" ] || fail "telvaro binary '$telvaro' is not executable"
prepare_iso=$(prepare_iso_program "$2")
work=$(new_work_dir)
remove_at_exit "$work"

# The boots run at once (a boot may take $bound seconds until its words
# show; one that passes takes a few).
parallel=$(nproc 2>/dev/null || echo 1)
[ "$parallel" -le 4 ] || parallel=4

say_text="SAY of syslinux.cfg on the screen"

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

# boot_case FIXTURE MACHINE ATTACHMENT SERIAL SCREEN: boots a copy of
# FIXTURE's patched image on MACHINE (seabios, bochs) attached as
# ATTACHMENT until COM1 shows SERIAL ("-": nothing asked) and the screen
# SCREEN; the copy's bytes must stay the same. Prints the seconds the words
# took from the emulator's start.
boot_case() {
    local fixture=$1 machine=$2 attachment=$3 log=$work/$1-$2-$3 sum start tenths
    cp "$work/$fixture.iso" "$log.img"
    [ "$machine/$attachment" != bochs/disk ] || fit_bochs_disk "$log.img"
    sum=$(sha256sum < "$log.img")
    trap stop_emulator EXIT
    start=$EPOCHREALTIME
    "start_$machine" "$attachment" "$log"
    wait_for_words "$log" "$machine" "$4" "$5"
    tenths=$(tenths_since "$start")
    stop_emulator
    [ "$(sha256sum < "$log.img")" = "$sum" ] || fail "the image's bytes changed"
    rm -f -- "$log.img" "$log.img.lock"
    as_seconds "$tenths"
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
