#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# End-to-end test: every UEFI machine that prepare-iso names boots the
# image, on the firmwares QEMU runs for it: OVMF for x86-64 and for IA-32,
# AAVMF and U-Boot for ARM64, U-Boot for RISC-V 64.
#
#   efi_machines_test.sh TELVARO PREPARE-ISO
#
# TELVARO and PREPARE-ISO are the built programs. The test
#   1. compiles efi_marker.c into a UEFI application for each machine:
#      x86-64 with mingw-w64, ARM64 and IA-32 (PE32) with clang and
#      lld-link, RISC-V 64 with clang and ld.lld into an ELF file that
#      make_pe.py wraps in PE32+ headers; the IA-32 and RISC-V files' PE
#      headers must name their machine, their kind (PE32, PE32+) and
#      subsystem 10,
#   2. prepares the RISC-V application alone with PREPARE-ISO, which must
#      take it as one for RISC-V 64, then one image with all four
#      applications (--efi for each) and one with Debian's memtest86+ for
#      IA-32 (memtest86+ia32.efi), and patches both with TELVARO (key 2),
#   3. boots them as each row of boot_table tells, from a CD, a USB stick or
#      a virtio disk: each firmware must start its own machine's
#      application, whose marker ("TELVARO-EFI-BOOT IA-32", ...) shows on
#      the serial port, and memtest86+ must draw its screen. Rows with a
#      reason are media that the firmware cannot boot at all: the test says
#      so and goes on.
# The CD and the stick on OVMF x86-64 and on AAVMF are efi_boot_test.sh's;
# here these two firmwares boot the image of all four machines as a disk.
# Exit status: 0 passed, 1 failed, 77 skipped (a compiler, QEMU or a
# firmware is missing: the message names it).

set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 TELVARO PREPARE-ISO" >&2
    exit 2
fi
telvaro=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"

uboot_arm64=/usr/lib/u-boot/qemu_arm64/u-boot.bin                  # u-boot-qemu
uboot_riscv64=/usr/lib/u-boot/qemu-riscv64_smode/u-boot.bin        # u-boot-qemu
opensbi=/usr/lib/riscv64-linux-gnu/opensbi/generic/fw_jump.bin     # opensbi
memtest=/boot/memtest86+ia32.efi                                   # memtest86+

skip_unless_installed nasm x86_64-w64-mingw32-gcc clang python3 mformat mmd mcopy \
    qemu-system-i386 qemu-system-x86_64 qemu-system-aarch64 qemu-system-riscv64
command -v xorriso >/dev/null || command -v genisoimage >/dev/null || command -v mkisofs >/dev/null ||
    skip "no ISO builder is installed (xorriso, genisoimage or mkisofs)"
skip_without_ovmf
skip_without_aavmf
# LLVM's linkers: Debian's lld-14 names them lld-link-14 and ld.lld-14.
lld_link=$(command -v lld-link || command -v lld-link-14) || skip "lld-link is not installed (Debian package lld-14)"
ld_lld=$(command -v ld.lld || command -v ld.lld-14) || skip "ld.lld is not installed (Debian package lld-14)"
# OVMF for IA-32: Debian's ovmf-ia32 ships only the build with Secure Boot
# (which its empty variable store does not enforce); that build needs SMM
# and a flash that only SMM may write.
ovmf32_code=
for size in _4M ""; do
    for code in "$ovmf_dir/OVMF32_CODE$size.fd" "$ovmf_dir/OVMF32_CODE$size.secboot.fd"; do
        if [ -f "$code" ] && [ -f "$ovmf_dir/OVMF32_VARS$size.fd" ]; then
            ovmf32_code=$code
            ovmf32_vars=$ovmf_dir/OVMF32_VARS$size.fd
            break 2
        fi
    done
