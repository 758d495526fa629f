#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# End-to-end test: a CD whose ESP is given as a folder boots with Secure
# Boot on, through Debian's signed shim and GRUB, under Microsoft's keys.
#
#   secure_boot_test.sh TELVARO PREPARE-ISO
#
# TELVARO and PREPARE-ISO are the built programs. The test
#   1. lays out an ESP as a folder: Debian's signed shim as
#      EFI/BOOT/BOOTX64.EFI, its key manager as mmx64.efi, and GRUB's
#      signed build for CDs as grubx64.efi, the second stage shim starts,
#      and telvaro.cfg beside them; and a folder for the CD whose
#      /.disk/info GRUB searches for and whose /boot/grub/grub.cfg it reads:
#      it prints GRUB's $cmdpath, reads telvaro.cfg from there and halts,
#   2. has PREPARE-ISO refuse shim given alone, naming grubx64.efi and
#      --efi DIR, then prepares the CD with --efi DIR and patches it with
#      TELVARO (key 2),
#   3. boots it on OVMF with Secure Boot on (Microsoft's keys, a fresh
#      variable store each time) from the CD, from a stick, and from a
#      stick whose El Torito boot record (sector 17) is damaged so that the
#      firmware takes the MBR's entry 2: GRUB's words on the serial port,
#      its $cmdpath the CD's /EFI/BOOT through El Torito (where telvaro.cfg
#      comes from the ISO 9660 tree) and entry 2's FAT without it; and the
#      floppy of the same image on SeaBIOS,
#   4. shows that Secure Boot is on: efi_marker.c, compiled with mingw-w64
#      and signed by nobody, is refused there and runs on the plain OVMF.
# Each boot's seconds are shown.
# Exit status: 0 passed, 1 failed, 77 skipped (a tool, a firmware or a
# signed package is missing: the message names it).

set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 TELVARO PREPARE-ISO" >&2
    exit 2
fi
telvaro=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"

shim=/usr/lib/shim/shimx64.efi.signed                         # shim-signed
mok_manager=/usr/lib/shim/mmx64.efi.signed                    # shim-helpers-amd64-signed
grub_cd=/usr/lib/grub/x86_64-efi-signed/gcdx64.efi.signed     # grub-efi-amd64-signed

skip_unless_installed nasm x86_64-w64-mingw32-gcc mformat mmd mcopy qemu-system-i386 qemu-system-x86_64 timeout
command -v xorriso >/dev/null || command -v genisoimage >/dev/null || command -v mkisofs >/dev/null ||
    skip "no ISO builder is installed (xorriso, genisoimage or mkisofs)"
skip_without_ovmf
skip_without_secure_ovmf
for file in "$shim" "$mok_manager" "$grub_cd"; do
    [ -f "$file" ] || skip "Debian's signed shim and GRUB are not installed ($file: shim-signed, grub-efi-amd64-signed)"
done
prepare_iso=$(prepare_iso_program "$2")

work=$(new_work_dir)
qemu_pid=
# QEMU of a boot that is still running ends with the test.
trap 'if [ -n "$qemu_pid" ]; then kill "$qemu_pid" 2>/dev/null || true; fi; rm -rf -- "$work"' EXIT

# --- 1. the ESP and the CD's folder ----------------------------------------------
mkdir -p "$work/esp/EFI/BOOT" "$work/cd/.disk" "$work/cd/boot/grub"
cp "$shim" "$work/esp/EFI/BOOT/BOOTX64.EFI"
cp "$mok_manager" "$work/esp/EFI/BOOT/mmx64.efi"
cp "$grub_cd" "$work/esp/EFI/BOOT/grubx64.efi"
echo 'echo "TELVARO-BESIDE-GRUB"' > "$work/esp/EFI/BOOT/telvaro.cfg"
echo "telvaro Secure Boot test" > "$work/cd/.disk/info"
cat > "$work/cd/boot/grub/grub.cfg" <<'CFG'
echo "TELVARO-SECURE-BOOT cmdpath=$cmdpath"
source $cmdpath/telvaro.cfg
halt
CFG
make_boot_image "$work/boot.img" "$(media_size 2)"

