#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# Test of the built prepare-iso: what it refuses and warns about, what it
# writes with each ISO builder installed, with and without --efi, what
# telvaro's patch leaves of it, --check and --version; and that it leaves
# the user's files as they were: the folder, the boot and EFI images, an
# existing output when a run fails, the files beside the output, TMPDIR.
#
#   prepare_iso_test.sh PREPARE-ISO TELVARO
#
# PREPARE-ISO and TELVARO: the programs, or for a cross build the scripts
# that run them behind their emulator. With PREPARE_ISO_VERSION in the
# environment, --version must tell that version.
# Exit status: 0 passed, 1 failed.

set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 PREPARE-ISO TELVARO" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"

require nasm isoinfo mformat mmd mcopy python3
builders=()
for tool in xorriso genisoimage; do
    if command -v "$tool" >/dev/null 2>&1; then builders+=("$tool"); fi
done
[ ${#builders[@]} -gt 0 ] || fail "neither xorriso nor genisoimage is installed"
prep=$(prepare_iso_program "$1")
telvaro=$2
[ -x "$telvaro" ] || fail "telvaro '$telvaro' is not executable"
case $prep in /*) ;; *) prep=$PWD/$prep ;; esac
case $telvaro in /*) ;; *) telvaro=$PWD/$telvaro ;; esac

work=$(new_work_dir)
remove_at_exit "$work"
# prepare-iso makes its work folder in TMPDIR: a private one shows what it
# leaves behind. What the test writes for itself goes into $log.
export TMPDIR=$work/tmp
log=$work/log
mkdir "$TMPDIR" "$log"
cd "$work"

make_boot_image "$work/sector.bin"
make_boot_image "$work/boot.img" "$(media_size 2)"

mkdir -p "$work/cd/sub"
echo "one" > "$work/cd/one.txt"
echo "two" > "$work/cd/sub/two.txt"
touch -d '2001-02-03 04:05:06' "$work/cd/one.txt" "$work/cd/sub/two.txt" "$work/cd/sub" "$work/cd"
# snapshot [FOLDER]: the names, kinds, sizes, modes and times in FOLDER
# (default cd), and the contents of its files.
snapshot() {
    (cd "$work/${1:-cd}" && find . -printf '%p %y %s %m %T@\n' | sort && find . -type f -size -10M -exec sha256sum {} + | sort)
}
# beside: the files and folders beside the output, in $work: the names, and
# for all but folders (whose times prepare-iso's runs change) the sizes and
# times. A new name, a temporary one too, or a file written shows.
beside() {
    find "$work" -mindepth 1 -maxdepth 1 -type d -printf '%P/\n' | sort
    find "$work" -mindepth 1 -maxdepth 1 ! -type d -printf '%P %s %T@\n' | sort
}

pe "$work/app.efi" 0x8664 10
pe "$work/arm.efi" 0xaa64 10
pe "$work/arm-2.efi" 0xaa64 10
pe "$work/thumb.efi" 0x01c4 10
pe "$work/driver.efi" 0x8664 11
pe "$work/huge.efi" 0x8664 10
truncate -s 33554432 "$work/huge.efi"
echo "not an EFI image" > "$work/text.efi"
export MTOOLS_SKIP_CHECK=1
# fat_image FILE SIZE [FORMAT-OPTION]: a FAT image of SIZE bytes (mformat's
# choice of FAT12 or FAT16, or -F: FAT32) holding app.efi as
# /EFI/BOOT/BOOTX64.EFI.
fat_image() {
    truncate -s "$2" "$1"
    mformat -i "$1" ${3:+"$3"} ::
    mmd -i "$1" ::/EFI ::/EFI/BOOT
    mcopy -i "$1" "$work/app.efi" ::/EFI/BOOT/BOOTX64.EFI
}
fat_image "$work/fat.img" 1M
# FAT32 needs 65525 clusters or more: 33 MiB of 512-byte clusters.
fat_image "$work/fat32.img" 33M -F
# One for x86-64 and ARM64, and one whose /EFI/BOOT holds no boot file.
fat_image "$work/both.img" 1M
mcopy -i "$work/both.img" "$work/arm.efi" ::/EFI/BOOT/BOOTAA64.EFI
fat_image "$work/noboot.img" 1M
mren -i "$work/noboot.img" ::/EFI/BOOT/BOOTX64.EFI ::/EFI/BOOT/GRUBX64.EFI
# ESPs as folders: one whose EFI/BOOT holds no boot file, one with an
# application; and a folder for the CD that holds a file in EFI/BOOT.
mkdir -p "$work/esp-noboot/EFI/BOOT" "$work/esp/EFI/BOOT" "$work/cd-efi/EFI/BOOT"
cp "$work/app.efi" "$work/esp-noboot/EFI/BOOT/grubx64.efi"
cp "$work/app.efi" "$work/esp/EFI/BOOT/BOOTX64.EFI"
echo "a menu" > "$work/cd-efi/EFI/BOOT/grub.cfg"
# Names that mtools would take apart: "@@" begins an offset in its image
# names.
cp "$work/fat.img" "$work/my@@efi.img"
cp "$work/app.efi" "$work/my@@app.efi"

# A builder that stands in for genisoimage, first on PATH=$work/stand-in:...:
# it does what the environment's STAND_IN names, with the real builder,
# "$real", where it builds.
real=$(command -v genisoimage || echo "$(command -v xorriso) -as mkisofs")
mkdir -p "$work/stand-in" "$work/race" "$work/extra/sub/XBOOTCAT"
{ echo '#!/usr/bin/env bash'; echo "real=\"$real\" work=\"$work\""; cat; } > "$work/stand-in/genisoimage" <<'FAKE'
# The output after -o, the folder last; "kept" the arguments but the
# options of DROP (with their values: -c, -b and -e take one).
out= folder= kept=()
drop() {
    while [ $# -gt 0 ]; do
        case $1 in -o) out=$2 ;; esac
        folder=$1
        if [[ " $DROP " == *" $1 "* ]]; then
            case $1 in -c|-b|-e) shift ;; esac
        else
            kept+=("$1")
        fi
        shift
    done
}
eltorito='-c -b -hard-disk-boot -eltorito-alt-boot -e -no-emul-boot'
case $STAND_IN in
    # No Joliet nor El Torito: sector 17 is the terminator.
    plain) DROP="-J -joliet-long $eltorito" drop "$@"; exec $real "${kept[@]}" ;;
    # No El Torito: sector 17 is the Joliet descriptor.
    noboot) DROP=$eltorito drop "$@"; exec $real "${kept[@]}" ;;
    # 2 GiB.
    huge) drop "$@"; truncate -s 2147483648 "$out" ;;
    # A folder of its own, sub/XBOOTCAT, whose name stands in the path
    # table, before the root directory's records.
    added) exec $real "$@" "$work/extra" ;;
    # Boot code of its own in the system area.
    sysarea) drop "$@"; $real "$@" && printf 'LOADER' | dd of="$out" bs=1 seek=440 conv=notrunc status=none ;;
    # It fails before it writes.
    fails) echo "genisoimage: cannot go on" >&2; exit 1 ;;
    # It writes half an image and fails.
    half)
        drop "$@"
        $real "$@" || exit
        truncate -s $(($(stat -c %s "$out") / 2)) "$out"
        echo "genisoimage: write error" >&2
        exit 1 ;;
    # Two runs at once: it builds into race/built.FOLDER, the image of this
    # run, and writes that to the output a mebibyte at a time, as a builder
    # writes: for the folder "one" with a pause after each, for "two" after
    # a pause, all at once; a run that shares the output with another
    # writes while the other does.
    race)
        drop "$@"
        built=$work/race/built.${folder##*/}
        args=()
        for a in "$@"; do
            if [ "$a" = "$out" ]; then args+=("$built"); else args+=("$a"); fi
        done
        $real "${args[@]}" || exit
        [ "${folder##*/}" = one ] || sleep 0.1
        : > "$out"
        size=$(stat -c %s "$built")
        for ((i = 0; i * 1048576 < size; i++)); do
            dd if="$built" of="$out" bs=1M skip=$i seek=$i count=1 conv=notrunc status=none
            [ "${folder##*/}" != one ] || sleep 0.05
        done ;;
    *) echo "stand-in genisoimage: STAND_IN '$STAND_IN'?" >&2; exit 2 ;;
