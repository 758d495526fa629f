# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The machines that the boots of real programs run on: QEMU with SeaBIOS,
# booting an image as a CD, a USB stick (EHCI, xHCI) or an IDE disk, and
# Bochs with its own BIOS, as a CD or an ATA disk; their COM1, their
# screens, and their end. Sourced by bash scripts under set -euo pipefail,
# after common.sh. The files of a boot are named after its LOG. A script
# may set bound (the seconds a boot may take, 30) and bochs_seconds (the
# emulated seconds Bochs runs at most, 300).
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

bochs_bios=/usr/share/bochs/BIOS-bochs-latest             # bochsbios
bochs_vgabios=/usr/share/bochs/VGABIOS-lgpl-latest        # vgabios
bound=${bound:-30}
bochs_seconds=${bochs_seconds:-300}

# skip_without_machines: skips unless QEMU runs and Bochs is installed with
# its BIOS, the VGA BIOS and its term display.
skip_without_machines() {
    skip_unless_installed qemu-system-i386 bochs
    qemu-system-i386 -version > /dev/null 2>&1 || skip "qemu-system-i386 does not run"
    [ -f "$bochs_bios" ] || skip "Bochs's BIOS is not installed ($bochs_bios, Debian package bochsbios)"
    [ -f "$bochs_vgabios" ] || skip "the VGA BIOS is not installed ($bochs_vgabios, Debian package vgabios)"
    compgen -G "/usr/lib/*/bochs/plugins/libbx_term_gui.so*" > /dev/null ||
        skip "Bochs's term display is not installed (Debian package bochs-term)"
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
# SeaBIOS takes the port of its serial console (LOG.sercon-port) as a
# binary number: COM2.
start_seabios() {
    local qemu=(qemu-system-i386 -accel tcg -nodefaults -vga none -display none -no-reboot -m 32
                -serial "file:$2.com1" -serial "file:$2.screen"
                -fw_cfg "name=etc/sercon-port,file=$2.sercon-port")
    printf '\370\002' > "$2.sercon-port"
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

# fit_bochs_disk IMAGE: pads IMAGE with zeros to a whole number of
# cylinders of the geometry Bochs gives a flat disk image (16 heads, 63
# sectors a track), as a disk is larger than the image on it.
fit_bochs_disk() {
    local cylinder=$((16 * 63 * 512)) size
    size=$(stat -c %s "$1")
    truncate -s $(((size + cylinder - 1) / cylinder * cylinder)) "$1"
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

# wait_for_end LOG: waits until the emulator ends by itself (its program
# switches the machine off); fails, showing COM1 (LOG.com1), when $bound
# seconds pass first.
wait_for_end() {
    local tries=0
    while kill -0 "$emulator_pid" 2>/dev/null; do
        [ "$tries" -lt $((bound * 20)) ] || fail "$emulator_name did not end within $bound seconds" "$1.com1"
        tries=$((tries + 1))
        sleep 0.05
    done
    wait "$emulator_pid" 2>/dev/null || true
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

