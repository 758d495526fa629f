#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# End-to-end test: a real boot program, GRUB, writes through the emulated
# floppy of a patched image, from a USB stick and from a disk through the
# BIOS loader in the image's system area, and the user takes the floppy
# back off the image with the lines README.TXT gives.
#
#   grub_write_test.sh TELVARO PREPARE-ISO
#
# TELVARO and PREPARE-ISO are the built programs. The test
#   1. makes a 1.44 MB FAT12 floppy with GRUB (grub-pc-bin), without root
#      and without a mount: mkfs.fat leaves room in its reserved sectors for
#      GRUB's core.img (grub-mkimage) at sector 1, where boot.img's kernel
#      sector finds it; boot.img's code goes over the boot sector's, and the
#      FAT's parameter block stays. mtools copies grub.cfg and grubenv, an
#      environment block that holds count=0 (grub-editenv). grub.cfg writes
#      to COM1 the count it loaded, counts one up, saves it (save_env), and
#      writes the count it saved or that save_env failed; then it switches
#      the machine off (halt).
#   2. prepares an image of it with PREPARE-ISO and the sample folder, with
#      --writable and without, and patches both with TELVARO (key 2, 1.44 MB
#      floppy),
#   3. boots a copy of an image as each row of boot_table tells, its boots
#      one after the other, each until GRUB switches the machine off: the
#      writable image twice from a USB stick on xHCI in SeaBIOS (then once
#      on EHCI), twice from an IDE disk in SeaBIOS and twice from an ATA
#      disk in Bochs, where each boot loads the count the boot before saved;
#      the writable image twice from a CD, and the read-only one twice from
#      a stick, where save_env fails and the count stays 0,
#   4. on the host: the copy's bytes that the boots changed all lie in
#      OSBOOT.IMG's extent (their 512-byte sectors are printed), and none
#      changed where save_env failed. The floppy is taken back off the copy
#      by the lines of README.TXT, which the test finds there as they stand
#      and runs: xorriso -osirrox extracts OSBOOT.IMG, fsck.fat -n finds it
#      clean, mdir lists it, and mtype shows the count saved last.
# The machines, SeaBIOS in QEMU and Bochs, are machines.sh's.
#
# Exit status: 0 passed, 1 failed, 77 skipped (QEMU, Bochs with its BIOS and
# term display, GRUB's i386-pc images and grub-editenv, mtools, dosfstools
# or xorriso missing).

set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 TELVARO PREPARE-ISO" >&2
    exit 2
fi
telvaro=$1
here=$(cd "$(dirname "$0")" && pwd)
readme=$here/../../README.TXT
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"
# shellcheck source=machines.sh disable=SC1091 # checked with shellcheck -x
. "$here/machines.sh"

grub_images=/usr/lib/grub/i386-pc  # grub-pc-bin

skip_without_machines
skip_unless_installed grub-mkimage grub-editenv mkfs.fat fsck.fat mcopy mmd mdir mtype xorriso
[ -f "$grub_images/boot.img" ] || skip "GRUB's BIOS images are not installed ($grub_images, Debian package grub-pc-bin)"
[ -x "$telvaro" ] || fail "telvaro binary '$telvaro' is not executable"
prepare_iso=$(prepare_iso_program "$2")
work=$(new_work_dir)
remove_at_exit "$work"

# The user's lines of README.TXT that take the floppy back off an image
# (cd.iso) and look at it, run as they stand in a folder that holds the
# image.
readme_lines=(
    "xorriso -osirrox on -indev cd.iso -extract /OSBOOT.IMG osboot.img"
    "fsck.fat -n osboot.img"
    "mdir -i osboot.img ::"
    "mtype -i osboot.img ::/boot/grub/grubenv"
)

# --- The floppy ---------------------------------------------------------------

# make_grub_cfg OUT: GRUB's configuration: COM1, the count loaded from
# grubenv, one up (the loop finds the digit after it), saved, and the
# machine switched off.
make_grub_cfg() {
    cat > "$1" <<'EOF'
serial --unit=0 --speed=115200
terminal_output serial
load_env
echo "loaded count=$count"
set last=0
for digit in 1 2 3 4 5 6 7 8 9; do
  if [ "$count" = "$last" ]; then set next=$digit; fi
  set last=$digit
done
set count=$next
if save_env count; then echo "saved count=$count"; else echo "save_env failed"; fi
halt
EOF
}

# make_grub_floppy OUT: the 1.44 MB floppy: the FAT12 volume's reserved
# sectors hold boot.img's sector and behind it core.img, whose first sector
# (diskboot.img) reads the rest from the sectors that follow it. Its prefix
# /boot/grub is taken on the drive GRUB booted from.
make_grub_floppy() {
    local core=$work/core.img sectors
    grub-mkimage -O i386-pc -p /boot/grub -o "$core" \
        biosdisk part_msdos fat normal loadenv echo test serial terminal halt
    sectors=$((($(stat -c %s "$core") + 511) / 512))
    mkfs.fat -C -R $((1 + sectors)) -i 47525542 -n GRUBENV "$1" 1440 > /dev/null
    # boot.img's jump, then its code from 5Ah on; bytes 3 to 59h are the BPB.
    dd if="$grub_images/boot.img" of="$1" bs=1 count=3 conv=notrunc status=none
    dd if="$grub_images/boot.img" of="$1" bs=1 skip=90 seek=90 count=422 conv=notrunc status=none
    dd if="$core" of="$1" bs=512 seek=1 conv=notrunc status=none
    make_grub_cfg "$work/grub.cfg"
    grub-editenv "$work/grubenv" create
    grub-editenv "$work/grubenv" set count=0
    mmd -i "$1" ::/boot ::/boot/grub
    mcopy -i "$1" "$work/grub.cfg" "$work/grubenv" ::/boot/grub/
}

