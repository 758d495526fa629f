# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The steps that the end-to-end tests and tools/sample-run share: make a
# boot image with nasm, prepare an ISO image with the built prepare-iso,
# patch it with telvaro, boot it in QEMU and read the serial port, read the
# image back; and the end of a test that fails or skips, with a message.
# Sourced by bash scripts under set -euo pipefail.
#
# A script may name its case in the messages (label_messages) or have them
# start with another word than FAIL (prefix_messages).
#
# The console texts of telvaro are those of tests/pty/telvaro_texts.py
# (python3), built with the maintainer named by the environment's
# TELVARO_MAINTAINER_GIVEN_NAME, TELVARO_MAINTAINER_FAMILY_NAME and
# TELVARO_MAINTAINER_CONTACT, and without them with the build's defaults.

e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
telvaro_texts=$e2e_dir/../pty/telvaro_texts.py
ovmf_dir=/usr/share/OVMF  # Debian's ovmf
aavmf_dir=/usr/share/AAVMF  # Debian's qemu-efi-aarch64
# AAVMF waits 5 seconds, idle, for a key that opens its boot menu before it
# boots the first option. QEMU hands it the wait to take (fw_cfg
# etc/boot-menu-wait, from splash-time): none. The boot is the same.
aavmf_no_menu_wait=(-boot "menu=on,splash-time=0")

# --- The end of a test -----------------------------------------------------------

message_label=
message_prefix=FAIL

# label_messages LABEL: the messages name the case: "FAIL (LABEL): ...".
label_messages() { message_label=$1; }

# prefix_messages PREFIX: a failure's message starts with PREFIX instead of
# FAIL ("sample-run: ...").
prefix_messages() { message_prefix=$1; }

# fail MESSAGE [FILE]: ends the test as failed (status 1), showing the end
# of FILE.
fail() {
    echo "$message_prefix${message_label:+ ($message_label)}: $1" >&2
    if [ $# -ge 2 ] && [ -f "$2" ]; then
        echo "---- $2:" >&2
        cat -v "$2" | tail -n 60 >&2
        echo "----" >&2
    fi
    exit 1
}

# skip MESSAGE: ends the test as skipped (status 77), saying why.
skip() {
    echo "SKIP${message_label:+ ($message_label)}: $1"
    exit 77
}

# require TOOL...: fails unless every TOOL is a command here.
require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed"
    done
}

# skip_unless_installed TOOL...: skips unless every TOOL is a command here.
skip_unless_installed() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
}

# skip_without_builder TOOL ends the test with status 77 (skipped), saying
# why, when the ISO builder TOOL cannot be used here. cdrtools' mkisofs is
# not in Debian, whose mkisofs command is genisoimage under another name.
skip_without_builder() {
    if ! command -v "$1" >/dev/null 2>&1; then
        skip "the ISO builder $1 is not installed"
    fi
    if [ "$1" = mkisofs ] && mkisofs -version 2>&1 | grep -q genisoimage; then
        skip "mkisofs here is genisoimage under another name, not cdrtools' mkisofs"
    fi
}

# skip_without_ovmf: skips unless OVMF, the UEFI firmware for QEMU, is installed.
skip_without_ovmf() {
    if [ ! -f "$ovmf_dir/OVMF_CODE.fd" ] || [ ! -f "$ovmf_dir/OVMF_VARS.fd" ]; then
        skip "OVMF is not installed ($ovmf_dir/OVMF_CODE.fd, Debian package ovmf)"
    fi
}

# skip_without_aavmf: skips unless AAVMF, the UEFI firmware of QEMU's ARM64
# virt machine, is installed.
skip_without_aavmf() {
    if [ ! -f "$aavmf_dir/AAVMF_CODE.fd" ] || [ ! -f "$aavmf_dir/AAVMF_VARS.fd" ]; then
        skip "AAVMF is not installed ($aavmf_dir/AAVMF_CODE.fd, Debian package qemu-efi-aarch64)"
    fi
}

# OVMF with Secure Boot on (Debian's ovmf): the code that enforces it, and
# the variable store with Microsoft's keys enrolled, of which each boot
# takes a fresh copy. Its code is SMM's to write: q35 with SMM, and the
# flash of the code open only to SMM.
ovmf_secure_code=$ovmf_dir/OVMF_CODE_4M.ms.fd
ovmf_secure_vars=$ovmf_dir/OVMF_VARS_4M.ms.fd
ovmf_secure_machine=(-machine "q35,smm=on" -global "driver=cfi.pflash01,property=secure,value=on")