esac
FAKE
chmod +x "$work/stand-in/genisoimage"
# stand_in WHAT ARGS...: prepare-iso with ARGS and the stand-in WHAT as
# genisoimage.
stand_in() {
    local what=$1
    shift
    env PATH="$work/stand-in:$PATH" STAND_IN="$what" "$prep" --tool genisoimage "$@"
}

# Names for the Joliet rows: sharing their first 64 characters, and 103.
long64=$(printf 'a%.0s' $(seq 64))
long103=$(printf 'b%.0s' $(seq 103))
# A name of 64 characters but 124 bytes: two bytes for each é.
wide=$(printf '\xc3\xa9%.0s' $(seq 60)).iso

# The boot and EFI images the cases name. sums: their inode, size, and the
# times of the last write and the last change, which any write to a file
# moves, and a file put in its place has its own; each case compares these.
# hashes: their contents, compared once more when all cases have run.
inputs=("$work/boot.img" "$work/fat.img" "$work/fat32.img" "$work/both.img" "$work/app.efi" "$work/arm.efi")
sums() { stat -c '%n %i %s %.9Y %.9Z' "${inputs[@]}"; }
hashes() { sha256sum "${inputs[@]}"; }
sums > "$work/sums.txt"
hashes > "$work/hashes.txt"

# run_case ARGS...: run prepare-iso (or env ... prepare-iso) with ARGS,
# output and status in $log/stdout.txt, $log/stderr.txt and $status.
run_case() {
    status=0
    "$@" > "$log/stdout.txt" 2> "$log/stderr.txt" || status=$?
}
# untouched WHAT: the user's files are as they were before the case: the
# boot and EFI images, the folder (snapshot in $log/case.txt), the files
# beside the output (in $log/beside.txt), and TMPDIR is empty.
untouched() {
    sums | cmp -s - "$work/sums.txt" || fail "$1: the boot or EFI image changed"
    snapshot | cmp -s - "$log/case.txt" || fail "$1: the folder changed"
    beside | cmp -s - "$log/beside.txt" || fail "$1: the files beside the output changed: $(beside | diff "$log/beside.txt" - || true)"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$1: work files left behind in TMPDIR: $(ls -A "$TMPDIR")"
}
# refuse WHAT TEXT ARGS...: prepare-iso must fail with a message on stderr
# containing TEXT, write no output image and leave the user's files alone.
refuse() {
    local what=$1 text=$2
    shift 2
    snapshot > "$log/case.txt"
    beside > "$log/beside.txt"
    run_case "$@"
    [ "$status" != 0 ] || fail "$what: accepted (exit status 0)" "$log/stdout.txt"
    grep -qF -- "$text" "$log/stderr.txt" || fail "$what: no '$text' on stderr" "$log/stderr.txt"
    untouched "$what"
}
# accept WHAT WARNING ARGS...: prepare-iso must write its image; with WARNING
# non-empty its stderr holds that text, else it warns about nothing.
accept() {
    local what=$1 warning=$2
    shift 2
    rm -f "$work/out.iso"
    snapshot > "$log/case.txt"
    run_case "$@"
    [ "$status" = 0 ] || fail "$what: refused (status $status)" "$log/stderr.txt"
    grep -q '^Wrote ' "$log/stdout.txt" || fail "$what: no image written" "$log/stdout.txt"
    if [ -n "$warning" ]; then
        grep -qF -- "$warning" "$log/stderr.txt" || fail "$what: no warning '$warning'" "$log/stderr.txt"
    elif grep -q warning "$log/stderr.txt"; then
        fail "$what: a warning" "$log/stderr.txt"
    fi
    sums | cmp -s - "$work/sums.txt" || fail "$what: the boot or EFI image changed"
    snapshot | cmp -s - "$log/case.txt" || fail "$what: the folder changed"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$what: work files left behind in TMPDIR: $(ls -A "$TMPDIR")"
    [ -z "$(find "$work" -maxdepth 2 -name '*.part')" ] || fail "$what: a temporary image left: $(find "$work" -name '*.part')"
}

