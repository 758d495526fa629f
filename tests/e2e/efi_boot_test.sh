#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# End-to-end test: one CD that boots through the BIOS and through UEFI, on
# x86-64 and on ARM64 machines, from a CD and from a USB stick.
#
#   efi_boot_test.sh TOOL TELVARO PREPARE-ISO
#
# TOOL is the ISO builder prepare-iso is told to use (xorriso, genisoimage or
# mkisofs). The test
#   1. assembles bootsector.asm into a 1.44MB boot floppy and compiles
#      efi_marker.c into an x86-64 UEFI application (mingw-w64) and an ARM64
#      one (clang and lld-link),
#   2. prepares a CD from a small folder with prepare-iso --tool TOOL and
#      --efi for each application,
#   3. patches it with telvaro (key 2): the console bytes of a run that
#      patches, and the image byte for byte,
#   4. reads it with dumpet, xorriso, isoinfo, 7z, pycdlib and iso-info, which
#      must all see the files, and those that show El Torito the BIOS default
#      entry and the EFI section entry for EFIBOOT.IMG; and its MBR with
#      fdisk, sfdisk and parted: the active entry 1 of type 00h over the
#      image, entry 2 of type EFh over EFIBOOT.IMG,
#   5. boots it in QEMU with SeaBIOS (the boot sector's report on COM1),
#      with OVMF (x86-64) and with AAVMF (ARM64), each from the CD and from
#      the image written to a USB stick, and with OVMF from a stick whose
#      sector 17 (the El Torito boot record) is zeroed: the marker of the
#      machine's UEFI application on the serial port,
#   6. prepares a second CD whose EFI image is a FAT32 image holding the
#      application, patches it, reads its MBR as in 4 and boots it with
#      OVMF.
# PREPARE-ISO: the program, or a folder that holds prepare-iso.
# Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing: the
# message names it).

set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 TOOL TELVARO PREPARE-ISO" >&2
    exit 2
fi
tool=$1
telvaro=$2
prepare_iso=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"
label_messages "$tool"

skip_without_builder "$tool"
# fdisk, sfdisk and parted are in sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin
skip_unless_installed nasm x86_64-w64-mingw32-gcc mformat mmd mcopy dumpet isoinfo xorriso 7z iso-info \
    qemu-system-i386 qemu-system-x86_64 timeout clang qemu-system-aarch64 fdisk sfdisk parted
skip_without_ovmf
skip_without_aavmf
# lld-link, the PE linker of LLVM: Debian's lld-14 names it lld-link-14.
lld_link=$(command -v lld-link || command -v lld-link-14) || skip "lld-link is not installed (Debian package lld-14)"
python=
for p in python3 /usr/bin/python3; do
    if "$p" -c 'import pycdlib' 2>/dev/null; then python=$p; break; fi
done
[ -n "$python" ] || skip "pycdlib is not installed (Debian package python3-pycdlib)"
prepare_iso=$(prepare_iso_program "$prepare_iso")
work=$(new_work_dir)
remove_at_exit "$work"

# --- 1. the boot images --------------------------------------------------------
make_boot_image "$work/boot.img" "$(media_size 2)"
x86_64-w64-mingw32-gcc -Wall -Wextra -O2 -nostdlib -ffreestanding -fno-stack-protector \
    -mno-red-zone -Wl,--subsystem,10 -e efi_main -o "$work/BOOTX64.EFI" "$here/efi_marker.c" \
    > "$work/cc.txt" 2>&1 || fail "the UEFI application did not compile" "$work/cc.txt"
{ clang --target=aarch64-windows -Wall -Wextra -O2 -ffreestanding -fno-stack-protector -c \
      -o "$work/efi_marker.o" "$here/efi_marker.c" &&
  "$lld_link" /subsystem:efi_application /entry:efi_main /nodefaultlib /out:"$work/BOOTAA64.EFI" \
      "$work/efi_marker.o"; } > "$work/cc-arm64.txt" 2>&1 ||
    fail "the ARM64 UEFI application did not compile" "$work/cc-arm64.txt"