# AAVMF with Secure Boot on and Microsoft's keys (Debian's qemu-efi-aarch64).
aavmf_secure_code=$aavmf_dir/AAVMF_CODE.ms.fd
aavmf_secure_vars=$aavmf_dir/AAVMF_VARS.ms.fd

# skip_without_secure_ovmf: skips unless that OVMF is installed.
skip_without_secure_ovmf() {
    if [ ! -f "$ovmf_secure_code" ] || [ ! -f "$ovmf_secure_vars" ]; then
        skip "OVMF with Microsoft's keys is not installed ($ovmf_secure_code, Debian package ovmf)"
    fi
}

# skip_without_secure_aavmf: skips unless that AAVMF is installed.
skip_without_secure_aavmf() {
    if [ ! -f "$aavmf_secure_code" ] || [ ! -f "$aavmf_secure_vars" ]; then
        skip "AAVMF with Microsoft's keys is not installed ($aavmf_secure_code, Debian package qemu-efi-aarch64)"
    fi
}

# tenths_since START: the tenths of a second from START, an EPOCHREALTIME
# (its decimal point a dot or a comma, as the locale has it), to now.
tenths_since() { echo $(( (${EPOCHREALTIME/[.,]/} - ${1/[.,]/}) / 100000 )); }
# as_seconds TENTHS: the seconds to a tenth, as 1.5.
as_seconds() { echo "$(($1 / 10)).$(($1 % 10))"; }

# new_work_dir: prints the path of a new folder under /tmp (telvaro takes
# full paths of at most 129 bytes).
new_work_dir() {
    mktemp -d /tmp/tvXXXXXX
}

# remove_at_exit FOLDER: FOLDER is removed when the script (or the subshell)
# ends.
remove_at_exit() {
    removed_at_exit=$1
    trap 'rm -rf -- "$removed_at_exit"' EXIT
}

# --- The boot image, the folder, the ISO image -----------------------------------

# media_size KEY: the size in bytes of the boot image of a menu key: the
# three floppies, and for 4 (hard disk) the 512 KiB disk image of the tests.
media_size() {
    case $1 in
        1) echo 1228800 ;;
        2) echo 1474560 ;;
        3) echo 2949120 ;;
        4) echo 524288 ;;
        *) fail "no media type for the key '$1'" ;;
    esac
}

# make_boot_image OUT [SIZE [floppy|hard-disk]]: assembles bootsector.asm
# into OUT, for a hard disk with the disk image's master boot record with one
# partition, and pads it with zeros to SIZE bytes (without SIZE, or with an
# empty one, the 512-byte sector).
make_boot_image() {
    local defines=()
    case ${3:-floppy} in
        floppy) ;;
        hard-disk) defines=(-DHARDDISK) ;;
        *) fail "no boot image of the kind '$3'" ;;
    esac
    nasm -f bin "${defines[@]}" -o "$1" "$e2e_dir/bootsector.asm"
    [ -z "${2:-}" ] || truncate -s "$2" "$1"
}

# make_sample_folder DIR: the folder put on the sample CDs: hello.txt and
# docs/long-file-name.txt.
make_sample_folder() {
    mkdir -p "$1/docs"
    echo "Hello, world" > "$1/hello.txt"
    echo "A file with a long name" > "$1/docs/long-file-name.txt"
}

# prepare_iso_program PATH: prints the prepare-iso program that PATH names:
# PATH itself, or for a folder (a build folder, or the folder a package
# installs its programs into) the prepare-iso in it; fails unless that is
# executable. Call it as prog=$(prepare_iso_program PATH) under set -e.
prepare_iso_program() {
    local program=$1
    [ ! -d "$program" ] || program=${program%/}/prepare-iso
    [ -x "$program" ] || fail "prepare-iso '$program' is not executable"
    printf '%s\n' "$program"
}

# prepare_image PREPARE-ISO LOG ARGUMENTS...: runs prepare-iso with the
# arguments, its output in LOG; fails, showing LOG, when it fails.
prepare_image() {
    local prepare_iso=$1 log=$2
    shift 2
    "$prepare_iso" "$@" > "$log" 2>&1 || fail "prepare-iso failed" "$log"
}

# make_sample_image DIR PREPARE-ISO: the sample CD DIR/sample.iso, prepared
# with the program PREPARE-ISO from a 1.44MB boot floppy DIR/floppy.img and
# the sample folder DIR/cd.
make_sample_image() {
    make_boot_image "$1/floppy.img" "$(media_size 2)"
    make_sample_folder "$1/cd"
    prepare_image "$2" "$1/prepare.txt" "$1/floppy.img" "$1/cd" "$1/sample.iso"
}