# catalog MEDIA SYSTEM-TYPE BOOT-SECTOR [EFI-COUNT EFI-SECTOR]: the boot
# catalog that the builders write: the validation entry (header 01h,
# platform 80x86, no ID, checksum 55AAh, key 55 AA), the default entry
# (bootable, the media type, load segment 0, the system type, one sector,
# OSBOOT.IMG's sector) and with an EFI image the final section header (91h,
# platform EFh, one entry) and its entry (bootable, no emulation, the
# count of 512-byte sectors, EFIBOOT.IMG's sector); zeros to 2048 bytes.
catalog() {
    printf '\001'; head -c 27 /dev/zero; printf '\252\125\125\252'
    printf '\210'; bytes "$1" 0 0 "$2" 0; le16 1; le32 "$3"; head -c 20 /dev/zero
    if [ $# -ge 5 ]; then
        printf '\x91\xef\x01\x00'; head -c 28 /dev/zero
        printf '\x88\0\0\0\0\0'; le16 "$4"; le32 "$5"; head -c 20 /dev/zero
        head -c 1920 /dev/zero
    else
        head -c 1984 /dev/zero
    fi
}
# expect_layout WHAT IMAGE: sectors 16 to 19 are the primary volume
# descriptor, the El Torito boot record, the Joliet descriptor and the
# terminator.
expect_layout() {
    local s
    for s in 16:014344303031 17:004344303031 18:024344303031 19:ff4344303031; do
        [ "$(dd if="$2" bs=2048 skip="${s%:*}" count=1 2>/dev/null | head -c 6 | od -An -tx1 | tr -d ' \n')" = "${s#*:}" ] ||
            fail "$1: sector ${s%:*} does not start ${s#*:}"
    done
}
# expect_catalog WHAT IMAGE ARGS...: BOOTCAT.BIN in IMAGE is catalog ARGS...
expect_catalog() {
    local what=$1 image=$2
    shift 2
    catalog "$@" > "$log/catalog.expected"
    isoinfo -i "$image" -x '/BOOTCAT.BIN;1' > "$log/catalog.bin"
    if ! cmp -s "$log/catalog.bin" "$log/catalog.expected"; then
        od -An -tx1 "$log/catalog.bin" | head -n 8 > "$log/catalog.txt"
        fail "$what: BOOTCAT.BIN is not the catalog expected: catalog $*" "$log/catalog.txt"
    fi
}

P=("$prep")
B=("$work/boot.img" "$work/cd")

# --- Refusals: the command line, the inputs, the builders -------------------------

head -c 1474561 /dev/zero > "$work/odd.img"
refuse "a 1474561-byte boot image" "fits no media type" "${P[@]}" odd.img cd out.iso
rm -f "$work/odd.img"
# A 512-byte boot sector: signature 55 AA, but no partition in its table.
refuse "a boot sector without partition" "fits no media type" "${P[@]}" "$work/sector.bin" "$work/cd" out.iso
refuse "two arguments" "expected 3 arguments, got 2" "${P[@]}" "${B[@]}"
refuse "two arguments after --" "expected 3 arguments, got 2" "${P[@]}" -- "${B[@]}"
refuse "a folder that looks like an option" "unknown option '-cdroot'" "${P[@]}" boot.img -cdroot out.iso
refuse "an unknown builder" "--tool takes xorriso, genisoimage or mkisofs" "${P[@]}" --tool cdrecord "${B[@]}" out.iso
refuse "no builder at all" "no ISO builder found" env PATH="$work/nothing" "$prep" "${B[@]}" out.iso
refuse "a missing builder" "xorriso not found" env PATH="$work/nothing" "$prep" --tool xorriso "${B[@]}" out.iso
refuse "an EFI file that is neither" "is neither a FAT image holding a boot file of /EFI/BOOT nor a UEFI application" \
    "${P[@]}" --efi text.efi "${B[@]}" out.iso
refuse "an EFI application for ARMv7" "machine type 01C4h, which UEFI starts from no CD or stick" \
    "${P[@]}" --efi thumb.efi "${B[@]}" out.iso
refuse "two EFI applications for ARM64" \
    "'arm.efi' and 'arm-2.efi' are both UEFI applications for ARM64, and the CD holds one BOOTAA64.EFI" \
    "${P[@]}" --efi arm.efi --efi app.efi --efi arm-2.efi "${B[@]}" out.iso
refuse "a FAT image beside an EFI application" "'fat.img' is a FAT image, and --efi takes it alone, not beside 'arm.efi'" \
    "${P[@]}" --efi arm.efi --efi fat.img "${B[@]}" out.iso
refuse "a FAT image without a boot file" "'noboot.img' is a FAT image, but /EFI/BOOT holds none of BOOTX64.EFI, BOOTAA64.EFI" \
    "${P[@]}" --efi noboot.img "${B[@]}" out.iso
refuse "an EFI boot service driver" "subsystem 11, not 10" "${P[@]}" --efi=driver.efi "${B[@]}" out.iso
refuse "an EFI application of 32 MiB" "does not fit into a FAT image of 65535 512-byte sectors" \
    "${P[@]}" --efi huge.efi "${B[@]}" out.iso
refuse "an ESP folder without a boot file" "'esp-noboot/EFI/BOOT' holds no boot file; --efi DIR takes a folder" \
    "${P[@]}" --efi esp-noboot "${B[@]}" out.iso
refuse "an ESP folder beside an application" "'esp' is a folder laid out as the ESP, and --efi takes it alone" \
    "${P[@]}" --efi app.efi --efi esp "${B[@]}" out.iso
refuse "a folder with files of its own in EFI/BOOT" "folder 'cd-efi' already holds 'EFI/BOOT/grub.cfg'" \
    "${P[@]}" --efi esp "$work/boot.img" cd-efi out.iso
refuse "a builder that wrote neither Joliet nor a boot record" \
    "the image that genisoimage built is unusable and was removed: sector 17 is the volume descriptor set terminator, not the El Torito boot record" \
    stand_in plain "${B[@]}" out.iso
refuse "a builder that wrote no boot record" \
    "unusable and was removed: sector 17 is a supplementary (Joliet) descriptor, not the El Torito boot record" \
    stand_in noboot "${B[@]}" out.iso
refuse "a builder that wrote 2 GiB" "it is 2147483648 bytes, and telvaro takes images under 2147483648 bytes (2 GiB)" \
    stand_in huge "${B[@]}" out.iso
refuse "a builder that added a folder named XBOOTCAT" \
    "unusable and was removed: the first \"BOOTCAT\" telvaro would find (at byte " \
    stand_in added "${B[@]}" out.iso
refuse "a builder that wrote into the system area" \
    "unusable and was removed: its system area (the first 32 KiB) is not empty" \
    stand_in sysarea "${B[@]}" out.iso
refuse "the output is the boot image" "is the boot image" "${P[@]}" boot.img cd ./boot.img
refuse "the output is the EFI image" "is the EFI image" "${P[@]}" --efi fat.img boot.img cd fat.img
refuse "the output inside the folder" "lies inside the folder" "${P[@]}" boot.img cd cd/out.iso
refuse "standard output as the output" "OUTPUT '-' would be standard output" "${P[@]}" boot.img cd -
# A device as the output (a stick, /dev/null) would be replaced by the
# image file; a FIFO takes the same way through prepare-iso without root.
mkfifo "$work/fifo"
refuse "a FIFO as the output" "output 'fifo' is no regular file (a device, a pipe or a socket)" \
    "${P[@]}" boot.img cd fifo
[ -p "$work/fifo" ] || fail "prepare-iso replaced the FIFO given as its output"
rm -f -- "$work/fifo"
# The output a second name of a file in the folder: writing it would change
# the file.
ln "$work/cd/sub/two.txt" "$work/linked.iso"
refuse "the output a hard link of a file in the folder" "is a hard link of 'sub/two.txt' in the folder" \
    "${P[@]}" boot.img cd linked.iso
rm -f "$work/linked.iso"
# TMPDIR, where the work files go, in the folder, whose files go onto the CD.
for tmp in cd cd/sub; do
    refuse "TMPDIR $tmp" "lies inside the folder 'cd'" env TMPDIR="$work/$tmp" "$prep" boot.img cd out.iso
done

# An existing output stays as it was when the builder fails, before it
# writes or half way; no temporary image nor work folder is left.
prepare_image "$prep" "$log/prepare.txt" "${B[@]}" kept.iso
cp "$work/kept.iso" "$log/kept.iso"
refuse "a builder that fails before it writes" "genisoimage failed; no image written" \
    stand_in fails "${B[@]}" kept.iso
grep -qxF "genisoimage: cannot go on" "$log/stderr.txt" || fail "the failing builder's message not passed on" "$log/stderr.txt"
refuse "a builder that writes half an image and fails" "genisoimage failed; no image written" \
    stand_in half "${B[@]}" kept.iso
cmp -s "$work/kept.iso" "$log/kept.iso" || fail "the existing output changed"
rm -f "$work/kept.iso"

# Rows that need something in the folder: FILE CONTENT-COMMAND, then the case.
with_file() {
    local path=$work/cd/$1
    shift
    "$@"
    rm -rf -- "${path:?}"
    touch -d '2001-02-03 04:05:06' "$work/cd"
}
echo "mine" > "$work/cd/bootcat.bin"
with_file bootcat.bin refuse "a folder holding bootcat.bin" "bootcat.bin" "${P[@]}" "${B[@]}" out.iso
echo "mine" > "$work/cd/OsBoot.Img"
with_file OsBoot.Img refuse "a folder holding OsBoot.Img" "OsBoot.Img" "${P[@]}" "${B[@]}" out.iso
echo "mine" > "$work/cd/efiboot.img"
with_file efiboot.img refuse "a folder holding efiboot.img, with --efi" "efiboot.img" \
    "${P[@]}" --efi fat.img "${B[@]}" out.iso
ln -s ../notes/osboot-howto.txt "$work/cd/howto"
with_file howto refuse "a symbolic link to an OSBOOT name" "is a symbolic link to '../notes/osboot-howto.txt'" \
    "${P[@]}" "${B[@]}" out.iso
truncate -s 2147483648 "$work/cd/big.bin"
with_file big.bin refuse "files of 2 GiB" "telvaro takes images under 2147483648 bytes (2 GiB)" \
    "${P[@]}" "${B[@]}" out.iso
mkdir "$work/cd/j"; touch "$work/cd/j/${long103}1.txt" "$work/cd/j/${long103}2.txt"
with_file j refuse "two names sharing 103 characters" "'j/${long103}1.txt' and 'j/${long103}2.txt'" \
    "${P[@]}" "${B[@]}" out.iso
touch -d '2001-02-03 04:05:06' "$work/cd"

# --- --version and --check -----------------------------------------------------------

run_case "$prep" --version
version_pattern=${PREPARE_ISO_VERSION:-[0-9][0-9.]*}
if [ "$status" != 0 ] || [ -s "$log/stderr.txt" ] || [ "$(wc -l < "$log/stdout.txt")" != 1 ] ||
    ! grep -qx "prepare-iso ${version_pattern//./\\.}" "$log/stdout.txt"; then
    fail "--version: not one line 'prepare-iso ${PREPARE_ISO_VERSION:-VERSION}' (status $status)" "$log/stdout.txt"
fi
# Files that are no image: too short, and one without the names. --check
# changes nothing.
for file in text.efi boot.img; do
    snapshot > "$log/case.txt"
    beside > "$log/beside.txt"
    run_case "$prep" --check "$file"
    [ "$status" = 1 ] || fail "--check $file: exit status $status, not 1" "$log/stdout.txt"
    if [ "$(wc -l < "$log/stderr.txt")" != 1 ] || ! grep -q "^prepare-iso: telvaro cannot patch '$file': ." "$log/stderr.txt"; then
        fail "--check $file: not one line of reason" "$log/stderr.txt"
    fi
    untouched "--check $file"
done

# --- Names and paths ----------------------------------------------------------------

# Names that telvaro refuses or takes, as it checks them: the name as typed
# and the full path's length in bytes.
mkdir "$work/v1.2.3"
accept "in a folder named v1.2.3" "" env -C "$work/v1.2.3" "$prep" ../boot.img ../cd ../out.iso
accept "a name of two dots" "the part 'out.x.iso' holds more than one dot" "${P[@]}" "${B[@]}" out.x.iso
# The advice never puts a name telvaro refuses into a command.
grep -qxF "telvaro is for another emulation (once the image has a name that telvaro takes; see the warning above) or for an image from another builder." \
    "$log/stdout.txt" || fail "a name of two dots: no advice without the name" "$log/stdout.txt"
! grep -qF "telvaro out.x.iso" "$log/stdout.txt" || fail "a name of two dots: the advice names it" "$log/stdout.txt"
rm -f out.x.iso
accept "a path of 129 characters but more bytes" "is $((${#work} + 1 + 124)) bytes long, more than 129" \
    env LC_ALL=C.UTF-8 "$prep" "${B[@]}" "$wide"
rm -f "$wide"
# An output name of 250 bytes: the work file beside it takes a shorter one.
long_output=$(printf 'o%.0s' $(seq 246)).iso
accept "an output name of 250 bytes" "telvaro will refuse the name $long_output" "${P[@]}" "${B[@]}" "$long_output"
rm -f -- "$long_output"
# A folder whose name begins with a dash, after --.
mkdir "$work/-cdroot"
accept "a folder named -cdroot after --" "" "${P[@]}" -- boot.img -cdroot out.iso
isoinfo -f -i out.iso | grep -qx '/OSBOOT.IMG;1' || fail "-cdroot: no OSBOOT.IMG"
# A path is used byte for byte: an output named "boot.img" and a newline is
# another file than the boot image, which stays as it was.
snapshot > "$log/case.txt"
run_case "${P[@]}" boot.img cd $'boot.img\n'
sums | cmp -s - "$work/sums.txt" || fail "an output named boot.img and a newline: the boot image changed"
snapshot | cmp -s - "$log/case.txt" || fail "an output named boot.img and a newline: the folder changed"
if [ "$status" = 0 ]; then
    "$prep" --check $'boot.img\n' > "$log/check.txt" 2>&1 || fail "the image named boot.img and a newline" "$log/check.txt"
fi
rm -f -- $'boot.img\n'
[ -z "$(ls -A "$TMPDIR")" ] || fail "an output named boot.img and a newline: work files left: $(ls -A "$TMPDIR")"

# --- Symbolic links -----------------------------------------------------------------

# A FOLDER named through a symbolic link, with a slash behind it or not, by
# a relative or an absolute path, is the folder the link names: the CD holds
# its files, not the link. A link inside FOLDER stays a link (Rock Ridge),
# beside the file it names.
mkdir "$work/linked"
echo hi > "$work/linked/readme.txt"
ln -s readme.txt "$work/linked/inner.txt"
ln -s linked "$work/cdlink"
for tool in "${builders[@]}"; do
    for folder in cdlink cdlink/ "$work/cdlink"; do
        accept "$tool, FOLDER $folder" "" "${P[@]}" --tool "$tool" boot.img "$folder" out.iso
        isoinfo -f -R -i out.iso | LC_ALL=C sort | tr '\n' ' ' > "$log/files.txt"
        [ "$(cat "$log/files.txt")" = "/BOOTCAT.BIN /OSBOOT.IMG /inner.txt /readme.txt " ] ||
            fail "$tool, FOLDER $folder: the CD holds $(cat "$log/files.txt")"
        isoinfo -R -l -i out.iso | grep -q ' inner\.txt -> readme\.txt$' ||
            fail "$tool, FOLDER $folder: inner.txt is no Rock Ridge link to readme.txt"
    done
done

# --- Images with each builder, with and without --efi, and patched --------------------

mkdir "$work/cd/j"; touch "$work/cd/j/${long64}1.txt" "$work/cd/j/${long64}2.txt"
touch -d '2001-02-03 04:05:06' "$work/cd/j" "$work/cd/j/"* "$work/cd"
for tool in "${builders[@]}"; do
    accept "$tool" "" "${P[@]}" --tool "$tool" "${B[@]}" out.iso
    grep -qF "press 2" "$log/stdout.txt" || fail "$tool: no hint for key 2" "$log/stdout.txt"
    expect_layout "$tool" out.iso
    expect_catalog "$tool" out.iso 2 0 "$(iso_extent out.iso OSBOOT.IMG)"
    isoinfo -i out.iso -x '/OSBOOT.IMG;1' | cmp -s - "$work/boot.img" || fail "$tool: OSBOOT.IMG differs from the boot image"
    isoinfo -f -R -i out.iso | sort > "$log/files.txt"
    printf '%s\n' /BOOTCAT.BIN /OSBOOT.IMG /j "/j/${long64}1.txt" "/j/${long64}2.txt" /one.txt /sub /sub/two.txt |
        sort | cmp -s - "$log/files.txt" || fail "$tool: unexpected file list" "$log/files.txt"

    # telvaro's patch keeps the descriptor set and the Joliet tree, whose
    # long names stay whole; --check finds the boot record and the default
    # entry telvaro wrote.
    cp out.iso patched.iso
    patch_image 2 patched.iso "$log/telvaro.txt" "$telvaro"
    expect_patched_bytes out.iso patched.iso 2
    expect_layout "$tool, patched" patched.iso
    isoinfo -J -f -i patched.iso > "$log/joliet.txt" || fail "$tool, patched: isoinfo -J cannot read it" "$log/joliet.txt"
    for name in "/j/${long64}1.txt" "/j/${long64}2.txt"; do
        grep -qx "$name" "$log/joliet.txt" || fail "$tool, patched: the Joliet names are not whole" "$log/joliet.txt"
    done
    run_case "$prep" --check patched.iso
    [ "$status" = 0 ] || fail "$tool: --check of the patched image ended with status $status" "$log/stderr.txt"
    for line in "sector 17: the El Torito boot record, the catalog at sector $(iso_extent patched.iso BOOTCAT.BIN)" \
        "default entry: bootable, 1.44MB floppy emulation (telvaro's key 2), OSBOOT.IMG at sector $(iso_extent patched.iso OSBOOT.IMG)"; do
        grep -qxF "$line" "$log/stdout.txt" || fail "$tool: --check of the patched image: no line '$line'" "$log/stdout.txt"
    done
    rm -f patched.iso

    # --efi with UEFI applications and with FAT images, also under names
    # holding "@@": EFIBOOT.IMG, and the catalog's final section for
    # platform EFh, whose one entry points to EFIBOOT.IMG. A FAT32 image is
    # more 512-byte sectors than the entry's count can state: prepare-iso
    # warns, and tells the count the builder wrote. Each case: the files
    # given to --efi (applications in the FAT image under their machine's
    # boot file), and the machines the summary names.
    for efi in "app.efi:x86-64" "arm.efi app.efi:x86-64 and ARM64" "fat.img:x86-64" "both.img:x86-64 and ARM64" \
        "my@@app.efi:x86-64" "my@@efi.img:x86-64" "fat32.img:x86-64"; do
        machines=${efi#*:}
        efi=${efi%%:*}
        efi_options=()
        for file in $efi; do efi_options+=(--efi "$file"); done
        warning=
        [ "$efi" != fat32.img ] || warning="EFIBOOT.IMG is 67584 512-byte sectors, more than the boot catalog's count can state (65535); $tool wrote "
        accept "$tool --efi $efi" "$warning" "${P[@]}" "${efi_options[@]}" --tool "$tool" "${B[@]}" out.iso
        expect_layout "$tool --efi $efi" out.iso
        isoinfo -i out.iso -x '/EFIBOOT.IMG;1' > "$log/efiboot.img"
        for file in $efi; do
            case $file in
                *.img)
                    cmp -s "$log/efiboot.img" "$work/$file" || fail "$tool: EFIBOOT.IMG is not the FAT image $file" ;;
                *)
                    boot_file=BOOTX64.EFI
                    [ "$file" != arm.efi ] || boot_file=BOOTAA64.EFI
                    if ! mcopy -n -i "$log/efiboot.img" "::/EFI/BOOT/$boot_file" "$log/got.efi" ||
                        ! cmp -s "$log/got.efi" "$work/$file"; then
                        fail "$tool: EFIBOOT.IMG does not hold the application $file as $boot_file"
                    fi ;;
            esac
        done
        count=$(( ($(stat -c %s "$log/efiboot.img") + 511) / 512 ))
        if [ -n "$warning" ]; then
            count=$(sed -n 's/.* wrote \([0-9]*\), and UEFI firmware .*/\1/p' "$log/stderr.txt")
        fi
        lba=$(iso_extent out.iso EFIBOOT.IMG)
        [ -n "$lba" ] || fail "$tool: no EFIBOOT.IMG in the root"
        summary="The CD boots on UEFI too, on $machines machines (EFIBOOT.IMG, $count sectors at sector $lba)."
        grep -qxF "$summary" "$log/stdout.txt" || fail "$tool --efi $efi: no line '$summary'" "$log/stdout.txt"
        # --check reads the machines out of EFIBOOT.IMG as the firmware would.
        run_case "$prep" --check out.iso
        grep -qE "^UEFI machines: $machines \(/EFI/BOOT/BOOT" "$log/stdout.txt" ||
            fail "$tool --efi $efi: --check names not $machines" "$log/stdout.txt"
        expect_catalog "$tool --efi $efi" out.iso 2 0 "$(iso_extent out.iso OSBOOT.IMG)" "$count" "$lba"
    done