done
[ -n "$ovmf32_code" ] || skip "OVMF for IA-32 is not installed ($ovmf_dir/OVMF32_CODE*.fd, Debian package ovmf-ia32)"
ovmf32_machine=(-machine q35)
if [[ $ovmf32_code == *secboot* ]]; then
    ovmf32_machine=(-machine "q35,smm=on" -global "driver=cfi.pflash01,property=secure,value=on")
fi
for file in "$uboot_arm64" "$uboot_riscv64"; do
    [ -f "$file" ] || skip "U-Boot for QEMU is not installed ($file, Debian package u-boot-qemu)"
done
[ -f "$opensbi" ] || skip "OpenSBI is not installed ($opensbi, Debian package opensbi)"
[ -f "$memtest" ] || skip "memtest86+ is not installed ($memtest, Debian package memtest86+)"
prepare_iso=$(prepare_iso_program "$2")

work=$(new_work_dir)
qemu_pid=
# QEMU of a boot that is still running ends with the test.
trap 'if [ -n "$qemu_pid" ]; then kill "$qemu_pid" 2>/dev/null || true; fi; rm -rf -- "$work"' EXIT

# --- 1. the applications ---------------------------------------------------------
cflags=(-Wall -Wextra -O2 -ffreestanding -fno-stack-protector)
# compile MACHINE COMMAND...: one step of MACHINE's build, its messages in
# $work/cc-MACHINE.txt.
compile() {
    local name=$1 log=$work/cc-$1.txt
    shift
    "$@" >> "$log" 2>&1 || fail "the $name application did not compile" "$log"
}
compile x64 x86_64-w64-mingw32-gcc "${cflags[@]}" -nostdlib -mno-red-zone -Wl,--subsystem,10 -e efi_main \
    -o "$work/BOOTX64.EFI" "$here/efi_marker.c"
compile aa64 clang --target=aarch64-windows "${cflags[@]}" -c -o "$work/aa64.o" "$here/efi_marker.c"
compile aa64 "$lld_link" /subsystem:efi_application /entry:efi_main /nodefaultlib /out:"$work/BOOTAA64.EFI" \
    "$work/aa64.o"
# IA-32: lld-link adds the underscore that i686-windows symbols carry to
# the entry's name (_efi_main).
compile ia32 clang --target=i686-windows "${cflags[@]}" -c -o "$work/ia32.o" "$here/efi_marker.c"
compile ia32 "$lld_link" /machine:x86 /subsystem:efi_application /entry:efi_main /nodefaultlib \
    /out:"$work/BOOTIA32.EFI" "$work/ia32.o"
# RISC-V 64: code that reaches its data relative to the pc (-fno-pic
# -mcmodel=medany, no linker relaxation), linked as one segment (-N) from
# 0x1000 on, the RVA that make_pe.py gives its one section: nothing is
# left to relocate wherever the loader puts the image.
compile riscv64 clang --target=riscv64-unknown-elf "${cflags[@]}" -fno-pic -mcmodel=medany -mno-relax \
    -c -o "$work/riscv64.o" "$here/efi_marker.c"
compile riscv64 "$ld_lld" -static -nostdlib -N -Ttext=0x1000 -e efi_main -o "$work/riscv64.elf" "$work/riscv64.o"
compile riscv64 python3 "$here/make_pe.py" "$work/riscv64.elf" "$work/BOOTRISCV64.EFI"

# expect_pe FILE MAGIC MACHINE: FILE's PE headers (at e_lfanew, byte 60)
# hold the optional header's MAGIC, the COFF header's MACHINE (both in hex)
# and subsystem 10 (EFI application).
expect_pe() {
    local at magic machine subsystem
    at=$(od -An -t u4 -j 60 -N 4 "$1")
    read -r magic machine subsystem <<< "$(od -An -t x2 -j $((at + 24)) -N 2 "$1") \
        $(od -An -t x2 -j $((at + 4)) -N 2 "$1") $(od -An -t u2 -j $((at + 92)) -N 2 "$1")"
    [ "$magic $machine $subsystem" = "$2 $3 10" ] ||
        fail "${1##*/}: magic, machine and subsystem are '$magic $machine $subsystem', not '$2 $3 10'"
}
expect_pe "$work/BOOTIA32.EFI" 010b 014c
expect_pe "$work/BOOTRISCV64.EFI" 020b 5064