# pe FILE MACHINE SUBSYSTEM: the headers of a PE32+ file (MZ header pointing
# to the PE signature at 64, the COFF header's machine type, the optional
# header's magic 20Bh and subsystem field): what prepare-iso reads of a
# UEFI application (pe FILE 0x8664 10 makes an x86-64 one), but no code.
pe() {
    {
        printf 'MZ'; head -c 58 /dev/zero; printf '\x40\0\0\0'
        printf 'PE\0\0'; le16 "$2"; head -c 18 /dev/zero
        printf '\x0b\x02'; head -c 66 /dev/zero; le16 "$3"; head -c 100 /dev/zero
    } > "$1"
}

# --- The patch ----------------------------------------------------------------------

# run_telvaro KEY IMAGE OUT TELVARO...: runs the command TELVARO... on
# IMAGE with KEY on standard input and its output in OUT; returns its exit
# status. In a session of its own (setsid) telvaro has no controlling
# terminal and leaves the screen of whoever runs the script alone.
run_telvaro() {
    local key=$1 image=$2 out=$3 detach=()
    shift 3
    if command -v setsid >/dev/null 2>&1; then
        detach=(setsid -w)
    fi
    printf '%s' "$key" | "${detach[@]}" "$@" "$image" > "$out" 2>&1
}

# expect_patched_output OUT: fails unless OUT holds, byte for byte, what a
# run that patches the image prints.
expect_patched_output() {
    local differences
    require python3
    differences=$(python3 "$telvaro_texts" patched "$1") ||
        fail "telvaro did not print what a run that patches prints: $differences" "$1"
}

# patch_image KEY IMAGE OUT TELVARO...: patches IMAGE with the command
# TELVARO..., pressing KEY, its output in OUT; fails unless it ends with
# status 0 and prints what a run that patches prints.
patch_image() {
    local status=0
    run_telvaro "$@" || status=$?
    [ "$status" = 0 ] || fail "telvaro ended with status $status" "$3"
    expect_patched_output "$3"
}

