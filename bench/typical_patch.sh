#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A typical patch of a 700 MB image prepared with prepare-iso, timed
# beside the rewrite a user would otherwise run (xorriso writes a new image
# with the El Torito boot record, the catalog and a floppy-emulation boot
# image; without a change to the tree it writes nothing, hence the chmod);
# and the system calls telvaro makes once the key is read.
#
#   bash bench/typical_patch.sh [TELVARO]     (default: build/telvaro)
#
# The image is prepared by the prepare-iso beside TELVARO, of the same build.
# Needs genisoimage, xorriso, hyperfine, strace and python3, and about
# 1.5 GB in /tmp. The patch is idempotent, so every run patches the same
# image again. Exits 1 when telvaro is less than 1000 times faster than the
# rewrite or makes more than 50 system calls after the key.
set -euo pipefail

binary=$(realpath "${1:-build/telvaro}")
min_speedup=1000
max_calls=50

for tool in genisoimage xorriso hyperfine strace python3; do
  command -v "$tool" >/dev/null || { echo "typical_patch: $tool is missing" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "typical_patch: no telvaro at $binary" >&2; exit 2; }
prepare_iso=$(dirname "$binary")/prepare-iso
[ -x "$prepare_iso" ] || { echo "typical_patch: no prepare-iso at $prepare_iso" >&2; exit 2; }

dir=$(mktemp -d /tmp/tvtpXXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# A 1.44 MB boot floppy (a boot sector's signature, zeros elsewhere) and a
# folder of about 700 MB (the file's bytes are read, so the image holds
# them all).
truncate -s 1474560 floppy.img
printf '\x55\xaa' | dd of=floppy.img bs=1 seek=510 conv=notrunc status=none
mkdir cd
head -c 734003200 /dev/urandom > cd/data.bin
"$prepare_iso" floppy.img cd cd.iso > /dev/null
rm -r cd
sync
printf '== cd.iso: %s bytes\n' "$(stat -c %s cd.iso)"

# The key comes from a file, so that the shell starts no second process.
printf 2 > key
patch_cmd="$(printf %q "$binary") cd.iso < key > /dev/null"
rewrite_cmd="xorriso -indev cd.iso -outdev out.iso -boot_image any cat_path=/BOOTCAT.BIN \
-boot_image any bin_path=/OSBOOT.IMG -boot_image any emul_type=floppy -chmod 0644 /OSBOOT.IMG -- -commit"

# The first patch, checked; it also hands the prepared image to storage.
printf 2 | "$binary" cd.iso > out.txt
grep -q 'ISO Patch Successful' out.txt || { echo "typical_patch: the patch failed" >&2; cat out.txt >&2; exit 2; }

hyperfine --warmup 1 --min-runs 3 --max-runs 50 --export-json times.json \
  --prepare 'true' --prepare 'rm -f out.iso' \
  --command-name 'telvaro (patch in place)' "$patch_cmd" \
  --command-name 'xorriso (rewrite)' "$rewrite_cmd > /dev/null 2>&1"

# Every system call of one run; counted from the one that reads the key.
strace -f -o trace.txt "$binary" cd.iso < key > /dev/null

python3 - "$min_speedup" "$max_calls" <<'EOF'
import collections, json, re, sys
min_speedup, max_calls = float(sys.argv[1]), int(sys.argv[2])
patch, rewrite = json.load(open("times.json"))["results"]
speedup = rewrite["mean"] / patch["mean"]
lines = open("trace.txt").read().splitlines()
key = next(i for i, line in enumerate(lines) if re.search(r'\bread\(0, "2", 1\)', line))
calls = [re.sub(r'^\d+\s+', '', line) for line in lines[key + 1:]]
calls = [c for c in calls if re.match(r'[a-z_0-9]+\(', c)]
names = collections.Counter(c.split("(", 1)[0] for c in calls)
print(f"telvaro patch:   {patch['mean'] * 1000:.2f} ms ± {patch['stddev'] * 1000:.2f} ms")
print(f"xorriso rewrite: {rewrite['mean'] * 1000:.0f} ms ± {rewrite['stddev'] * 1000:.0f} ms")
print(f"speedup:         {speedup:.0f}x (goal at least {min_speedup:.0f}x)")
print(f"system calls after the key: {len(calls)} (goal at most {max_calls})")
print("  " + ", ".join(f"{n} {k}" for k, n in names.most_common()))
sys.exit(0 if speedup >= min_speedup and len(calls) <= max_calls else 1)
EOF