done

# A hard disk image: a master boot record with one partition, any size. The
# default entry's system type is the partition's type.
make_boot_image "$work/hd.img" 100000 hard-disk
accept "a hard disk image" "" "${P[@]}" hd.img cd out.iso
grep -qF "press 4" "$log/stdout.txt" || fail "no hint for key 4" "$log/stdout.txt"
expect_catalog "a hard disk image" out.iso 4 "$(od -An -tu1 -j 450 -N 1 "$work/hd.img" | tr -d ' ')" \
    "$(iso_extent out.iso OSBOOT.IMG)"

# --writable: the loader's settings block (bytes 202h to 20Ah) holds the
# writable flag, OSBOOT.IMG's first 512-byte sector and its 2880 sectors;
# the rest of the system area is the read-only image's, and --check tells
# the emulation of each.
le32_at() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }
accept "--writable" "" "${P[@]}" --writable "${B[@]}" writable.iso
grep -qxF "From a USB stick or a hard disk, writes to the emulated floppy go to OSBOOT.IMG on the stick (--writable); from a CD it stays read-only." \
    "$log/stdout.txt" || fail "--writable: the summary does not say so" "$log/stdout.txt"
expect_layout "--writable" writable.iso
first=$(( $(iso_extent writable.iso OSBOOT.IMG) * 4 ))
[ "$(od -An -tu1 -j 514 -N 1 writable.iso | tr -d ' ')" = 1 ] || fail "--writable: the flag is not set"
[ "$(le32_at writable.iso 515)" = "$first" ] || fail "--writable: the block does not name sector $first"
[ "$(le32_at writable.iso 519)" = 2880 ] || fail "--writable: the block does not name 2880 sectors"
accept "without --writable" "" "${P[@]}" "${B[@]}" out.iso
cmp -s <(head -c 440 out.iso; head -c 514 out.iso | tail -c +513; head -c 32768 out.iso | tail -c +524) \
    <(head -c 440 writable.iso; head -c 514 writable.iso | tail -c +513; head -c 32768 writable.iso | tail -c +524) ||
    fail "--writable: the system area differs from the read-only one outside the settings block"