# --- 2. prepare and patch ---------------------------------------------------------
make_boot_image "$work/boot.img" "$(media_size 2)"
make_sample_folder "$work/cd"
prepare_image "$prepare_iso" "$work/prepare-riscv64.txt" --efi "$work/BOOTRISCV64.EFI" \
    "$work/boot.img" "$work/cd" "$work/riscv64.iso"
expect_text "$work/prepare-riscv64.txt" "boots on UEFI too, on RISC-V 64 machines" "prepare-iso, make_pe.py's file"
prepare_image "$prepare_iso" "$work/prepare-all.txt" --efi "$work/BOOTX64.EFI" --efi "$work/BOOTIA32.EFI" \
    --efi "$work/BOOTAA64.EFI" --efi "$work/BOOTRISCV64.EFI" "$work/boot.img" "$work/cd" "$work/all.iso"
expect_text "$work/prepare-all.txt" "boots on UEFI too, on x86-64, ARM64, IA-32 and RISC-V 64 machines" \
    "prepare-iso, four machines"
prepare_image "$prepare_iso" "$work/prepare-memtest.txt" --efi "$memtest" "$work/boot.img" "$work/cd" \
    "$work/memtest.iso"
expect_text "$work/prepare-memtest.txt" "boots on UEFI too, on IA-32 machines" "prepare-iso, memtest86+"
for image in all memtest; do
    patch_image 2 "$work/$image.iso" "$work/patch-$image.txt" "$telvaro"
done

# --- 3. boot ------------------------------------------------------------------------
# Each firmware's machine: the marker its application prints.
declare -A machine=([ovmf-x64]=x86-64 [ovmf-ia32]=IA-32 [aavmf]=ARM64 [uboot-arm64]=ARM64
                    [uboot-riscv64]="RISC-V 64")

# memtest86+ writes nothing to the serial port here: it does when its
# command line asks (console=ttyS0), and a boot file started from a
# removable medium has none. So its screen is judged: QEMU's monitor
# command screendump writes the framebuffer as a PPM file, in which
# memtest86+ shows its text on a blue background (0000AAh) with grey bars
# (AAAAAAh, the title and the key line); the firmware's screens before it
# are black. At least half the pixels must be that blue and 1% that grey.
# screen_shows_memtest SOCKET PPM: status 0 when they are (1 also when the
# monitor does not answer yet).
screen_shows_memtest() {
    python3 - "$1" "$2" <<'EOF'
import socket, sys
try:
    monitor = socket.socket(socket.AF_UNIX)
    monitor.settimeout(10)
    monitor.connect(sys.argv[1])
    monitor.sendall(b"screendump " + sys.argv[2].encode() + b"\n")
    reply = b""
    while reply.count(b"(qemu)") < 2:  # the prompts before and after the command
        data = monitor.recv(4096)
        if not data:
            sys.exit(1)
        reply += data
    monitor.close()
    header_type, size, _, pixels = open(sys.argv[2], "rb").read().split(b"\n", 3)
except OSError:
    sys.exit(1)
count = int(size.split()[0]) * int(size.split()[1])
planes = pixels[0::3], pixels[1::3], pixels[2::3]
# The pixels of a colour: a bit per pixel, set where each plane holds its
# value (a list of the pixels took 0.12 s for each look at the screen).
def pixels_of(colour):
    bits = -1
    for plane, value in zip(planes, colour):
        bits &= int.from_bytes(plane.translate(bytes(int(i == value) for i in range(256))), "big")
    return bits.bit_count()
blue, grey = pixels_of((0, 0, 0xAA)), pixels_of((0xAA, 0xAA, 0xAA))
sys.exit(0 if header_type == b"P6" and 2 * blue >= count and 100 * grey >= count else 1)
EOF
}

