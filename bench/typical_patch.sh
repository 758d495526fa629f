#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A typical patch of a 700 MB image prepared with prepare-iso (key 2),
# timed beside the least a patch in place must do to be durable:
# bench/durable_write.c opens the image, reads the two sectors the patch
# writes (17 and the boot catalog's), writes them back and fsyncs. And the
# system calls telvaro makes once the key is read.
#
#   bash bench/typical_patch.sh [TELVARO]   (default: build-presets/linux/telvaro)
#
# The image is prepared by the prepare-iso beside TELVARO, of the same build,
# from a sparse file of 700 MB (the image holds its zeros in full). Needs a
# C compiler (cc), xorriso or genisoimage, hyperfine, strace and python3,
# and about 0.8 GB in /tmp. The patch is idempotent, so every run patches
# the same image again. The two take turns, 3 runs of 20 each, in 20
# rounds; the ratio is the median of the rounds' ratios. Exits 1 when it is above 1.1
# or telvaro makes more than 30 system calls after the key.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "${1:-build-presets/linux/telvaro}")
max_ratio=1.1
max_calls=30
rounds=20

for tool in cc hyperfine strace python3; do
  command -v "$tool" >/dev/null || { echo "typical_patch: $tool is missing" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "typical_patch: no telvaro at $binary" >&2; exit 2; }
prepare_iso=$(dirname "$binary")/prepare-iso
[ -x "$prepare_iso" ] || { echo "typical_patch: no prepare-iso at $prepare_iso" >&2; exit 2; }

dir=$(mktemp -d /tmp/tvtpXXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
cc -O2 -o durable_write "$here/durable_write.c"

# A 1.44 MB boot floppy (a boot sector's signature, zeros elsewhere) and a
# folder of one file of 700 MB.
truncate -s 1474560 floppy.img
printf '\x55\xaa' | dd of=floppy.img bs=1 seek=510 conv=notrunc status=none
mkdir cd
truncate -s 734003200 cd/data.bin
"$prepare_iso" floppy.img cd cd.iso > /dev/null
rm -r cd
sync
printf '== cd.iso: %s bytes\n' "$(stat -c %s cd.iso)"

# The first patch, checked; it also hands the prepared image to storage.
printf 2 > key
"$binary" cd.iso < key > out.txt
grep -q 'ISO Patch Successful' out.txt || { echo "typical_patch: the patch failed" >&2; cat out.txt >&2; exit 2; }

# The boot catalog's sector: the extent of BOOTCAT.BIN's record in the root
# directory, which the primary volume descriptor (sector 16) names.
catalog=$(python3 - <<'EOF'
import struct
iso = open("cd.iso", "rb")
iso.seek(16 * 2048 + 156)
root = iso.read(34)
extent, size = struct.unpack_from("<I", root, 2)[0], struct.unpack_from("<I", root, 10)[0]
iso.seek(extent * 2048)
records = iso.read(size)
at = 0
while at < len(records):
    length = records[at]
    if length == 0:
        at = (at // 2048 + 1) * 2048
        continue
    name = records[at + 33:at + 33 + records[at + 32]]
    if name.split(b";")[0] == b"BOOTCAT.BIN":
        print(struct.unpack_from("<I", records, at + 2)[0])
        break
    at += length
EOF
)
[ -n "$catalog" ] || { echo "typical_patch: no BOOTCAT.BIN in the root directory" >&2; exit 2; }

# Each timed run is a shell that starts one of the two 20 times, with the
# same redirections: a run of about 50 ms, which hyperfine times without a
# shell of its own to subtract, and both pay the same for their starts.
times20() { printf "sh -c 'for i in \$(seq 20); do %s < key > /dev/null; done'" "$1"; }
patch_cmd=$(times20 "$(printf %q "$binary") cd.iso")
durable_cmd=$(times20 "./durable_write cd.iso 17 $catalog")
hyperfine --shell=none --style basic --warmup 2 --runs 3 --export-json times.json \
  -L program "$patch_cmd,$durable_cmd" -L round "$(seq -s, "$rounds")" '{program}' > hyperfine.txt

# Every system call of one run; counted from the one that reads the key.
strace -f -o trace.txt "$binary" cd.iso < key > /dev/null
strace -f -o durable.txt ./durable_write cd.iso 17 "$catalog"

status=0
echo "== the typical patch beside the durable two-sector write"
python3 "$here/ratio.py" times.json "telvaro cd.iso, key 2 (20 runs)" "durable_write (open, 2 preads, 2 pwrites, fsync; 20 runs)" \
  "$max_ratio" || status=1
python3 - "$max_calls" <<'EOF' || status=1
import collections, re, sys
max_calls = int(sys.argv[1])
def calls(lines):
    calls = [re.sub(r'^\d+\s+', '', line) for line in lines]
    return [c for c in calls if re.match(r'[a-z_0-9]+\(', c)]
lines = open("trace.txt").read().splitlines()
key = next(i for i, line in enumerate(lines) if re.search(r'\bread\(0, "2", 1\)', line))
after_key = calls(lines[key + 1:])
durable = calls(open("durable.txt").read().splitlines())
opened = next(i for i, c in enumerate(durable) if c.startswith('openat(AT_FDCWD, "cd.iso"'))
names = collections.Counter(c.split("(", 1)[0] for c in after_key)
print(f"system calls: telvaro after the key {len(after_key)} (limit {max_calls});"
      f" durable_write {len(durable)} in all, {len(durable) - opened} from its open")
print("  telvaro: " + ", ".join(f"{n} {k}" for k, n in names.most_common()))
sys.exit(0 if len(after_key) <= max_calls else 1)
EOF
exit "$status"