for image in writable.iso out.iso; do
    run_case "$prep" --check "$image"
    [ "$status" = 0 ] || fail "--check $image: exit status $status" "$log/stderr.txt"
    line="stick emulation: read-only (writes to the emulated drive fail as on a CD; prepare-iso --writable makes them go to OSBOOT.IMG)"
    [ "$image" = out.iso ] ||
        line="stick emulation: writable: writes to the emulated drive go to OSBOOT.IMG's 512-byte sectors $first to $((first + 2879)) (from a CD it stays read-only)"
    grep -qxF "$line" "$log/stdout.txt" || fail "--check $image: no line '$line'" "$log/stdout.txt"
done
rm -f writable.iso

# A floppy image cut short behind its last file, as GRUB's rescue floppy is:
# 1296384 bytes, its one partition ending at CHS 1/15/4 (a geometry of 128
# sectors). Refused, with the padding it needs; with --pad-floppy, OSBOOT.IMG
# is the image padded with zeros to a 1.44MB floppy, the image itself as it was.
python3 - "$work/short.img" <<'PY'
import sys
image = bytearray(1296384)
image[0:2] = b"\xeb\xfe"
image[446:462] = bytes([0x80, 0, 2, 0, 0xCD, 15, 4, 1, 1, 0, 0, 0, 0xE3, 9, 0, 0])
image[510:512] = b"\x55\xaa"
image[600:605] = b"GRUB?"
open(sys.argv[1], "wb").write(image)
PY
short_sum=$(sha256sum < "$work/short.img")
refuse "a floppy image cut short" "It looks like a floppy image cut short, which boots as a 1.44MB floppy padded with zeros to 1474560 bytes: give --pad-floppy" \
    "${P[@]}" short.img cd out.iso