# words_shown FIRMWARE IMAGE LOG: status 0 when the application on IMAGE
# has shown its words: memtest86+ its screen, our marker the marker of
# FIRMWARE's machine on the serial port (LOG), a line of its own.
words_shown() {
    case $2 in
        memtest) screen_shows_memtest "$3.sock" "$3.ppm" ;;
        *) grep -qsaF -- "TELVARO-EFI-BOOT ${machine[$1]}"$'\r' "$3" ;;
    esac
}

# stop_qemu: ends the QEMU of the boot under way, if it still runs.
stop_qemu() {
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
    qemu_pid=
}

# boot FIRMWARE MEDIUM IMAGE LOG: boots $work/IMAGE.iso (read-only) in QEMU
# (TCG, no display) with FIRMWARE, on MEDIUM, the serial port in LOG and
# QEMU's messages in LOG.qemu; polls until the application's words show
# (words_shown: the serial port five times a second, memtest86+'s screen,
# whose dump costs more, twice), then ends QEMU; fails, with the log's end, when
# QEMU ends before or $bound seconds pass. The seconds it took in
# boot_seconds.
bound=60
boot() {
    local firmware=$1 media=$2 image=$3 log=$4 file=$work/$3.iso qemu
    case $firmware in
        ovmf-x64)
            cp "$ovmf_dir/OVMF_VARS.fd" "$log.vars"
            qemu=(qemu-system-x86_64 -m 128 -drive "if=pflash,format=raw,readonly=on,file=$ovmf_dir/OVMF_CODE.fd"
                  -drive "if=pflash,format=raw,file=$log.vars") ;;
        ovmf-ia32)
            cp "$ovmf32_vars" "$log.vars"
            qemu=(qemu-system-i386 "${ovmf32_machine[@]}" -m 128
                  -drive "if=pflash,format=raw,unit=0,readonly=on,file=$ovmf32_code"
                  -drive "if=pflash,format=raw,unit=1,file=$log.vars") ;;
        aavmf)
            cp "$aavmf_dir/AAVMF_VARS.fd" "$log.vars"
            qemu=(qemu-system-aarch64 -M virt -cpu cortex-a57 -m 256 "${aavmf_no_menu_wait[@]}"
                  -drive "if=pflash,format=raw,readonly=on,file=$aavmf_dir/AAVMF_CODE.fd"
                  -drive "if=pflash,format=raw,file=$log.vars") ;;
        uboot-arm64) qemu=(qemu-system-aarch64 -M virt -cpu cortex-a57 -m 256 -bios "$uboot_arm64") ;;
        uboot-riscv64) qemu=(qemu-system-riscv64 -M virt -m 256 -bios "$opensbi" -kernel "$uboot_riscv64") ;;
        *) fail "no firmware '$firmware'" ;;
    esac
    case $media in
        ide-cd) qemu+=(-drive "if=none,id=cd,format=raw,readonly=on,media=cdrom,file=$file" -device "ide-cd,drive=cd") ;;
        xhci-stick) qemu+=(-device qemu-xhci) ;;
        ehci-stick) qemu+=(-device usb-ehci) ;;
        virtio-disk)
            qemu+=(-drive "if=none,id=disk,format=raw,readonly=on,file=$file" -device "virtio-blk-pci,drive=disk") ;;
        *) fail "no medium '$media'" ;;
    esac
    case $media in
        *-stick) qemu+=(-drive "if=none,id=stick,format=raw,readonly=on,file=$file" -device "usb-storage,drive=stick") ;;
    esac
    case $image in
        memtest) qemu+=(-vga std -monitor "unix:$log.sock,server=on,wait=off") ;;
        *) qemu+=(-vga none) ;;
    esac
    # timeout: QEMU ends even if this script is killed.
    timeout $((bound + 10)) "${qemu[@]}" -accel tcg -nodefaults -display none -no-reboot -serial "file:$log" \
        > "$log.qemu" 2>&1 < /dev/null &
    qemu_pid=$!
    local start=$SECONDS
    until words_shown "$firmware" "$image" "$log"; do
        boot_seconds=$((SECONDS - start))
        if ! kill -0 "$qemu_pid" 2>/dev/null || [ "$boot_seconds" -ge "$bound" ]; then
            stop_qemu
            cat "$log.qemu" >&2
            fail "no words of the application within $boot_seconds seconds (QEMU's messages above)" "$log"
        fi
        if [ "$image" = memtest ]; then sleep 0.5; else sleep 0.2; fi
    done
    boot_seconds=$((SECONDS - start))
    stop_qemu
}

