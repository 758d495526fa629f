#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sourced by the benchmarks that boot real programs through the BIOS loader
# (usb_boot_time.sh, usb_boot_commands.sh), which make the same images.

grub_floppy=/usr/lib/grub-rescue/grub-rescue-floppy.img

# boot_floppies: in the current folder, GRUB's rescue floppy (grub.img,
# from grub-rescue-pc), a FAT12 floppy with SYSLINUX whose syslinux.cfg
# opens COM1 and waits at the boot: prompt (syslinux.img), and the folder
# cd that the images are built over.
boot_floppies() {
  cp "$grub_floppy" grub.img
  printf 'SERIAL 0 115200\nPROMPT 1\nTIMEOUT 0\n' > syslinux.cfg
  mkfs.fat -C syslinux.img 1440 > /dev/null
  syslinux --install syslinux.img
  mcopy -i syslinux.img syslinux.cfg ::syslinux.cfg
  mkdir cd
  echo "Hello, world" > cd/hello.txt
}

# patched_image TELVARO PROGRAM IMAGE: IMAGE.iso prepared from PROGRAM.img
# and cd by the prepare-iso beside TELVARO (GRUB's floppy with
# --pad-floppy), and patched by TELVARO with key 2 (a 1.44 MB floppy); exits
# 2 when the patch fails.
patched_image() {
  local options=()
  [ "$2" != grub ] || options=(--pad-floppy)
  "$(dirname "$1")/prepare-iso" "${options[@]}" "$2.img" cd "$3.iso" > "$3.prepare.txt"
  printf 2 | "$1" "$3.iso" > "$3.patch.txt"
  grep -q 'ISO Patch Successful' "$3.patch.txt" ||
    { echo "$(basename "$0" .sh): the patch of $3.iso failed" >&2; cat "$3.patch.txt" >&2; exit 2; }
}