accept "a floppy image cut short, --pad-floppy" "" "${P[@]}" --pad-floppy short.img cd out.iso
grep -qxF "Wrote out.iso (boot image: 1.44MB floppy, padded with zeros to 1474560 bytes; built with ${builders[0]})." \
    "$log/stdout.txt" || fail "--pad-floppy: the summary names no padding" "$log/stdout.txt"
grep -qF "press 2" "$log/stdout.txt" || fail "--pad-floppy: no hint for key 2" "$log/stdout.txt"
isoinfo -i out.iso -x '/OSBOOT.IMG;1' | cmp -s - <(cat "$work/short.img"; head -c $((1474560 - 1296384)) /dev/zero) ||
    fail "--pad-floppy: OSBOOT.IMG is not the image padded with zeros"
[ "$(sha256sum < "$work/short.img")" = "$short_sum" ] || fail "--pad-floppy: the boot image itself changed"

# --- Floppies as their BPB states them, and whole cylinders ----------------------------

# FAT floppies that mformat makes, each with its BPB: a 1.44MB one cut
# short pads to 1474560 bytes (never to the 1228800 its size would fit);
# 720KB, 360KB and DMF's 1.68MB are refused, naming their geometry and the
# three a CD emulates; a FAT16 volume without a partition table (a
# superfloppy) is refused with the way on. None of them is padded into an
# image that does not boot.
mformat -C -i "$work/bpb144.img" -f 1440 ::
truncate -s 1000448 "$work/bpb144.img"
mformat -C -i "$work/bpb720.img" -f 720 ::
mformat -C -i "$work/bpb360.img" -f 360 ::
mformat -C -i "$work/dmf.img" -t 80 -h 2 -s 21 ::
truncate -s 32M "$work/super.img"
mkfs.fat -F 16 -g 64/32 "$work/super.img" > /dev/null
refuse "a 1.44MB floppy cut short" \
    "boot image 'bpb144.img' is 1000448 bytes, shorter than the 1.44MB floppy (1474560 bytes) that its boot sector's BPB states (80 cylinders, 2 heads and 18 sectors a track): it is cut short. Give --pad-floppy" \
    "${P[@]}" bpb144.img cd out.iso
