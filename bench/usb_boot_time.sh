#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# The time from QEMU's start (power-on) to a boot program's first line on
# the serial port, the patched image booted from a USB stick (on EHCI and on
# xHCI) through the BIOS loader in its system area against from a CD through
# SeaBIOS's El Torito emulation: for GRUB's rescue floppy (prepare-iso
# --pad-floppy) and for a SYSLINUX floppy, each prepared with prepare-iso and
# patched with telvaro (key 2). The runs take the three in turn, each round
# starting with the next of them, after one round that is not counted. The
# time of a stick holds SeaBIOS's own start of its USB controller and stick,
# which the loader does not change.
#
#   bash bench/usb_boot_time.sh [TELVARO [RUNS]]   (default: build/telvaro, 9)
#
# The image is prepared by the prepare-iso beside TELVARO, of the same
# build. The line: SYSLINUX's banner on COM1, its own serial console, which
# the SERIAL line of syslinux.cfg opens once SYSLINUX is loaded and has read
# it; GRUB writes nothing to the serial port itself, so SeaBIOS copies the
# screen there (its serial console) and the line is GRUB's first once its
# kernel runs, "Welcome to GRUB!" (the "GRUB loading" before it comes from
# its boot sector while it reads the rest). Both drives are read-only.
# Needs qemu-system-i386 (TCG), syslinux, mtools, dosfstools, grub-rescue-pc
# and python3. Prints the medians of RUNS runs of each and the ratios
# stick/CD per program; exits 1 when a boot shows no line within 60 seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=boot_programs.sh
. "$here/boot_programs.sh"

binary=$(realpath "${1:-build/telvaro}")
runs=${2:-9}

for tool in qemu-system-i386 syslinux mcopy mkfs.fat python3; do
  command -v "$tool" >/dev/null || { echo "usb_boot_time: $tool is missing" >&2; exit 2; }
done
[ -f "$grub_floppy" ] || { echo "usb_boot_time: $grub_floppy is missing (grub-rescue-pc)" >&2; exit 2; }
[ -x "$binary" ] || { echo "usb_boot_time: no telvaro at $binary" >&2; exit 2; }
prepare_iso=$(dirname "$binary")/prepare-iso
[ -x "$prepare_iso" ] || { echo "usb_boot_time: no prepare-iso at $prepare_iso" >&2; exit 2; }

dir=$(mktemp -d /tmp/tvubXXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

boot_floppies
for program in grub syslinux; do
  patched_image "$binary" "$program" "$program"
done
# SeaBIOS's serial console (the screen's copy) on COM1 for GRUB, on COM2
# for SYSLINUX, whose own console is COM1.
printf '\370\003' > com1-port
printf '\370\002' > com2-port

python3 - "$runs" <<'EOF'
import os, re, select, statistics, subprocess, sys, time
runs = int(sys.argv[1])
bound = 60
#            program    console   the line's words
programs = [("grub",     "com1-port", b"Welcome to GRUB!"),
            ("syslinux", "com2-port", b"SYSLINUX 6")]

def command(program, port, medium):
    qemu = ["qemu-system-i386", "-accel", "tcg", "-nodefaults", "-vga", "none", "-display", "none",
            "-no-reboot", "-m", "32", "-fw_cfg", f"name=etc/sercon-port,file={port}",
            "-serial", "stdio", "-serial", "null"]
    if medium == "cd":
        return qemu + ["-boot", "order=d", "-drive", f"if=ide,media=cdrom,format=raw,readonly=on,file={program}.iso"]
    controller = {"ehci": "usb-ehci", "xhci": "qemu-xhci"}[medium]
    return qemu + ["-device", f"{controller},id=usb", "-drive",
                   f"if=none,id=stick,format=raw,readonly=on,file={program}.iso", "-device",
                   "usb-storage,bus=usb.0,drive=stick"]

# boot: seconds from QEMU's start until COM1 shows the words, or None, and
# until it showed SeaBIOS's "Booting from" (with GRUB, whose screen SeaBIOS
# copies to COM1), or None. SeaBIOS's copy of the screen holds escape
# sequences and line ends, at times inside a word (moves of the cursor):
# they are left out.
def boot(program, port, words, medium):
    start = time.monotonic()
    qemu = subprocess.Popen(command(program, port, medium), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen = b""
    booting = None
    try:
        while time.monotonic() - start < bound:
            ready, _, _ = select.select([qemu.stdout], [], [], 0.01)
            if ready:
                data = os.read(qemu.stdout.fileno(), 4096)
                if not data:
                    return None, None
                seen += data
                text = re.sub(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|[\r\n]", b"", seen)
                if booting is None and b"Booting from" in text:
                    booting = time.monotonic() - start
                if words in text:
                    return time.monotonic() - start, booting
        return None, None
    finally:
        qemu.kill()
        qemu.wait()
        qemu.stdout.close()

media = ["cd", "ehci", "xhci"]
ok = True
for program, port, words in programs:
    times = {medium: [] for medium in media}
    after_bios = {medium: [] for medium in media}
    failed = None
    for run in range(runs + 1):
        for medium in media[run % 3:] + media[:run % 3]:
            seconds, booting = boot(program, port, words, medium)
            if seconds is None:
                failed = medium
                break
            if run > 0:
                times[medium].append(seconds)
                if booting is not None:
                    after_bios[medium].append(seconds - booting)
        if failed:
            break
    if failed:
        print(f"{program}: no '{words.decode()}' from the {failed} within {bound} seconds")
        ok = False
        continue
    median = {medium: statistics.median(times[medium]) for medium in media}
    spans = ", ".join(f"{medium} {min(times[medium]) * 1000:.0f} to {max(times[medium]) * 1000:.0f} ms"
                      for medium in media)
    print(f"{program}: CD {median['cd'] * 1000:.0f} ms, stick on EHCI {median['ehci'] * 1000:.0f} ms, on xHCI "
          f"{median['xhci'] * 1000:.0f} ms (medians of {runs} runs; {spans}); stick/CD: EHCI "
          f"{median['ehci'] / median['cd']:.2f}, xHCI {median['xhci'] / median['cd']:.2f}")
    if all(after_bios.values()):
        after = {medium: statistics.median(after_bios[medium]) for medium in media}
        print(f"{'':{len(program)}}  from SeaBIOS's \"Booting from\" on: CD {after['cd'] * 1000:.0f} ms, EHCI "
              f"{after['ehci'] * 1000:.0f} ms, xHCI {after['xhci'] * 1000:.0f} ms; stick/CD: EHCI "
              f"{after['ehci'] / after['cd']:.2f}, xHCI {after['xhci'] / after['cd']:.2f}")
sys.exit(0 if ok else 1)
EOF
