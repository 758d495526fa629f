#!/usr/bin/env bash
# Test of tools/prepare-iso: what it refuses, what it writes, and that it
# leaves the user's folder as it was.
#
#   prepare_iso_test.sh TOOLS-DIR
#
# Exit status: 0 passed, 1 failed.

set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 TOOLS-DIR" >&2
    exit 2
fi
prep=$1/prepare-iso
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $1" >&2
    if [ $# -ge 2 ] && [ -f "$2" ]; then
        echo "---- $2:" >&2
        cat -v "$2" >&2
        echo "----" >&2
    fi
    exit 1
}

for tool in nasm genisoimage isoinfo; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed"
done
[ -x "$prep" ] || fail "'$prep' is not executable"

work=$(mktemp -d /tmp/tvXXXXXX)
trap 'rm -rf -- "$work"' EXIT
# prepare-iso stages in TMPDIR: a private one shows what it leaves behind.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"

nasm -f bin -o "$work/sector.bin" "$here/bootsector.asm"
cp "$work/sector.bin" "$work/boot.img"
truncate -s 1474560 "$work/boot.img"

mkdir -p "$work/cd/sub"
echo "one" > "$work/cd/one.txt"
echo "two" > "$work/cd/sub/two.txt"
touch -d '2001-02-03 04:05:06' "$work/cd/one.txt" "$work/cd/sub/two.txt" "$work/cd/sub"
snapshot() {
    (cd "$work/cd" && find . -printf '%p %y %s %m %T@\n' | sort && find . -type f -exec sha256sum {} + | sort)
}

# refuse CASE EXPECTED-TEXT ARGS...: prepare-iso must fail with a message
# on stderr containing EXPECTED-TEXT, and write no output image.
refuse() {
    local what=$1 text=$2 status=0
    shift 2
    "$@" > "$work/stdout.txt" 2> "$work/stderr.txt" || status=$?
    [ "$status" != 0 ] || fail "$what: accepted (exit status 0)" "$work/stdout.txt"
    grep -qF -- "$text" "$work/stderr.txt" || fail "$what: no '$text' on stderr" "$work/stderr.txt"
    [ ! -e "$work/out.iso" ] || fail "$what: an output image was written"
}

# Boot images whose size fits no media type.
head -c 1474561 /dev/zero > "$work/odd.img"
refuse "a 1474561-byte image" "fits no media type" "$prep" "$work/odd.img" "$work/cd" "$work/out.iso"
# A 512-byte boot sector: signature 55 AA, but no partition in its table.
refuse "a boot sector without partition" "fits no media type" "$prep" "$work/sector.bin" "$work/cd" "$work/out.iso"

# The folder already holds one of the two names, in any case.
echo "mine" > "$work/cd/bootcat.bin"
refuse "a folder holding bootcat.bin" "bootcat.bin" "$prep" "$work/boot.img" "$work/cd" "$work/out.iso"
rm "$work/cd/bootcat.bin"
echo "mine" > "$work/cd/OsBoot.Img"
refuse "a folder holding OsBoot.Img" "OsBoot.Img" "$prep" "$work/boot.img" "$work/cd" "$work/out.iso"
rm "$work/cd/OsBoot.Img"

# Wrong usage, missing genisoimage.
refuse "two arguments" "expected 3 arguments" "$prep" "$work/boot.img" "$work/cd"
refuse "no genisoimage" "genisoimage not found" env PATH="$work/nothing" "$BASH" "$prep" "$work/boot.img" "$work/cd" "$work/out.iso"

# A good run.
touch -d '2001-02-03 04:05:06' "$work/cd"
snapshot > "$work/before.txt"
"$prep" "$work/boot.img" "$work/cd" "$work/out.iso" > "$work/stdout.txt" 2> "$work/stderr.txt" ||
    fail "a good run failed" "$work/stderr.txt"
grep -qF "press 2" "$work/stdout.txt" || fail "no hint for key 2" "$work/stdout.txt"
snapshot > "$work/after.txt"
cmp -s "$work/before.txt" "$work/after.txt" || fail "the folder changed" "$work/after.txt"
[ -z "$(ls -A "$TMPDIR")" ] || fail "staging left behind in TMPDIR: $(ls -A "$TMPDIR")"

# The image: BOOTCAT.BIN is the validation entry and zeros, OSBOOT.IMG the
# boot image, the folder's files in the root; sectors 17 and 18 are the
# Joliet descriptor and the terminator.
{ printf '\001'; head -c 27 /dev/zero; printf '\252\125\125\252'; head -c 2016 /dev/zero; } > "$work/cat.expected"
isoinfo -i "$work/out.iso" -x '/BOOTCAT.BIN;1' > "$work/cat.bin"
cmp -s "$work/cat.expected" "$work/cat.bin" || fail "BOOTCAT.BIN is not a bare validation entry"
isoinfo -i "$work/out.iso" -x '/OSBOOT.IMG;1' > "$work/osboot.img"
cmp -s "$work/boot.img" "$work/osboot.img" || fail "OSBOOT.IMG differs from the boot image"
isoinfo -f -R -i "$work/out.iso" | sort > "$work/files.txt"
printf '%s\n' /BOOTCAT.BIN /OSBOOT.IMG /one.txt /sub /sub/two.txt | sort | cmp -s - "$work/files.txt" ||
    fail "unexpected file list" "$work/files.txt"
sector_head() { dd if="$work/out.iso" bs=2048 skip="$1" count=1 2>/dev/null | head -c 6 | od -An -tx1 | tr -d ' \n'; }
[ "$(sector_head 17)" = 024344303031 ] || fail "sector 17 is not a Joliet descriptor: $(sector_head 17)"
[ "$(sector_head 18)" = ff4344303031 ] || fail "sector 18 is not the terminator: $(sector_head 18)"

# A hard disk image: a master boot record with one partition, any size.
nasm -f bin -DHARDDISK -o "$work/hd.img" "$here/bootsector.asm"
truncate -s 100000 "$work/hd.img"
rm -f "$work/out.iso"
"$prep" "$work/hd.img" "$work/cd" "$work/out.iso" > "$work/stdout.txt" 2> "$work/stderr.txt" ||
    fail "a hard disk image was refused" "$work/stderr.txt"
grep -qF "press 4" "$work/stdout.txt" || fail "no hint for key 4" "$work/stdout.txt"

echo "PASS: prepare-iso"