accept "a 1.44MB floppy cut short, --pad-floppy" "" "${P[@]}" --pad-floppy bpb144.img cd out.iso
[ "$(iso_size out.iso OSBOOT.IMG)" = 1474560 ] || fail "--pad-floppy: OSBOOT.IMG is not 1474560 bytes"
grep -qF "press 2" "$log/stdout.txt" || fail "--pad-floppy of a 1.44MB floppy: no hint for key 2" "$log/stdout.txt"
emulated=", which a CD cannot emulate: El Torito emulates only the 1.2MB floppy (80 cylinders, 2 heads and 15 sectors a track), the 1.44MB (18 sectors a track) and the 2.88MB (36)"
for row in "bpb720.img:80 cylinders, 2 heads and 9 sectors a track, 1440 sectors" \
    "bpb360.img:40 cylinders, 2 heads and 9 sectors a track, 720 sectors" \
    "dmf.img:80 cylinders, 2 heads and 21 sectors a track, 3360 sectors"; do
    for pad in "" --pad-floppy; do
        refuse "${row%%:*} $pad" "boot image '${row%%:*}' is a floppy of ${row#*:} by its boot sector's BPB$emulated" \
            "${P[@]}" $pad "${row%%:*}" cd out.iso
    done
done
refuse "a superfloppy" \
    "boot image 'super.img' is a FAT volume without a partition table (a superfloppy: 32 cylinders, 64 heads and 32 sectors a track, 65536 sectors by its boot sector's BPB), neither a floppy that a CD can emulate nor a hard disk image, which starts with a partition table: put its files into a hard disk image, as README.TXT shows" \
    "${P[@]}" --pad-floppy super.img cd out.iso
rm -f "$work/bpb720.img" "$work/bpb360.img" "$work/dmf.img" "$work/super.img"

# The image ends on a whole cylinder of entry 1's geometry (255 heads, 63
# sectors a track): entry 1 covers it to the cylinder's last sector
# (head 254, sector 63), and the readers read it as before.
accept "whole cylinders" "" "${P[@]}" "${B[@]}" out.iso
size=$(stat -c %s out.iso)
cylinder=$((255 * 63 * 512))
[ $((size % cylinder)) = 0 ] || fail "whole cylinders: out.iso is $size bytes, no whole number of cylinders"
sectors=$((size / 512))
end_chs=$(od -An -tu1 -j 451 -N 3 out.iso | tr -s ' ')
[ "$end_chs" = " 254 $((63 | (sectors / 16065 - 1) >> 8 << 6)) $(((sectors / 16065 - 1) & 255))" ] ||
    fail "whole cylinders: entry 1 ends at CHS bytes$end_chs"
[ "$(le32_at out.iso 458)" = "$sectors" ] || fail "whole cylinders: entry 1 is not $sectors sectors long"
read_back "$log/isoinfo.txt" isoinfo -d -i out.iso
read_back "$log/xorriso.txt" xorriso -indev out.iso -find / -type f
grep -q "^'/one.txt'$" "$log/xorriso.txt" || fail "whole cylinders: xorriso lists no /one.txt" "$log/xorriso.txt"
[ "$(7z x -so out.iso one.txt 2>/dev/null)" = one ] || fail "whole cylinders: 7z reads no one.txt"
for python in python3 /usr/bin/python3; do
    if "$python" -c 'import pycdlib' 2>/dev/null; then
        "$python" - out.iso > "$log/pycdlib.txt" 2>&1 <<'PY' || fail "whole cylinders: pycdlib cannot read it" "$log/pycdlib.txt"
import io, sys
import pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
out = io.BytesIO()
iso.get_file_from_iso_fp(out, iso_path="/ONE.TXT;1")
assert out.getvalue() == b"one\n", out.getvalue()
iso.close()
PY
        break
    fi
done

# --- --check's verdicts ---------------------------------------------------------------

# check_verdict WHAT IMAGE STATUS LINE: --check IMAGE ends with STATUS, and
# LINE is its last line on stdout (status 0) or its one line on stderr.
check_verdict() {
    run_case "$prep" --check "$2"
    [ "$status" = "$3" ] || fail "--check, $1: exit status $status, not $3" "$log/stderr.txt"
    if [ "$3" = 0 ]; then
        [ "$(tail -n 1 "$log/stdout.txt")" = "$4" ] || fail "--check, $1: not the verdict '$4'" "$log/stdout.txt"
    else
        [ "$(cat "$log/stderr.txt")" = "prepare-iso: $4" ] || fail "--check, $1: not the refusal '$4'" "$log/stderr.txt"
    fi
    ! grep -qF "any key" "$log/stdout.txt" "$log/stderr.txt" || fail "--check, $1: 'any key'" "$log/stdout.txt"
}
# As built, a 1.44MB floppy and a hard disk image boot as they are, and the
# advice says so; patched with key 1, the floppy does not, and --check
# names key 2; patched again with key 2, it boots.
accept "the advice" "" "${P[@]}" "${B[@]}" out.iso
grep -qxF "It boots as it is, from a CD and from a USB stick: its boot catalog's default entry serves OSBOOT.IMG as a 1.44MB floppy, as telvaro writes it when you press 2 at its menu." \
    "$log/stdout.txt" || fail "the advice: no line that it boots as it is" "$log/stdout.txt"