# --- 2. prepare -----------------------------------------------------------------
make_sample_folder "$work/cd"
img=$work/cd.iso
prepare_image "$prepare_iso" "$work/prepare.txt" --tool "$tool" --efi "$work/BOOTX64.EFI" \
    --efi "$work/BOOTAA64.EFI" "$work/boot.img" "$work/cd" "$img"
expect_text "$work/prepare.txt" "press 2" "prepare-iso names no key"
expect_text "$work/prepare.txt" "boots on UEFI too, on x86-64 and ARM64 machines" \
    "prepare-iso does not say the CD boots on both UEFI machines"

# --- 3. patch -------------------------------------------------------------------
# Byte for byte: the default entry behind the validation entry and the boot
# record; the catalog's EFI section stays as prepare-iso wrote it.
cp "$img" "$work/prepared.iso"
patch_image 2 "$img" "$work/out.txt" "$telvaro"
expect_patched_bytes "$work/prepared.iso" "$img" 2

cat_lba=$(iso_extent "$img" BOOTCAT.BIN)
img_lba=$(iso_extent "$img" OSBOOT.IMG)
efi_lba=$(iso_extent "$img" EFIBOOT.IMG)
efi_size=$(iso_size "$img" EFIBOOT.IMG)
[ -n "$efi_lba" ] || fail "EFIBOOT.IMG is not in the root directory"
efi_count=$(( (efi_size + 511) / 512 ))

# --- 4. the readers ---------------------------------------------------------------
# Each reader's output in $work/NAME.txt, its lines matched whole by
# extended regular expressions.
read_back "$work/dumpet.txt" dumpet -i "$img"
tr -d '\t' < "$work/dumpet.txt" > "$work/dumpet-lines.txt" && mv "$work/dumpet-lines.txt" "$work/dumpet.txt"
expect_line "$work/dumpet.txt" "Boot Media emulation type: 1.44MB floppy diskette emulation"
expect_line "$work/dumpet.txt" "Load LBA: $img_lba \(.*\)"
expect_line "$work/dumpet.txt" "Header Indicator: 0x91 \(Final Section Header Entry\)"
expect_line "$work/dumpet.txt" "PlatformId: 0xef \(EFI\)"
expect_line "$work/dumpet.txt" "Section Entries: 1"
expect_line "$work/dumpet.txt" "Boot Media emulation type: no emulation"
expect_line "$work/dumpet.txt" "Load Sectors: $efi_count \(.*\)"
expect_line "$work/dumpet.txt" "Load LBA: $efi_lba \(.*\)"
[ "$(grep -c '^Entry is bootable$' "$work/dumpet.txt")" = 2 ] || fail "dumpet: not two bootable entries" "$work/dumpet.txt"

read_back "$work/xorriso.txt" xorriso -indev "$img" -report_el_torito plain -find / -type f
expect_line "$work/xorriso.txt" "El Torito cat path : /BOOTCAT.BIN"
expect_line "$work/xorriso.txt" "El Torito boot img : +1 +BIOS +y +fd1.4 +0x0000 +0x00 +1 +$img_lba"
expect_line "$work/xorriso.txt" "El Torito boot img : +2 +UEFI +y +none +0x0000 +0x00 +$efi_count +$efi_lba"
expect_line "$work/xorriso.txt" "El Torito img path : +1 +/OSBOOT.IMG"
expect_line "$work/xorriso.txt" "El Torito img path : +2 +/EFIBOOT.IMG"
expect_line "$work/xorriso.txt" "'/docs/long-file-name.txt'"

read_back "$work/isoinfo-d.txt" isoinfo -d -i "$img"
expect_line "$work/isoinfo-d.txt" "El Torito VD version 1 found, boot catalog is in sector $cat_lba"
read_back "$work/isoinfo-f.txt" isoinfo -f -R -i "$img"
for f in /BOOTCAT.BIN /OSBOOT.IMG /EFIBOOT.IMG /hello.txt /docs/long-file-name.txt; do
    expect_line "$work/isoinfo-f.txt" "$f"