# --- 2. prepare and patch --------------------------------------------------------
if "$prepare_iso" --efi "$work/esp/EFI/BOOT/BOOTX64.EFI" "$work/boot.img" "$work/cd" "$work/alone.iso" \
        > "$work/alone.txt" 2>&1; then
    fail "prepare-iso took shim without its second stage" "$work/alone.txt"
fi
expect_text "$work/alone.txt" "is shim, which starts grubx64.efi from its own folder" "prepare-iso, shim alone"
expect_text "$work/alone.txt" "give --efi DIR, a folder laid out as the ESP" "prepare-iso, shim alone"
[ ! -e "$work/alone.iso" ] || fail "prepare-iso wrote an image whose shim finds nothing"

prepare_image "$prepare_iso" "$work/prepare.txt" --efi "$work/esp" "$work/boot.img" "$work/cd" "$work/sb.iso"
expect_text "$work/prepare.txt" "The CD boots on UEFI too, on x86-64 machines" "prepare-iso, --efi DIR"
patch_image 2 "$work/sb.iso" "$work/patch.txt" "$telvaro"

# The stick once more with the El Torito boot record's system identifier
# damaged: the descriptor stays one (GRUB's ISO 9660 reader walks the
# descriptors and stops at one that is not), but the firmware finds no El
# Torito there and takes the EFI system partition of the MBR's entry 2.
cp "$work/sb.iso" "$work/no-record.iso"
printf 'X' | dd of="$work/no-record.iso" bs=1 seek=$((17 * 2048 + 7)) conv=notrunc status=none

# --- 3. boot -----------------------------------------------------------------------
# timed KIND IMAGE LOG MARKER: boot_in_qemu within 60 seconds, its seconds shown.
timed() {
    local start=$SECONDS
    boot_in_qemu "$1" "$2" "$3" 60 "$4"
    echo "ok ($1, ${2##*/}): after $((SECONDS - start)) s"
}
timed secure "$work/sb.iso" "$work/cd.log" "TELVARO-SECURE-BOOT cmdpath=(cd0)/EFI/BOOT"
expect_text "$work/cd.log" "TELVARO-BESIDE-GRUB" "the CD's /EFI/BOOT/telvaro.cfg"
timed secure-stick "$work/sb.iso" "$work/stick.log" "TELVARO-SECURE-BOOT cmdpath=(cd0)/EFI/BOOT"
expect_text "$work/stick.log" "TELVARO-BESIDE-GRUB" "the stick's /EFI/BOOT/telvaro.cfg"
timed secure-stick "$work/no-record.iso" "$work/entry2.log" "TELVARO-SECURE-BOOT cmdpath=(hd0,msdos2)/EFI/BOOT"
expect_text "$work/entry2.log" "TELVARO-BESIDE-GRUB" "entry 2's EFI/BOOT/telvaro.cfg"
timed bios "$work/sb.iso" "$work/seabios.log" "TELVARO-BOOT DL=00 SPT=18 HEADS=2 CYLS=80"

# --- 4. Secure Boot is on ----------------------------------------------------------
x86_64-w64-mingw32-gcc -Wall -Wextra -O2 -ffreestanding -fno-stack-protector -nostdlib -mno-red-zone \
    -Wl,--subsystem,10 -e efi_main -o "$work/BOOTX64.EFI" "$here/efi_marker.c" > "$work/cc.txt" 2>&1 ||
    fail "the marker application did not compile" "$work/cc.txt"
prepare_image "$prepare_iso" "$work/prepare-marker.txt" --efi "$work/BOOTX64.EFI" "$work/boot.img" "$work/cd" \
    "$work/marker.iso"
start=$SECONDS
refused_in_qemu secure "$work/marker.iso" "$work/refused.log" 60
! grep -qaF "TELVARO-EFI-BOOT" "$work/refused.log" || fail "the unsigned application ran with Secure Boot on" "$work/refused.log"
echo "ok (secure, marker.iso): refused after $((SECONDS - start)) s: $refused_as"
timed uefi "$work/marker.iso" "$work/plain.log" "TELVARO-EFI-BOOT x86-64"

echo "PASS: shim, GRUB and its grub.cfg booted with Secure Boot on from the CD, a stick and entry 2, the floppy on SeaBIOS; the unsigned application was refused there and ran on the plain OVMF"