grep -qxF "telvaro is for another emulation (telvaro out.iso, then another key at its menu) or for an image from another builder." \
    "$log/stdout.txt" || fail "the advice: no line on what telvaro is for" "$log/stdout.txt"
check_verdict "as built" out.iso 0 \
    "The image boots as it is: its default entry's 1.44MB floppy emulation (telvaro's key 2) is OSBOOT.IMG's."
grep -qxF "OSBOOT.IMG: 1474560 bytes, a 1.44MB floppy by its size (its boot sector holds no BPB): telvaro's key 2" \
    "$log/stdout.txt" || fail "--check: no line on OSBOOT.IMG" "$log/stdout.txt"
patch_image 1 out.iso "$log/telvaro.txt" "$telvaro"
check_verdict "key 1 for a 1.44MB floppy" out.iso 1 \
    "the image does not boot as it is: its default entry's 1.2MB floppy emulation (telvaro's key 1) is not OSBOOT.IMG's, which is a 1.44MB floppy by its size (its boot sector holds no BPB); patch it with telvaro and press 2 at its menu"
patch_image 2 out.iso "$log/telvaro.txt" "$telvaro"
check_verdict "key 2 again" out.iso 0 \
    "The image boots as it is: its default entry's 1.44MB floppy emulation (telvaro's key 2) is OSBOOT.IMG's."
accept "the advice for a hard disk image" "" "${P[@]}" hd.img cd out.iso
check_verdict "a hard disk image" out.iso 0 \
    "The image boots as it is: its default entry's hard disk emulation (telvaro's key 4) is OSBOOT.IMG's."

# --- The same inputs, the same image ----------------------------------------------------

# With SOURCE_DATE_EPOCH, two runs a second apart over the same inputs give
# the same bytes, with --efi too (the FAT image mtools makes, the disk
# signature): xorriso takes its times from it. genisoimage does not, and
# writes the time of the run into the volume descriptors.
if command -v xorriso >/dev/null 2>&1; then
    for efi in "" "--efi app.efi --efi arm.efi"; do
        # shellcheck disable=SC2086 # $efi is two options or none
        for run in 1 2; do
            accept "SOURCE_DATE_EPOCH, run $run${efi:+, $efi}" "" env SOURCE_DATE_EPOCH=1700000000 "$prep" \
                --tool xorriso $efi "${B[@]}" out.iso
            mv out.iso "same$run.iso"
            [ "$run" = 2 ] || sleep 1.1
        done
        cmp "same1.iso" "same2.iso" > "$log/cmp.txt" ||
            fail "SOURCE_DATE_EPOCH${efi:+, $efi}: two runs gave other images" "$log/cmp.txt"
        rm -f same1.iso same2.iso
    done
fi

# A value prepare-iso does not use is kept from the builder (xorriso fails
# on one it cannot read) and from mtools: the image is built, with the
# warning, the times of the run.
if command -v xorriso >/dev/null 2>&1; then
    for row in "now:is no number of seconds since 1970" \
        "253402300800:is past 9999-12-31 23:59:59, the last time ISO 9660 dates hold"; do
        accept "SOURCE_DATE_EPOCH ${row%%:*}" "prepare-iso: warning: SOURCE_DATE_EPOCH '${row%%:*}' ${row#*:}; the times of this run are used" \
            env SOURCE_DATE_EPOCH="${row%%:*}" "$prep" --tool xorriso --efi app.efi "${B[@]}" out.iso
    done
fi

# --- Two runs at once, one output ------------------------------------------------------

# Two folders, two runs started together with the same output: each ends
# with its image or fails with a message, and the output is the whole image
# of a run that ended well, one that telvaro can patch: what its builder
# built, behind the system area that prepare-iso writes (its loader the
# same in every image, as in kept.iso; the disk signature and the partition
# table, bytes 440 to 511, are the image's own), and zeros to whole
# cylinders.
mkdir "$work/race/one" "$work/race/two"
head -c 4194304 /dev/urandom > "$work/race/one/one.bin"
head -c 4194304 /dev/urandom > "$work/race/two/two.bin"
{ snapshot race/one; snapshot race/two; } > "$log/race.txt"
declare -A pids=()
for run in one two; do
    stand_in race boot.img "race/$run" race/same.iso > "$log/race-$run.out" 2> "$log/race-$run.err" &
    pids[$run]=$!
done
good=()
for run in one two; do
    run_status=0
    wait "${pids[$run]}" || run_status=$?
    if [ "$run_status" = 0 ]; then
        good+=("$run")
    elif [ "$run_status" != 1 ] || [ -s "$log/race-$run.out" ] || ! grep -q '^prepare-iso: ' "$log/race-$run.err"; then
        fail "two runs at once: run $run ended with status $run_status, not with an image nor a message" "$log/race-$run.err"
    fi
done
[ ${#good[@]} -gt 0 ] || fail "two runs at once: neither wrote its image" "$log/race-one.err"
"$prep" --check race/same.iso > "$log/check.txt" 2>&1 || fail "two runs at once: --check refuses the output" "$log/check.txt"
same=
for run in "${good[@]}"; do
    padding=$(($(stat -c %s race/same.iso) - $(stat -c %s "race/built.$run")))
    if cmp -s <(head -c 440 race/same.iso; tail -c +513 race/same.iso) \
        <(head -c 440 "$log/kept.iso"; head -c 32768 "$log/kept.iso" | tail -c +513; tail -c +32769 "race/built.$run"
            head -c "$padding" /dev/zero); then
        same=$run
    fi
done
[ -n "$same" ] || fail "two runs at once: the output is the image of neither run (${good[*]} ended well)"
beside_race=$(find race -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$beside_race" = "built.one built.two one same.iso two " ] || fail "two runs at once: beside the output: $beside_race"
{ snapshot race/one; snapshot race/two; } | cmp -s - "$log/race.txt" || fail "two runs at once: a folder changed"
[ -z "$(ls -A "$TMPDIR")" ] || fail "two runs at once: work files left in TMPDIR: $(ls -A "$TMPDIR")"

hashes | cmp -s - "$work/hashes.txt" || fail "a boot or EFI image changed"

echo "PASS: prepare-iso"
