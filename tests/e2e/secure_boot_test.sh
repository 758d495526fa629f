#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# End-to-end test: a CD whose ESP is given as a folder boots with Secure
# Boot on, through Debian's signed shim and GRUB, under Microsoft's keys.
#
#   secure_boot_test.sh TELVARO PREPARE-ISO CACHE
#
# TELVARO and PREPARE-ISO are the built programs; CACHE is a folder (made
# when missing) for Debian's arm64 packages of shim and GRUB, which
# apt-get download fetches from the package mirror once (the arm64
# architecture known to apt, as tools/install-deps makes it) and dpkg-deb
# -x unpacks there. The test
#   1. lays out an ESP as a folder: Debian's signed shim as
#      EFI/BOOT/BOOTX64.EFI, its key manager as mmx64.efi, and GRUB's
#      signed build for CDs as grubx64.efi, the second stage shim starts,
#      the same for ARM64 (BOOTAA64.EFI, mmaa64.efi, grubaa64.efi), and
#      telvaro.cfg beside them; and a folder for the CD whose
#      /.disk/info GRUB searches for and whose /boot/grub/grub.cfg it reads:
#      it prints GRUB's $cmdpath, reads telvaro.cfg from there and halts,
#   2. has PREPARE-ISO refuse shim given alone, naming grubx64.efi and
#      --efi DIR, then prepares the CD with --efi DIR and patches it with
#      TELVARO (key 2),
#   3. boots it on OVMF and on AAVMF with Secure Boot on (Microsoft's
#      keys, a fresh variable store each time) from the CD, from a stick, and from a
#      stick whose El Torito boot record (sector 17) is damaged so that the
#      firmware takes the MBR's entry 2: GRUB's words on the serial port,
#      its $cmdpath the CD's /EFI/BOOT through El Torito (where telvaro.cfg
#      comes from the ISO 9660 tree) and entry 2's FAT without it; and the
#      floppy of the same image on SeaBIOS,
#   4. shows that Secure Boot is on: efi_marker.c, compiled with mingw-w64
#      (and for ARM64 with clang and lld-link) and signed by nobody, is
#      refused there and runs on the plain OVMF (and AAVMF).
# Each boot's seconds are shown. When the arm64 packages cannot be
# fetched, the x86-64 boots run alone and the test says so.
# Exit status: 0 passed, 1 failed, 77 skipped (a tool, a firmware or a
# signed package is missing: the message names it).

set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 TELVARO PREPARE-ISO CACHE" >&2
    exit 2
fi
telvaro=$1
cache=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"

shim=/usr/lib/shim/shimx64.efi.signed                         # shim-signed
mok_manager=/usr/lib/shim/mmx64.efi.signed                    # shim-helpers-amd64-signed
grub_cd=/usr/lib/grub/x86_64-efi-signed/gcdx64.efi.signed     # grub-efi-amd64-signed

skip_unless_installed nasm x86_64-w64-mingw32-gcc clang mformat mmd mcopy qemu-system-i386 qemu-system-x86_64 \
    qemu-system-aarch64 timeout apt-get dpkg-deb
command -v xorriso >/dev/null || command -v genisoimage >/dev/null || command -v mkisofs >/dev/null ||
    skip "no ISO builder is installed (xorriso, genisoimage or mkisofs)"
skip_without_ovmf
skip_without_secure_ovmf
skip_without_aavmf
skip_without_secure_aavmf
# lld-link, the PE linker of LLVM: Debian's lld-14 names it lld-link-14.
lld_link=$(command -v lld-link || command -v lld-link-14) || skip "lld-link is not installed (Debian package lld-14)"
for file in "$shim" "$mok_manager" "$grub_cd"; do
    [ -f "$file" ] || skip "Debian's signed shim and GRUB are not installed ($file: shim-signed, grub-efi-amd64-signed)"
done
prepare_iso=$(prepare_iso_program "$2")