done

read_back "$work/7z.txt" 7z l "$img"
for f in BOOTCAT.BIN OSBOOT.IMG EFIBOOT.IMG hello.txt docs/long-file-name.txt; do
    expect_line "$work/7z.txt" ".* $f"
done
expect_line "$work/7z.txt" ".* \[BOOT\]/1-Boot-1\.44M\.img"
expect_line "$work/7z.txt" ".* \[BOOT\]/2-Boot-NoEmul\.img"

read_back "$work/pycdlib.txt" "$python" -c '
import sys, pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
for child in iso.list_children(iso_path="/"):
    print(child.file_identifier().decode())
iso.close()' "$img"
for f in BOOTCAT.BIN OSBOOT.IMG EFIBOOT.IMG HELLO.TXT DOCS; do
    expect_line "$work/pycdlib.txt" "$f(;1)?"
done

read_back "$work/iso-info.txt" iso-info --no-header -f -i "$img"
for f in BOOTCAT.BIN OSBOOT.IMG EFIBOOT.IMG hello.txt; do
    expect_line "$work/iso-info.txt" ".*/$f(;1)?"
done

# As a disk: blkid sees ISO 9660, and the MBR's entry 2, type EFh (entry 1
# is the active entry of type 00h over the image), holds the FAT file system
# with both applications, which mtools reads at the partition's offset.
read_back "$work/blkid.txt" blkid -p -o export "$img"
expect_line "$work/blkid.txt" "TYPE=iso9660"
partition=$(python3 -c 'import struct, sys
mbr = open(sys.argv[1], "rb").read(512)
first, entry = mbr[446:462], mbr[462:478]
assert mbr[510:512] == b"\x55\xaa" and first[0] == 0x80 and first[4] == 0, first.hex()
assert entry[4] == 0xEF and entry[1:4] == b"\xfe\xff\xff", entry.hex()
print(struct.unpack("<I", entry[8:12])[0] * 512)' "$img") || fail "the MBR holds no EFh partition"
read_back "$work/mdir.txt" env MTOOLS_SKIP_CHECK=1 mdir -i "$img@@$partition" ::/EFI/BOOT
for name in BOOTX64 BOOTAA64; do
    grep -q "^$name *EFI" "$work/mdir.txt" || fail "mtools finds no $name.EFI in the EFh partition" "$work/mdir.txt"
done

# expect_partitions NAME: the MBR of $work/NAME.iso as fdisk, sfdisk and
# parted read it: entry 1 active, type 00h, from sector 0 over the whole
# image (fdisk shows it as "Empty", parted leaves it out), and entry 2 type
# EFh over EFIBOOT.IMG: from its extent, in 512-byte sectors, for its size
# in 512-byte sectors, rounded up; no other entry.
expect_partitions() {
    local image=$work/$1.iso sectors start count tool
    sectors=$(( $(wc -c < "$image") / 512 ))
    start=$(( $(iso_extent "$image" EFIBOOT.IMG) * 4 ))
    count=$(( ($(iso_size "$image" EFIBOOT.IMG) + 511) / 512 ))
    read_back "$work/$1-fdisk.txt" fdisk -l "$image"
    expect_line "$work/$1-fdisk.txt" "${image}1 +\* +0 +$((sectors - 1)) +$sectors +[0-9.]+[KMG] +0 +Empty"
    expect_line "$work/$1-fdisk.txt" "${image}2 +$start +$((start + count - 1)) +$count +[0-9.]+[KMG] +ef +EFI .*"
    read_back "$work/$1-sfdisk.txt" sfdisk -d "$image"
    expect_line "$work/$1-sfdisk.txt" "${image}1 : start= +0, size= +$sectors, type=0, bootable"
    expect_line "$work/$1-sfdisk.txt" "${image}2 : start= +$start, size= +$count, type=ef"
    for tool in fdisk sfdisk; do
        [ "$(grep -c "^${image}[0-9]" "$work/$1-$tool.txt")" = 2 ] ||
            fail "$tool shows other partitions than entries 1 and 2" "$work/$1-$tool.txt"
    done
    read_back "$work/$1-parted.txt" parted -s "$image" unit s print
    expect_line "$work/$1-parted.txt" "Partition Table: msdos"
    expect_line "$work/$1-parted.txt" " 2 +${start}s +$((start + count - 1))s +${count}s +primary .* esp"
    [ "$(grep -cE '^ *[0-9]+ ' "$work/$1-parted.txt")" = 1 ] ||
        fail "parted shows other partitions than entry 2" "$work/$1-parted.txt"
}
expect_partitions cd

# --- 5. boot ----------------------------------------------------------------------
# SeaBIOS: the boot sector's report on COM1. OVMF and AAVMF: the console
# goes to the serial port too, where the UEFI application writes its
# marker. Written to a stick, the same image: the firmware finds the EFI
# system partition that prepare-iso's partition table names.
boot_in_qemu bios "$img" "$work/seabios.txt" 15 "TELVARO-BOOT DL=00 SPT=18 HEADS=2 CYLS=80"
boot_in_qemu uefi "$img" "$work/ovmf.txt" 30 "TELVARO-EFI-BOOT x86-64"
boot_in_qemu uefi-stick "$img" "$work/ovmf-stick.txt" 30 "TELVARO-EFI-BOOT x86-64"
# The stick once more with sector 17's boot record zeroed: without El
# Torito OVMF can find the EFI system partition only by the MBR's EFh entry.
cp "$img" "$work/no-record.iso"
dd if=/dev/zero of="$work/no-record.iso" bs=2048 seek=17 count=1 conv=notrunc status=none
boot_in_qemu uefi-stick "$work/no-record.iso" "$work/ovmf-stick-mbr.txt" 30 "TELVARO-EFI-BOOT x86-64"
boot_in_qemu arm64 "$img" "$work/aavmf.txt" 30 "TELVARO-EFI-BOOT ARM64"
boot_in_qemu arm64-stick "$img" "$work/aavmf-stick.txt" 30 "TELVARO-EFI-BOOT ARM64"

# --- 6. a FAT32 EFI image -----------------------------------------------------------
# FAT32 takes at least 65525 clusters: 33 MiB of 512-byte clusters, more
# than the catalog's 16-bit count of 512-byte sectors states, which
# prepare-iso warns about.
truncate -s 33M "$work/fat32.img"
export MTOOLS_SKIP_CHECK=1
if ! { mformat -F -i "$work/fat32.img" :: && mmd -i "$work/fat32.img" ::/EFI ::/EFI/BOOT &&
       mcopy -i "$work/fat32.img" "$work/BOOTX64.EFI" ::/EFI/BOOT/BOOTX64.EFI; } > "$work/mtools.txt" 2>&1; then
    fail "mtools did not make the FAT32 image" "$work/mtools.txt"
fi
prepare_image "$prepare_iso" "$work/prepare32.txt" --tool "$tool" --efi "$work/fat32.img" \
    "$work/boot.img" "$work/cd" "$work/fat32.iso"
expect_text "$work/prepare32.txt" "more than the boot catalog's count can state" "prepare-iso, FAT32"
patch_image 2 "$work/fat32.iso" "$work/out32.txt" "$telvaro"
expect_partitions fat32
boot_in_qemu uefi "$work/fat32.iso" "$work/ovmf32.txt" 30 "TELVARO-EFI-BOOT x86-64"

echo "PASS ($tool): the CD booted in SeaBIOS, in OVMF and in AAVMF, from a CD and a stick (in OVMF also without El Torito), and with a FAT32 EFI image in OVMF"
