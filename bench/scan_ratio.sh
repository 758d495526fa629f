#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A scan that reaches the end of a 1 GiB image without a hit, timed beside
# cat reading the same file, both from the page cache; and the peak
# resident memory of the whole telvaro process on that image.
#
#   bash bench/scan_ratio.sh [TELVARO]     (default: build-presets/linux/telvaro)
#
# Needs hyperfine, python3 and GNU time (/usr/bin/time, Debian package
# "time"), and 1 GiB in /tmp. The two take turns, 3 runs each, in 12
# rounds; the ratio is the median of the rounds' ratios. Exits 1 when the
# scan takes more than 1.1 times cat or the process's peak resident memory
# reaches 8 MiB.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "${1:-build-presets/linux/telvaro}")
max_ratio=1.1
rounds=12
max_rss_kib=8192

for tool in hyperfine python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "scan_ratio: $tool is missing" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "scan_ratio: no telvaro at $binary" >&2; exit 2; }

dir=$(mktemp -d /tmp/tvbXXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# Random bytes, really written (not a sparse file), so that the page cache
# holds every page. Random bytes hold neither name but by a freak chance;
# the scan's report below tells if one did.
head -c 1073741824 /dev/urandom > img.iso
cat img.iso > /dev/null

# The run must end in the report of stage 4 (no BOOTCAT.BIN to the end).
printf 2 > key
"$binary" img.iso < key > out.txt
grep -q -- '\*\*Could not find BOOTCAT.BIN' out.txt || { echo "scan_ratio: the scan did not reach the end" >&2; cat out.txt >&2; exit 2; }

hyperfine --shell=none --style basic --warmup 2 --runs 3 --export-json times.json \
  -L program "sh -c 'exec $(printf %q "$binary") img.iso < key',sh -c 'exec cat img.iso'" -L round "$(seq -s, "$rounds")" \
  '{program}' > hyperfine.txt

printf 2 | /usr/bin/time -v "$binary" img.iso > /dev/null 2> time.txt
rss_kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' time.txt)

status=0
echo "== the failing scan of 1 GiB beside cat"
python3 "$here/ratio.py" times.json "telvaro img.iso, key 2 (no BOOTCAT.BIN)" "cat img.iso" "$max_ratio" || status=1
echo "peak RSS: $rss_kib KiB (limit $max_rss_kib KiB)"
[ "$rss_kib" -lt "$max_rss_kib" ] || status=1
exit "$status"
