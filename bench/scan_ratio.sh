#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A scan that reaches the end of a 1 GiB image without a hit, timed beside a
# plain sequential read of the same file, both from the page cache; and the
# peak resident memory of the whole telvaro process on that image.
#
#   bash bench/scan_ratio.sh [TELVARO]     (default: build/telvaro)
#
# Needs hyperfine, python3 and GNU time (/usr/bin/time, Debian package
# "time"). Exits 1 when the scan takes more than 1.5 times the plain read or
# the process's peak resident memory reaches 8 MiB.
set -euo pipefail

binary=$(realpath "${1:-build/telvaro}")
max_ratio=1.5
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
printf 2 | "$binary" img.iso > out.txt
grep -q -- '\*\*Could not find BOOTCAT.BIN' out.txt || { echo "scan_ratio: the scan did not reach the end" >&2; cat out.txt >&2; exit 2; }

hyperfine --warmup 2 --export-json times.json 'cat img.iso' "printf 2 | $(printf %q "$binary") img.iso"

printf 2 | /usr/bin/time -v "$binary" img.iso > /dev/null 2> time.txt
rss_kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' time.txt)

python3 - "$max_ratio" "$rss_kib" "$max_rss_kib" <<'EOF'
import json, sys
max_ratio, rss, max_rss = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
read, scan = json.load(open("times.json"))["results"]
ratio = scan["mean"] / read["mean"]
print(f"plain read: {read['mean'] * 1000:.1f} ms ± {read['stddev'] * 1000:.1f} ms")
print(f"scan:       {scan['mean'] * 1000:.1f} ms ± {scan['stddev'] * 1000:.1f} ms"
      f" (user {scan['user'] * 1000:.1f} ms, system {scan['system'] * 1000:.1f} ms)")
print(f"ratio:      {ratio:.2f} (limit {max_ratio})")
print(f"peak RSS:   {rss} KiB (limit {max_rss} KiB)")
sys.exit(0 if ratio <= max_ratio and rss < max_rss else 1)
EOF