# le16 NUMBER, le32 NUMBER: the two or four bytes of NUMBER, little-endian.
le16() { bytes $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { bytes $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
bytes() {
    local byte
    for byte in "$@"; do
        printf '%b' "\\0$(printf %03o "$byte")"
    done
}

# expect_patched_bytes PREPARED PATCHED KEY: fails unless PATCHED is the
# image PREPARED with the default entry of KEY at byte 32 of the catalog
# BOOTCAT.BIN (bootable, media type, load segment 0, system type 0, one
# sector, the extent of OSBOOT.IMG) and sector 17 the boot record (type 0,
# CD001, version 1, the system identifier, the catalog's extent at 47h,
# zeros), and else byte for byte the same. Needs isoinfo.
expect_patched_bytes() {
    local prepared=$1 patched=$2 key=$3 expected=$2.expected catalog boot
    catalog=$(iso_extent "$prepared" BOOTCAT.BIN)
    boot=$(iso_extent "$prepared" OSBOOT.IMG)
    if [ -z "$catalog" ] || [ -z "$boot" ]; then
        fail "BOOTCAT.BIN and OSBOOT.IMG are not both in the root directory of $prepared"
    fi
    cp "$prepared" "$expected"
    { printf '\210%b\0\0\0\0\1\0' "\\0$(printf %o "$key")"; le32 "$boot"; } |
        dd of="$expected" bs=1 seek=$((catalog * 2048 + 32)) conv=notrunc status=none
    { printf '\0CD001\001EL TORITO SPECIFICATION'; head -c 41 /dev/zero; le32 "$catalog"; head -c 1973 /dev/zero; } |
        dd of="$expected" bs=2048 seek=17 conv=notrunc status=none
    if ! cmp -s "$expected" "$patched"; then
        { cmp -l "$expected" "$patched" 2>&1 || true; } | head -n 20 > "$expected.cmp"
        fail "the patched image differs from the expected bytes (offset+1, expected, actual in octal)" "$expected.cmp"
    fi
    rm -f -- "$expected"
}

# --- Reading the image back -----------------------------------------------------

# iso_extent IMAGE NAME, iso_size IMAGE NAME: the extent (its first
# sector) and the size in bytes of the file NAME in the root directory of
# IMAGE, from isoinfo's listing, e.g.
# "----------   0    0    0   2048 Dec 23 2026 [     31 00]  BOOTCAT.BIN;1";
# nothing when there is no such file.
iso_extent() { iso_field "$1" "$2" 2; }
iso_size() { iso_field "$1" "$2" 1; }
iso_field() {
    isoinfo -l -i "$1" 2>/dev/null |
        sed -n "s/^.* \([0-9]*\) [A-Z][a-z][a-z] .*\[ *\([0-9]*\) [0-9]*\]  $2;1 *\$/\\$3/p" | head -n 1
}

# read_back OUT COMMAND...: a reader of the image: COMMAND must succeed;
# its output goes to OUT for the expectations that follow.
read_back() {
    local out=$1
    shift
    "$@" > "$out" 2>&1 || fail "$1 could not read the image" "$out"
}

# expect_text FILE TEXT WHAT: FILE holds the fixed string TEXT.
expect_text() {
    grep -qF -- "$2" "$1" || fail "$3: '$2' not found" "$1"
}

# expect_line FILE PATTERN: FILE has a line that the extended regular
# expression PATTERN matches whole.
expect_line() {
    grep -qxE -- "$2" "$1" || fail "${1##*/}: no line '$2'" "$1"
}

# --- Booting ------------------------------------------------------------------------

# qemu_boot_command bios|uefi|uefi-stick|secure|secure-stick|arm64|arm64-stick|arm64-secure|arm64-secure-stick IMAGE LOG:
# sets qemu_command to the QEMU (TCG, no display) that boots the CD IMAGE
# through SeaBIOS or through OVMF (UEFI), or IMAGE as a USB stick (xHCI,
# read-only) through OVMF; secure boots through OVMF with Secure Boot on
# (ovmf_secure_code); arm64 boots an ARM64 virt machine (Cortex-A57)
# through AAVMF, from the CD on a virtio SCSI controller or from the
# stick, arm64-secure through AAVMF with Secure Boot on
# (aavmf_secure_code). The serial port goes to LOG; the firmware's
# variables to a fresh copy of their template, LOG.vars. qemu_exit is the
# status QEMU ends with when the boot program ends it (the boot sector
# writes 10h to the isa-debug-exit port: QEMU exits 10h*2+1; the UEFI
# application switches off: 0).
qemu_boot_command() {
    local kind=$1 image=$2 log=$3 code vars firmware_options=() medium
    medium=(-cdrom "$image")
    case $kind in
        bios)
            qemu_exit=33
            qemu_command=(qemu-system-i386 -m 16 -boot order=d -cdrom "$image"
                          -device "isa-debug-exit,iobase=0xf4,iosize=0x04" -vga none)
            ;;
        uefi | uefi-stick | secure | secure-stick)
            code=$ovmf_dir/OVMF_CODE.fd vars=$ovmf_dir/OVMF_VARS.fd
            if [[ $kind == secure* ]]; then
                code=$ovmf_secure_code vars=$ovmf_secure_vars firmware_options=("${ovmf_secure_machine[@]}")
            fi
            qemu_command=(qemu-system-x86_64 "${firmware_options[@]}" -m 128 -vga none) ;;
        arm64 | arm64-stick | arm64-secure | arm64-secure-stick)
            code=$aavmf_dir/AAVMF_CODE.fd vars=$aavmf_dir/AAVMF_VARS.fd
            [[ $kind != arm64-secure* ]] || code=$aavmf_secure_code vars=$aavmf_secure_vars
            qemu_command=(qemu-system-aarch64 -M virt -cpu cortex-a57 -m 256 "${aavmf_no_menu_wait[@]}")
            medium=(-device "virtio-scsi-pci,id=scsi" -drive "if=none,id=cd,format=raw,readonly=on,media=cdrom,file=$image"
                    -device "scsi-cd,bus=scsi.0,drive=cd")
            ;;
        *) fail "no boot of the kind '$kind'" ;;
    esac
    if [[ $kind == *-stick ]]; then
        medium=(-device "qemu-xhci,id=xhci" -drive "if=none,id=stick,format=raw,readonly=on,file=$image"
                -device "usb-storage,bus=xhci.0,drive=stick")
    fi
    if [ "$kind" != bios ]; then
        # The firmware writes its variables: a copy of the template for this boot.
        qemu_exit=0
        cp "$vars" "$log.vars"
        qemu_command+=(-drive "if=pflash,format=raw,readonly=on,file=$code" -drive "if=pflash,format=raw,file=$log.vars"
                       "${medium[@]}")
    fi
    qemu_command+=(-accel tcg -nodefaults -display none -no-reboot -serial "file:$log")
}

