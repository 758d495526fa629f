#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Test of tools/prepare-iso: what it refuses and warns about, what it writes
# with each ISO builder installed, with and without --efi, and that it
# leaves the user's files as they were.
#
#   prepare_iso_test.sh TOOLS-DIR
#
# Exit status: 0 passed, 1 failed.

set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 TOOLS-DIR" >&2
    exit 2
fi
prep=$(cd "$1" && pwd)/prepare-iso
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh disable=SC1091 # checked with shellcheck -x
. "$here/common.sh"

require nasm isoinfo mformat mcopy
builders=()
for tool in xorriso genisoimage; do
    if command -v "$tool" >/dev/null 2>&1; then builders+=("$tool"); fi
done
[ ${#builders[@]} -gt 0 ] || fail "neither xorriso nor genisoimage is installed"
[ -x "$prep" ] || fail "'$prep' is not executable"

work=$(new_work_dir)
remove_at_exit "$work"
# prepare-iso stages in TMPDIR: a private one shows what it leaves behind.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
cd "$work"

make_boot_image "$work/sector.bin"
make_boot_image "$work/boot.img" "$(media_size 2)"

mkdir -p "$work/cd/sub"
echo "one" > "$work/cd/one.txt"
echo "two" > "$work/cd/sub/two.txt"
touch -d '2001-02-03 04:05:06' "$work/cd/one.txt" "$work/cd/sub/two.txt" "$work/cd/sub" "$work/cd"
snapshot() {
    (cd "$work/cd" && find . -printf '%p %y %s %m %T@\n' | sort && find . -type f -size -10M -exec sha256sum {} + | sort)
}

# pe FILE MACHINE SUBSYSTEM: the headers of a PE32+ file (MZ header pointing
# to the PE signature at 64, the COFF header's machine type, the optional
# header's magic 20Bh and subsystem field), enough for prepare-iso's test.
pe() {
    {
        printf 'MZ'; head -c 58 /dev/zero; printf '\x40\0\0\0'
        printf 'PE\0\0'; le16 "$2"; head -c 18 /dev/zero
        printf '\x0b\x02'; head -c 66 /dev/zero; le16 "$3"; head -c 100 /dev/zero
    } > "$1"
}
pe "$work/app.efi" 0x8664 10
pe "$work/arm.efi" 0xaa64 10
pe "$work/driver.efi" 0x8664 11
pe "$work/huge.efi" 0x8664 10
truncate -s 33554432 "$work/huge.efi"
echo "not an EFI image" > "$work/text.efi"
truncate -s 1M "$work/fat.img"
mformat -i "$work/fat.img" ::
mmd -i "$work/fat.img" ::/EFI ::/EFI/BOOT
mcopy -i "$work/fat.img" "$work/app.efi" ::/EFI/BOOT/BOOTX64.EFI

# Builders that misbehave, each as "genisoimage" on a PATH of its own. They
# write, to the file after -o, an image whose sector 17 is the terminator
# (what a builder does without Joliet), or one of 2 GiB.
mkdir "$work/term17" "$work/huge"
cat > "$work/term17/genisoimage" <<'FAKE'
#!/bin/sh
while [ "$1" != -o ]; do shift; done
{ head -c 32768 /dev/zero; printf '\001CD001\001'; head -c 2041 /dev/zero
  printf '\377CD001\001'; head -c 6137 /dev/zero; } > "$2"
FAKE
cat > "$work/huge/genisoimage" <<'FAKE'
#!/bin/sh
while [ "$1" != -o ]; do shift; done
truncate -s 2147483648 "$2"
FAKE
# And one that adds a folder of its own, sub/XBOOTCAT: its name stands in the
# path table, before the root directory's records.
mkdir -p "$work/extra/extra/sub/XBOOTCAT" "$work/added"
real=$(command -v genisoimage || echo "$(command -v xorriso) -as mkisofs")
printf '#!/bin/sh\nexec %s "$@" %s\n' "$real" "$work/extra/extra" > "$work/added/genisoimage"
chmod +x "$work/term17/genisoimage" "$work/huge/genisoimage" "$work/added/genisoimage"

# Names for the Joliet rows: sharing their first 64 characters, and 103.
long64=$(printf 'a%.0s' $(seq 64))
long103=$(printf 'b%.0s' $(seq 103))
# A name of 64 characters but 124 bytes: two bytes for each é.
wide=$(printf '\xc3\xa9%.0s' $(seq 60)).iso

sums() { sha256sum "$work/boot.img" "$work/fat.img"; }
sums > "$work/sums.txt"

# run_case WHAT ARGS...: run prepare-iso (or env ... prepare-iso) with ARGS,
# output and status in $work/stdout.txt, $work/stderr.txt and $status.
run_case() {
    status=0
    "$@" > "$work/stdout.txt" 2> "$work/stderr.txt" || status=$?
}
# refuse WHAT TEXT ARGS...: prepare-iso must fail with a message on stderr
# containing TEXT, write no output image and leave the user's files alone.
refuse() {
    local what=$1 text=$2
    shift 2
    snapshot > "$work/case.txt"
    run_case "$@"
    [ "$status" != 0 ] || fail "$what: accepted (exit status 0)" "$work/stdout.txt"
    grep -qF -- "$text" "$work/stderr.txt" || fail "$what: no '$text' on stderr" "$work/stderr.txt"
    if [ -e "$work/out.iso" ] || [ -e "$work/cd/out.iso" ]; then fail "$what: an output image was written"; fi
    sums | cmp -s - "$work/sums.txt" || fail "$what: the boot or EFI image changed"
    snapshot | cmp -s - "$work/case.txt" || fail "$what: the folder changed"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$what: staging left behind in TMPDIR: $(ls -A "$TMPDIR")"
}
# accept WHAT WARNING ARGS...: prepare-iso must write its image; with WARNING
# non-empty its stderr holds that text, else it warns about nothing.
accept() {
    local what=$1 warning=$2
    shift 2
    rm -f "$work/out.iso"
    run_case "$@"
    [ "$status" = 0 ] || fail "$what: refused (status $status)" "$work/stderr.txt"
    grep -q '^Wrote ' "$work/stdout.txt" || fail "$what: no image written" "$work/stdout.txt"
    if [ -n "$warning" ]; then
        grep -qF -- "$warning" "$work/stderr.txt" || fail "$what: no warning '$warning'" "$work/stderr.txt"
    elif grep -q warning "$work/stderr.txt"; then
        fail "$what: a warning" "$work/stderr.txt"
    fi
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$what: staging left behind in TMPDIR: $(ls -A "$TMPDIR")"
}

P=("$prep")
B=("$work/boot.img" "$work/cd")
# shellcheck disable=SC2016 # $0 is the inner shell's
refuse "a 1474561-byte boot image" "fits no media type" \
    env -C "$work" bash -c 'head -c 1474561 /dev/zero > odd.img; exec "$0" odd.img cd out.iso' "$prep"
rm -f "$work/odd.img"
# A 512-byte boot sector: signature 55 AA, but no partition in its table.
refuse "a boot sector without partition" "fits no media type" "${P[@]}" "$work/sector.bin" "$work/cd" out.iso
refuse "two arguments" "expected 3 arguments, got 2" "${P[@]}" "${B[@]}"
refuse "two arguments after --" "expected 3 arguments, got 2" "${P[@]}" -- "${B[@]}"
refuse "a folder that looks like an option" "unknown option '-cdroot'" "${P[@]}" boot.img -cdroot out.iso
refuse "an unknown builder" "--tool takes xorriso, genisoimage or mkisofs" "${P[@]}" --tool cdrecord "${B[@]}" out.iso
refuse "no builder at all" "no ISO builder found" env PATH="$work/nothing" "$BASH" "$prep" "${B[@]}" out.iso
refuse "a missing builder" "xorriso not found" env PATH="$work/nothing" "$BASH" "$prep" --tool xorriso "${B[@]}" out.iso
refuse "an EFI file that is neither" "is neither a FAT image holding /EFI/BOOT/BOOTX64.EFI nor a UEFI application" \
    "${P[@]}" --efi text.efi "${B[@]}" out.iso
refuse "an EFI application for ARM64" "machine type AA64h, not x86-64" "${P[@]}" --efi arm.efi "${B[@]}" out.iso
refuse "an EFI boot service driver" "subsystem 11, not 10" "${P[@]}" --efi=driver.efi "${B[@]}" out.iso
refuse "an EFI application of 32 MiB" "does not fit into a FAT image of 65535 512-byte sectors" \
    "${P[@]}" --efi huge.efi "${B[@]}" out.iso
refuse "a builder that put the terminator in sector 17" \
    "the image that genisoimage built is unusable and was removed: sector 17 is the volume descriptor set terminator" \
    env PATH="$work/term17:$PATH" "$prep" --tool genisoimage "${B[@]}" out.iso
refuse "a builder that wrote 2 GiB" "it is 2147483648 bytes, and telvaro takes images under 2147483648 bytes (2 GiB)" \
    env PATH="$work/huge:$PATH" "$prep" --tool genisoimage "${B[@]}" out.iso
refuse "a builder that added a folder named XBOOTCAT" \
    "unusable and was removed: the first \"BOOTCAT\" telvaro would find (at byte " \
    env PATH="$work/added:$PATH" "$prep" --tool genisoimage "${B[@]}" out.iso
refuse "the output is the boot image" "is the boot image" "${P[@]}" boot.img cd ./boot.img
refuse "the output is the EFI image" "is the EFI image" "${P[@]}" --efi fat.img boot.img cd fat.img
refuse "the output inside the folder" "lies inside the folder" "${P[@]}" boot.img cd cd/out.iso
refuse "standard output as the output" "OUTPUT '-' would be standard output" "${P[@]}" boot.img cd -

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

# Names that telvaro refuses or takes, as it checks them: the name as typed
# and the full path's length in bytes.
mkdir "$work/v1.2.3"
accept "in a folder named v1.2.3" "" env -C "$work/v1.2.3" "$prep" ../boot.img ../cd ../out.iso
accept "a name of two dots" "the part 'out.x.iso' holds more than one dot" "${P[@]}" "${B[@]}" out.x.iso
rm -f out.x.iso
accept "a path of 129 characters but more bytes" "is $((${#work} + 1 + 124)) bytes long, more than 129" \
    env LC_ALL=C.UTF-8 "$prep" "${B[@]}" "$wide"
rm -f "$wide"
# A folder whose name begins with a dash, after --.
mkdir "$work/-cdroot"
accept "a folder named -cdroot after --" "" "${P[@]}" -- boot.img -cdroot out.iso
isoinfo -f -i out.iso | grep -qx '/OSBOOT.IMG;1' || fail "-cdroot: no OSBOOT.IMG"

# Good runs with each builder, with and without --efi.
{ printf '\001'; head -c 27 /dev/zero; printf '\252\125\125\252'; head -c 2016 /dev/zero; } > "$work/cat.bios"
mkdir "$work/cd/j"; touch "$work/cd/j/${long64}1.txt" "$work/cd/j/${long64}2.txt"
touch -d '2001-02-03 04:05:06' "$work/cd/j" "$work/cd/j/"* "$work/cd"
snapshot > "$work/before.txt"
for tool in "${builders[@]}"; do
    accept "$tool" "" "${P[@]}" --tool "$tool" "${B[@]}" out.iso
    grep -qF "press 2" "$work/stdout.txt" || fail "$tool: no hint for key 2" "$work/stdout.txt"
    snapshot | cmp -s - "$work/before.txt" || fail "$tool: the folder changed"
    isoinfo -i out.iso -x '/BOOTCAT.BIN;1' | cmp -s - "$work/cat.bios" || fail "$tool: BOOTCAT.BIN is not a bare validation entry"
    isoinfo -i out.iso -x '/OSBOOT.IMG;1' | cmp -s - "$work/boot.img" || fail "$tool: OSBOOT.IMG differs from the boot image"
    isoinfo -f -R -i out.iso | sort > "$work/files.txt"
    printf '%s\n' /BOOTCAT.BIN /OSBOOT.IMG /j "/j/${long64}1.txt" "/j/${long64}2.txt" /one.txt /sub /sub/two.txt |
        sort | cmp -s - "$work/files.txt" || fail "$tool: unexpected file list" "$work/files.txt"
    # Joliet keeps both long names whole.
    isoinfo -J -f -i out.iso > "$work/joliet.txt"
    for name in "/j/${long64}1.txt" "/j/${long64}2.txt"; do
        grep -qx "$name" "$work/joliet.txt" || fail "$tool: the Joliet names are not whole" "$work/joliet.txt"
    done
    for s in 17:024344303031 18:ff4344303031; do
        [ "$(dd if=out.iso bs=2048 skip="${s%:*}" count=1 2>/dev/null | head -c 6 | od -An -tx1 | tr -d ' \n')" = "${s#*:}" ] ||
            fail "$tool: sector ${s%:*} does not start ${s#*:}"
    done

    # --efi with a UEFI application and with a FAT image: EFIBOOT.IMG and
    # the catalog's final section for platform EFh, whose one entry points
    # to EFIBOOT.IMG.
    for efi in app.efi fat.img; do
        accept "$tool --efi $efi" "" "${P[@]}" --efi "$efi" --tool "$tool" "${B[@]}" out.iso
        grep -qF "UEFI" "$work/stdout.txt" || fail "$tool --efi $efi: says nothing of UEFI" "$work/stdout.txt"
        isoinfo -i out.iso -x '/EFIBOOT.IMG;1' > "$work/efiboot.img"
        if [ "$efi" = fat.img ]; then
            cmp -s "$work/efiboot.img" "$work/fat.img" || fail "$tool: EFIBOOT.IMG is not the FAT image"
        else
            if ! mcopy -n -i "$work/efiboot.img" ::/EFI/BOOT/BOOTX64.EFI "$work/got.efi" ||
                ! cmp -s "$work/got.efi" "$work/app.efi"; then
                fail "$tool: EFIBOOT.IMG does not hold the application"
            fi
        fi
        count=$(( ($(stat -c %s "$work/efiboot.img") + 511) / 512 ))
        lba=$(iso_extent out.iso EFIBOOT.IMG)
        [ -n "$lba" ] || fail "$tool: no EFIBOOT.IMG in the root"
        {
            head -c 64 "$work/cat.bios"
            printf '\x91\xef\x01\x00'; head -c 28 /dev/zero
            printf '\x88\0\0\0\0\0'; le16 "$count"; le32 "$lba"; head -c 20 /dev/zero
            head -c 1920 /dev/zero
        } > "$work/cat.efi"
        isoinfo -i out.iso -x '/BOOTCAT.BIN;1' | cmp -s - "$work/cat.efi" ||
            fail "$tool --efi $efi: BOOTCAT.BIN is not the catalog with the EFI section (EFIBOOT.IMG: $count sectors at $lba)"
    done
done

# A hard disk image: a master boot record with one partition, any size.
make_boot_image "$work/hd.img" 100000 hard-disk
accept "a hard disk image" "" "${P[@]}" hd.img cd out.iso
grep -qF "press 4" "$work/stdout.txt" || fail "no hint for key 4" "$work/stdout.txt"

echo "PASS: prepare-iso"