# Debian's arm64 builds of shim, its key manager and GRUB, fetched into the
# cache once and unpacked there.
arm64=$cache/arm64
arm64_packages=(shim-signed:arm64 shim-helpers-arm64-signed:arm64 grub-efi-arm64-signed:arm64)
shim_arm64=$arm64/usr/lib/shim/shimaa64.efi.signed
mok_manager_arm64=$arm64/usr/lib/shim/mmaa64.efi.signed
grub_cd_arm64=$arm64/usr/lib/grub/arm64-efi-signed/gcdaa64.efi.signed
arm64_boots=yes
if [ ! -f "$shim_arm64" ] || [ ! -f "$mok_manager_arm64" ] || [ ! -f "$grub_cd_arm64" ]; then
    mkdir -p "$cache/debs"
    rm -f -- "$cache"/debs/*.deb
    if (cd "$cache/debs" && apt-get download "${arm64_packages[@]}") > "$cache/download.txt" 2>&1; then
        for deb in "$cache"/debs/*.deb; do
            dpkg-deb -x "$deb" "$arm64" || fail "dpkg-deb could not unpack $deb"
        done
    else
        cat "$cache/download.txt" >&2
        echo "SKIP (ARM64 only): apt-get download ${arm64_packages[*]} failed (is arm64 known to apt?" \
            "dpkg --add-architecture arm64; apt-get update); the x86-64 boots run alone" >&2
        arm64_boots=no
    fi
fi

work=$(new_work_dir)
qemu_pid=
# QEMU of a boot that is still running ends with the test.
trap 'if [ -n "$qemu_pid" ]; then kill "$qemu_pid" 2>/dev/null || true; fi; rm -rf -- "$work"' EXIT

# --- 1. the ESP and the CD's folder ----------------------------------------------
mkdir -p "$work/esp/EFI/BOOT" "$work/cd/.disk" "$work/cd/boot/grub"
cp "$shim" "$work/esp/EFI/BOOT/BOOTX64.EFI"
cp "$mok_manager" "$work/esp/EFI/BOOT/mmx64.efi"
cp "$grub_cd" "$work/esp/EFI/BOOT/grubx64.efi"
if [ "$arm64_boots" = yes ]; then
    cp "$shim_arm64" "$work/esp/EFI/BOOT/BOOTAA64.EFI"
    cp "$mok_manager_arm64" "$work/esp/EFI/BOOT/mmaa64.efi"
    cp "$grub_cd_arm64" "$work/esp/EFI/BOOT/grubaa64.efi"
fi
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
machines="x86-64 and ARM64"
[ "$arm64_boots" = yes ] || machines=x86-64
expect_text "$work/prepare.txt" "The CD boots on UEFI too, on $machines machines" "prepare-iso, --efi DIR"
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
    local start=$EPOCHREALTIME
    boot_in_qemu "$1" "$2" "$3" 60 "$4"
    echo "ok ($1, ${2##*/}): after $(as_seconds "$(tenths_since "$start")") s"
}
timed secure "$work/sb.iso" "$work/cd.log" "TELVARO-SECURE-BOOT cmdpath=(cd0)/EFI/BOOT"
expect_text "$work/cd.log" "TELVARO-BESIDE-GRUB" "the CD's /EFI/BOOT/telvaro.cfg"
timed secure-stick "$work/sb.iso" "$work/stick.log" "TELVARO-SECURE-BOOT cmdpath=(cd0)/EFI/BOOT"
expect_text "$work/stick.log" "TELVARO-BESIDE-GRUB" "the stick's /EFI/BOOT/telvaro.cfg"
timed secure-stick "$work/no-record.iso" "$work/entry2.log" "TELVARO-SECURE-BOOT cmdpath=(hd0,msdos2)/EFI/BOOT"
expect_text "$work/entry2.log" "TELVARO-BESIDE-GRUB" "entry 2's EFI/BOOT/telvaro.cfg"
if [ "$arm64_boots" = yes ]; then
    timed arm64-secure "$work/sb.iso" "$work/arm64-cd.log" "TELVARO-SECURE-BOOT cmdpath=(cd0)/EFI/BOOT"
    expect_text "$work/arm64-cd.log" "TELVARO-BESIDE-GRUB" "the CD's /EFI/BOOT/telvaro.cfg on ARM64"
    timed arm64-secure-stick "$work/sb.iso" "$work/arm64-stick.log" "TELVARO-SECURE-BOOT cmdpath=(cd0)/EFI/BOOT"
    timed arm64-secure-stick "$work/no-record.iso" "$work/arm64-entry2.log" \
        "TELVARO-SECURE-BOOT cmdpath=(hd0,msdos2)/EFI/BOOT"
fi
timed bios "$work/sb.iso" "$work/seabios.log" "TELVARO-BOOT DL=00 SPT=18 HEADS=2 CYLS=80"

# --- 4. Secure Boot is on ----------------------------------------------------------
x86_64-w64-mingw32-gcc -Wall -Wextra -O2 -ffreestanding -fno-stack-protector -nostdlib -mno-red-zone \
    -Wl,--subsystem,10 -e efi_main -o "$work/BOOTX64.EFI" "$here/efi_marker.c" > "$work/cc.txt" 2>&1 ||
    fail "the marker application did not compile" "$work/cc.txt"
{ clang --target=aarch64-windows -Wall -Wextra -O2 -ffreestanding -fno-stack-protector -c -o "$work/aa64.o" \
      "$here/efi_marker.c" &&
  "$lld_link" /subsystem:efi_application /entry:efi_main /nodefaultlib /out:"$work/BOOTAA64.EFI" "$work/aa64.o"; } \
    >> "$work/cc.txt" 2>&1 || fail "the ARM64 marker application did not compile" "$work/cc.txt"
prepare_image "$prepare_iso" "$work/prepare-marker.txt" --efi "$work/BOOTX64.EFI" --efi "$work/BOOTAA64.EFI" \
    "$work/boot.img" "$work/cd" "$work/marker.iso"
# refused KIND: the marker refused on that firmware, and its words never shown.
refused() {
    local start=$EPOCHREALTIME
    refused_in_qemu "$1" "$work/marker.iso" "$work/$1-refused.log" 60
    ! grep -qaF "TELVARO-EFI-BOOT" "$work/$1-refused.log" ||
        fail "the unsigned application ran with Secure Boot on" "$work/$1-refused.log"
    echo "ok ($1, marker.iso): refused after $(as_seconds "$(tenths_since "$start")") s: $refused_as"
}
refused secure
timed uefi "$work/marker.iso" "$work/plain.log" "TELVARO-EFI-BOOT x86-64"
refused arm64-secure
timed arm64 "$work/marker.iso" "$work/arm64-plain.log" "TELVARO-EFI-BOOT ARM64"

echo "PASS: shim, GRUB and its grub.cfg booted with Secure Boot on, on OVMF and AAVMF, from the CD, a stick and entry 2, the floppy on SeaBIOS; the unsigned application was refused there and ran on the plain firmware"