# boot_in_qemu KIND IMAGE LOG SECONDS MARKER: boots IMAGE as
# qemu_boot_command KIND tells, the serial port written to LOG and QEMU's
# own messages to LOG.qemu; fails unless QEMU ends within SECONDS as the
# boot program ends it and LOG holds MARKER.
boot_in_qemu() {
    local kind=$1 image=$2 log=$3 seconds=$4 marker=$5 status=0
    qemu_boot_command "$kind" "$image" "$log"
    timeout "$seconds" "${qemu_command[@]}" > "$log.qemu" 2>&1 < /dev/null || status=$?
    rm -f -- "$log.vars"
    if [ "$status" != "$qemu_exit" ]; then
        cat "$log.qemu" >&2
        if [ "$status" = 124 ]; then
            fail "$kind boot: QEMU did not end within $seconds seconds" "$log"
        fi
        fail "$kind boot: QEMU ended with status $status, not $qemu_exit" "$log"
    fi
    grep -qaF -- "$marker" "$log" || fail "$kind boot: no '$marker' on the serial port" "$log"
}

# refused_in_qemu KIND IMAGE LOG SECONDS: boots IMAGE as boot_in_qemu does
# until the firmware says, on the serial port, that it refused to start
# the medium's boot option ("failed to load Boot0001 ...: Access Denied"
# or Security Violation), then ends QEMU: a refused firmware goes on to
# its other options and waits for a key. Fails when QEMU ends before, or
# SECONDS pass. refused_as is the firmware's word for it.
refused_in_qemu() {
    local kind=$1 image=$2 log=$3 seconds=$4 pid start=$SECONDS
    local refusal='failed to (load|start) Boot[0-9A-F]{4} "UEFI [^"]*" from [^:]*: (Access Denied|Security Violation)'
    qemu_boot_command "$kind" "$image" "$log"
    : > "$log"
    timeout $((seconds + 10)) "${qemu_command[@]}" > "$log.qemu" 2>&1 < /dev/null &
    pid=$!
    until grep -qaE -- "$refusal" "$log"; do
        if ! kill -0 "$pid" 2>/dev/null || [ $((SECONDS - start)) -ge "$seconds" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            rm -f -- "$log.vars"
            fail "$kind boot: the firmware did not refuse the medium's boot option within $seconds seconds" "$log"
        fi
        sleep 0.2
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f -- "$log.vars"
    # shellcheck disable=SC2034 # the caller's
    refused_as=$(grep -aoE -- "$refusal" "$log" | head -n 1 | grep -oE '(Access Denied|Security Violation)$')
}

# --- Two builds, one patch ----------------------------------------------------------

# compare_sample_patches KEY COMMAND... -- REFERENCE...
#   Patches the sample image (make_sample_image) with the telvaro command
#   COMMAND... and a copy of it with the command REFERENCE..., pressing KEY
#   (1 to 4) at both menus, and fails (status 1, with a message) unless
#   both end with status 0, print the same bytes, those of a run that
#   patches, and leave the same image, the prepared one patched as
#   expect_patched_bytes tells. Each command runs in the images' folder and
#   is given the image's name without a folder (a program under wine needs
#   no path of this system): name its program by an absolute path or as a
#   command on PATH, e.g.
#       compare_sample_patches 2 wine "$PWD/build-presets/windows/telvaro.exe" -- "$PWD/build/telvaro"
#   The texts expected name the maintainer as the top of this file tells.
#   The sample is prepared by the prepare-iso of the reference's build: the
#   one beside REFERENCE's program (build/prepare-iso above), or the program
#   that the environment's PREPARE_ISO names.
#   Needs nasm, an ISO builder, isoinfo and python3. Runs in a subshell, in
#   a folder of its own that it removes: the caller's variables, traps and
#   current folder stay as they were. Call it as a command of its own under
#   set -e (as the condition of an if or before || the shell would not stop
#   at a failing step inside).
compare_sample_patches() (
    key=$1
    shift
    label_messages "${message_label:+$message_label, }key $key"
    command=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        command+=("$1")
        shift
    done
    if [ $# -lt 2 ] || [ ${#command[@]} = 0 ]; then
        fail "usage: compare_sample_patches KEY COMMAND... -- REFERENCE..."
    fi
    shift
    sample_prepare_iso=$(prepare_iso_program "${PREPARE_ISO:-$(dirname -- "$1")}")
    work=$(new_work_dir)
    remove_at_exit "$work"
    make_sample_image "$work" "$sample_prepare_iso"
    cp "$work/sample.iso" "$work/command.iso"
    cp "$work/sample.iso" "$work/reference.iso"
    cd "$work" || fail "cannot enter $work"
    patch_image "$key" command.iso command.out "${command[@]}"
    patch_image "$key" reference.iso reference.out "$@"
    cmp -s command.out reference.out || fail "the two commands printed different bytes" command.out
    cmp -s command.iso reference.iso || fail "the two commands patched the sample image differently"
    expect_patched_bytes sample.iso command.iso "$key"
)