# The boots: the image of all four machines (all) on each firmware, on each
# medium it can boot, and memtest86+ on each medium of OVMF for IA-32. The
# CD is an IDE (on q35: SATA) CD-ROM drive, the stick a USB storage device
# on xHCI or EHCI, the disk virtio-blk. A reason: the firmware cannot boot
# that medium (tried and shown by hand, not booted here).
#   firmware       medium       image    reason
boot_table=(
    "ovmf-ia32     ide-cd       all"
    "ovmf-ia32     xhci-stick   all"
    "ovmf-ia32     virtio-disk  all"
    "ovmf-ia32     ide-cd       memtest"
    "ovmf-ia32     xhci-stick   memtest"
    "ovmf-ia32     virtio-disk  memtest"
    "ovmf-x64      virtio-disk  all"
    "aavmf         virtio-disk  all"
    # U-Boot 2023.01 as Debian builds it for QEMU's ARM64 virt machine: USB
    # on EHCI only ("No working controllers found" with qemu-xhci). No CD:
    # its AHCI driver reads no ATAPI drive and it has no virtio-scsi; a USB
    # CD-ROM it finds, but takes the MBR's LBAs there in the drive's
    # 2048-byte blocks (the EFh entry's 512-byte sectors point 4 times too
    # far), and through El Torito (an image without the MBR's signature) its
    # FAT driver refuses 512-byte sectors on a 2048-byte drive ("FAT sector
    # size mismatch (fs=512, dev=2048)").
    "uboot-arm64   cd           all      U-Boot reads no FAT of 512-byte sectors from a CD (2048-byte blocks), and has no ATAPI nor virtio-scsi"
    "uboot-arm64   xhci-stick   all      U-Boot for QEMU's ARM64 machine has no xHCI driver (the stick boots on EHCI)"
    "uboot-arm64   ehci-stick   all"
    "uboot-arm64   virtio-disk  all"
    # U-Boot for QEMU's RISC-V machine (S-mode, after OpenSBI) is built
    # without USB (no usb command; its boot targets are virtio and SCSI,
    # that is AHCI, where a SATA disk boots too) and has no drive that reads
    # a CD: no ATAPI in its AHCI driver, no virtio-scsi; its FAT driver is
    # the one of ARM64's.
    "uboot-riscv64 cd           all      U-Boot has no drive that reads a CD (no ATAPI, virtio-scsi nor USB), and reads no FAT of 512-byte sectors from 2048-byte blocks"
    "uboot-riscv64 usb-stick    all      U-Boot for QEMU's RISC-V machine is built without USB"
    "uboot-riscv64 virtio-disk  all"
)
for row in "${boot_table[@]}"; do
    read -r firmware media image reason <<< "$row"
    label_messages "$firmware, $media, $image"
    if [ -n "$reason" ]; then
        echo "not booted ($firmware, $media): $reason"
        continue
    fi
    boot "$firmware" "$media" "$image" "$work/$firmware-$media-$image.log"
    echo "ok ($firmware, $media, $image): the application's words showed after $boot_seconds s"
done
label_messages ""

echo "PASS: the image of four UEFI machines booted on OVMF (x86-64, IA-32), AAVMF, U-Boot (ARM64, RISC-V 64), and memtest86+ on OVMF IA-32, from the media each can boot"
