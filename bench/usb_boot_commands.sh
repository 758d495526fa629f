#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# The device commands of a boot from a USB stick through the BIOS loader in
# an image's system area: the SCSI commands the stick (usb-storage on xHCI)
# takes from QEMU's start (SeaBIOS's own start of it among them) until the
# boot program shows the words it then waits at, counted with QEMU's trace
# events. A count, not a time: the machine's load cannot move it. For GRUB's
# rescue floppy (prepare-iso --pad-floppy), up to its menu ("GNU GRUB"), and
# a SYSLINUX floppy, up to its prompt ("boot:"), each prepared with
# prepare-iso and patched with telvaro (key 2); beside each, the ATAPI
# packets of the same image booted from a CD through SeaBIOS's El Torito
# emulation, which the loader does not take part in.
#
#   bash bench/usb_boot_commands.sh [TELVARO [BEFORE]]   (default: build/telvaro)
#
# The image is prepared by the prepare-iso beside TELVARO, of the same
# build; BEFORE, another build's telvaro (with its prepare-iso beside it,
# e.g. of the commit before a change of the loader), adds its counts as
# "before". The words are read from the same trace (QEMU's serial_write
# events), so the count stops at the same command each run. Needs
# qemu-system-i386 (TCG), syslinux, mtools, dosfstools, grub-rescue-pc and
# python3. Prints each count beside its yardstick; exits 1 when a boot shows
# no words within 60 seconds or a stick's count is above its yardstick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=boot_programs.sh
. "$here/boot_programs.sh"

builds=("$(realpath "${1:-build/telvaro}")")
[ -z "${2:-}" ] || builds+=("$(realpath "$2")")

for tool in qemu-system-i386 syslinux mcopy mkfs.fat python3; do
  command -v "$tool" >/dev/null || { echo "usb_boot_commands: $tool is missing" >&2; exit 2; }
done
[ -f "$grub_floppy" ] || { echo "usb_boot_commands: $grub_floppy is missing (grub-rescue-pc)" >&2; exit 2; }
for binary in "${builds[@]}"; do
  [ -x "$binary" ] || { echo "usb_boot_commands: no telvaro at $binary" >&2; exit 2; }
  [ -x "$(dirname "$binary")/prepare-iso" ] ||
    { echo "usb_boot_commands: no prepare-iso beside $binary" >&2; exit 2; }
done

dir=$(mktemp -d /tmp/tvbcXXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

boot_floppies
# One image of each program a build, named as telvaro takes names (one
# dot): grub0.iso and sysl0.iso of TELVARO's, grub1.iso and sysl1.iso of
# BEFORE's.
for index in "${!builds[@]}"; do
  for program in grub syslinux; do
    patched_image "${builds[$index]}" "$program" "${program:0:4}$index"
  done
done
# GRUB writes nothing to a serial port: SeaBIOS copies its screen to COM1
# (its serial console). SYSLINUX writes to COM1 itself, and SeaBIOS's copy
# stays off, so that one port writes the trace's bytes.
printf '\370\003' > com1-port

python3 - "${#builds[@]}" <<'EOF'
import os, re, select, subprocess, sys, time
builds = range(int(sys.argv[1]))   # 0 TELVARO's images, 1 BEFORE's
bound = 60
#            program    words          yardstick (the stick's commands)
programs = [("grub",     b"GNU GRUB",   103),
            ("syslinux", b"boot:",      43)]
# Each medium: the trace event of a device command, QEMU's arguments.
media = {
    "stick": ("usb_msd_cmd_submit",
              lambda iso: ["-device", "qemu-xhci,id=usb", "-drive",
                           f"if=none,id=stick,format=raw,readonly=on,file={iso}",
                           "-device", "usb-storage,bus=usb.0,drive=stick"]),
    "cd": ("ide_atapi_cmd ",
           lambda iso: ["-boot", "order=d", "-drive", f"if=ide,media=cdrom,format=raw,readonly=on,file={iso}"]),
}
WRITE = re.compile(r"serial_write write addr 0x([0-9a-f]+) val 0x([0-9a-f]+)")
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|[\r\n]")

# commands: the device commands in the trace before the port's bytes show
# the words, or None when they do not. The bytes are those written to the
# data register (not while the divisor latch is open), without SeaBIOS's
# escape sequences and line ends.
def commands(trace, event, words):
    count, text, latch = 0, b"", False
    with open(trace, errors="replace") as lines:
        for line in lines:
            if line.startswith(event):
                count += 1
                continue
            write = WRITE.match(line)
            if not write:
                continue
            register, value = int(write[1], 16), int(write[2], 16)
            if register == 3:
                latch = bool(value & 0x80)
            elif register == 0 and not latch:
                text += bytes([value])
                if words in ESCAPES.sub(b"", text):
                    return count
    return None

# boot: the commands of one boot, QEMU ended once the serial port shows the
# words (it flushes its trace as it ends).
def boot(iso, program, words, medium):
    event, arguments = media[medium]
    trace = f"{iso}.{medium}.trace"
    qemu = ["qemu-system-i386", "-accel", "tcg", "-nodefaults", "-vga", "none", "-display", "none",
            "-no-reboot", "-m", "32", "-serial", "stdio", "-trace", event.strip(), "-trace", "serial_write",
            "-D", trace] + arguments(iso)
    if program == "grub":
        qemu += ["-fw_cfg", "name=etc/sercon-port,file=com1-port"]
    start = time.monotonic()
    process = subprocess.Popen(qemu, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen = b""
    try:
        while time.monotonic() - start < bound:
            ready, _, _ = select.select([process.stdout], [], [], 0.05)
            if not ready:
                continue
            data = os.read(process.stdout.fileno(), 4096)
            if not data:
                break
            seen += data
            if words in ESCAPES.sub(b"", seen):
                break
    finally:
        process.terminate()
        process.wait()
        process.stdout.close()
    return commands(trace, event, words)

ok = True
for program, words, yardstick in programs:
    counts = {}
    for build in builds:
        for medium in media:
            counts[build, medium] = boot(f"{program[:4]}{build}.iso", program, words, medium)
    missing = [f"{['TELVARO', 'BEFORE'][build]}'s from the {medium}" for (build, medium), count in counts.items()
               if count is None]
    if missing:
        print(f"{program}: no '{words.decode()}' within {bound} seconds ({', '.join(missing)})")
        ok = False
        continue
    stick = counts[0, "stick"]
    line = f"{program}: the stick (xHCI) {stick} SCSI commands"
    if len(builds) > 1:
        line += f" (before {counts[1, 'stick']})"
    line += f", yardstick {yardstick}: {stick / yardstick:.2f}; the CD {counts[0, 'cd']} ATAPI packets"
    print(line)
    ok = ok and stick <= yardstick
sys.exit(0 if ok else 1)
EOF