# --- The boots ----------------------------------------------------------------

# boot_row LOG IMAGE MACHINE SAVES ATTACHMENT...: boots a copy of IMAGE's
# patched image on MACHINE once for each ATTACHMENT, the files of boot N
# named LOG-N; each boot must load the count the boot before saved (SAVES
# yes), or 0 with save_env failed (no). Prints what the boots loaded, the
# 512-byte sectors that changed and the seconds the boots took.
boot_row() {
    local log=$1 image=$2 machine=$3 saves=$4 extent start tenths=0 boot=0 count=0 attachment
    local loaded="" changed="" sector first last user line
    shift 4
    cp "$work/$image.iso" "$log-0.img"
    [ "$machine" != bochs ] || fit_bochs_disk "$log-0.img"
    cp "$log-0.img" "$log.before"
    for attachment in "$@"; do
        [ "$boot" = 0 ] || mv "$log-$((boot - 1)).img" "$log-$boot.img"
        start=$EPOCHREALTIME
        "start_$machine" "$attachment" "$log-$boot"
        wait_for_end "$log-$boot"
        tenths=$((tenths + $(tenths_since "$start")))
        stop_emulator
        grep -qaF "loaded count=$count" "$log-$boot.com1" ||
            fail "boot $((boot + 1)) ($attachment): GRUB did not load count=$count" "$log-$boot.com1"
        loaded+=" $count"
        if [ "$saves" = yes ]; then
            count=$((count + 1))
            grep -qaF "saved count=$count" "$log-$boot.com1" ||
                fail "boot $((boot + 1)) ($attachment): save_env did not save count=$count" "$log-$boot.com1"
        else
            grep -qaF "save_env failed" "$log-$boot.com1" ||
                fail "boot $((boot + 1)) ($attachment): save_env did not fail" "$log-$boot.com1"
        fi
        boot=$((boot + 1))
    done
    mv "$log-$((boot - 1)).img" "$log.img"
    if [ "$saves" = no ]; then
        cmp -s "$log.before" "$log.img" || fail "the image's bytes changed, though save_env failed"
        echo "loaded count$loaded, save_env failed; no byte changed; $(as_seconds "$tenths") s"
        return
    fi

    # Every byte that changed lies in OSBOOT.IMG's extent.
    extent=$(iso_extent "$log.img" OSBOOT.IMG)
    first=$((extent * 4)) last=$((extent * 4 + $(iso_size "$log.img" OSBOOT.IMG) / 512 - 1))
    for sector in $(cmp -l "$log.before" "$log.img" | awk '{ print int(($1 - 1) / 512) }' | uniq || true); do
        if [ "$sector" -lt "$first" ] || [ "$sector" -gt "$last" ]; then
            fail "sector $sector changed, outside OSBOOT.IMG's sectors $first to $last"
        fi
        changed+=" $sector (the floppy's $((sector - first)))"
    done
    [ -n "$changed" ] || fail "no byte of the image changed, though save_env saved"

    # The user's lines, as README.TXT gives them, on the image as cd.iso.
    user=$log.user
    mkdir "$user"
    mv "$log.img" "$user/cd.iso"
    for line in "${readme_lines[@]}"; do
        grep -qxF -- "$line" <<< "$readme_text" || fail "README.TXT gives no line '$line'"
        (cd "$user" && bash -c "$line") >> "$user/out" 2>&1 || fail "'$line' failed" "$user/out"
    done
    grep -qxF "count=$count" "$user/out" || fail "the floppy taken off the image holds no count=$count" "$user/out"
    echo "loaded count$loaded, saved $count; sectors changed:$changed, in OSBOOT.IMG's $first to $last;" \
        "$(as_seconds "$tenths") s"
}

# README.TXT's lines without their indentation.
readme_text=$(sed 's/^ *//' "$readme")
make_sample_folder "$work/cd"
make_grub_floppy "$work/floppy.img"
fsck.fat -n "$work/floppy.img" > "$work/fsck.txt" 2>&1 || fail "the GRUB floppy is not clean" "$work/fsck.txt"
for image in writable read-only; do
    options=()
    [ "$image" = read-only ] || options=(--writable)
    prepare_image "$prepare_iso" "$work/$image.prepare.txt" "${options[@]}" "$work/floppy.img" "$work/cd" \
        "$work/$image.iso"
    patch_image 2 "$work/$image.iso" "$work/$image.patch.txt" "$telvaro"
done

# Each row boots a copy of its image, one boot after the other.
#   image      machine  saves  attachments
boot_table=(
    "writable   seabios  yes    usb-xhci usb-xhci usb-ehci"
    "writable   seabios  yes    ide ide"
    "writable   bochs    yes    disk disk"
    "writable   seabios  no     cd cd"
    "read-only  seabios  no     usb-xhci usb-xhci"
)
for row in "${!boot_table[@]}"; do
    read -r image machine saves attachments <<< "${boot_table[$row]}"
    label_messages "$image, $machine, $attachments"
    # shellcheck disable=SC2086 # the attachments are words
    result=$(trap stop_emulator EXIT && boot_row "$work/row$row" "$image" "$machine" "$saves" $attachments)
    echo "ok ($image, $machine, $attachments): $result"
done
label_messages ""
echo "PASS: GRUB's save_env writes into OSBOOT.IMG from a stick and a disk, and fails from a CD and a read-only stick"
