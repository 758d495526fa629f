#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# prepare-iso beside the ISO builder alone doing the same work: a folder of
# about 700 MB built into an image by prepare-iso, and by xorriso -as
# mkisofs with the arguments prepare-iso gives it (the same options and El
# Torito options, the same root folder with OSBOOT.IMG and, with --efi,
# EFIBOOT.IMG) into another file; once without --efi, once with --efi and
# a small UEFI application, and once with applications for x86-64 and
# ARM64. Both read the folder from the page cache.
#
#   bash bench/prepare_ratio.sh [PREPARE-ISO]     (default: build/prepare-iso)
#
# Needs xorriso, mtools and python3, and about 2.2 GB in TMPDIR (/tmp
# unless set; /dev/shm keeps the disk's writeback out). Prints for each of
# the three: the ratio of the medians of 8 alternating pairs (prepare-iso's
# times over the builder's), and prepare-iso's own time in 8 runs of its
# own, beside its builder's in the same run, as a ratio; exits 1 when that
# ratio is above 1.05. The second is the figure to go by: xorriso alone
# varies between runs by up to twice its time, far more than prepare-iso
# adds, and 8 pairs do not average that out.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-build/prepare-iso}")
max_ratio=1.05

for tool in xorriso mformat python3; do
  command -v "$tool" >/dev/null || { echo "prepare_ratio: $tool is missing" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "prepare_ratio: no prepare-iso at $binary" >&2; exit 2; }
# shellcheck source=../tests/e2e/common.sh
. "$here/tests/e2e/common.sh"

dir=$(mktemp -d "${TMPDIR:-/tmp}/tvprXXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# A 1.44 MB boot floppy (a boot sector's signature, zeros elsewhere), the
# headers of an x86-64 and an ARM64 UEFI application, and a folder of about 700 MB: seven
# files of 100 MiB of random bytes and a thousand small ones in ten folders.
truncate -s 1474560 floppy.img
printf '\x55\xaa' | dd of=floppy.img bs=1 seek=510 conv=notrunc status=none
pe app.efi 0x8664 10
pe arm.efi 0xaa64 10
mkdir cd
for i in 1 2 3 4 5 6 7; do head -c 104857600 /dev/urandom > "cd/data$i.bin"; done
for d in 0 1 2 3 4 5 6 7 8 9; do
  mkdir "cd/dir$d"
  for f in $(seq 100); do echo "file $f of folder $d" > "cd/dir$d/file$f.txt"; done
done
printf '== the folder: %s bytes in %s files\n' "$(du -sb cd | cut -f1)" "$(find cd -type f | wc -l)"

# The builder's arguments, as prepare-iso gives them: a stand-in xorriso
# first on PATH writes them down (one to a line; none holds a newline
# here), keeps a copy of the work folder prepare-iso made, and runs the
# real xorriso.
real=$(command -v xorriso)
mkdir record
{ echo '#!/usr/bin/env bash'; echo "real=\"$real\" dir=\"$dir\""; cat; } > record/xorriso <<'EOF'
printf '%s\n' "$@" > "$dir/arguments.txt"
root=${*: -2:1}
cp -r -- "$(dirname -- "$root")" "$dir/work"
exec "$real" "$@"
EOF
# And one that notes when the real xorriso started and ended, to tell
# prepare-iso's own time in the same run (bash's start, a few ms, counts
# as prepare-iso's).
mkdir timed
{ echo '#!/usr/bin/env bash'; echo "real=\"$real\" dir=\"$dir\""; cat; } > timed/xorriso <<'EOF'
start=$EPOCHREALTIME
"$real" "$@"
status=$?
echo "$start $EPOCHREALTIME" >> "$dir/builder-times.txt"
exit $status
EOF
chmod +x record/xorriso timed/xorriso

# builder_command NAME PREPARE-ISO-OPTIONS...: runs prepare-iso once
# through the stand-in and prints the builder's command line with the
# copied work folder and NAME.iso as the output, quoted for a shell.
builder_command() {
  local name=$1 work previous=''
  shift
  rm -rf "$dir/work" "$dir/arguments.txt"
  PATH="$dir/record:$PATH" "$binary" --tool xorriso "$@" floppy.img cd "$name-prepared.iso" > /dev/null
  rm -f "$name-prepared.iso"
  local arguments=()
  mapfile -t arguments < arguments.txt
  work=$(dirname -- "${arguments[${#arguments[@]} - 2]}")
  local command=("$real")
  for argument in "${arguments[@]}"; do
    if [ "$previous" = -o ]; then
      argument=$dir/$name.iso
    elif [ "${argument#"$work"/}" != "$argument" ]; then
      argument=$dir/$name-work/${argument#"$work"/}
    fi
    command+=("$argument")
    previous=$argument
  done
  rm -rf "$dir/$name-work"
  mv "$dir/work" "$dir/$name-work"
  printf '%q ' "${command[@]}"
}

# bench NAME PREPARE-ISO-OPTIONS...: the two side by side in 8 alternating
# pairs (prepare-iso, then xorriso alone, each after a sync), their times
# in NAME-pairs.txt ("PREPARE-ISO ALONE" in seconds); then eight runs of
# prepare-iso through the stand-in that times its builder, its time and its
# builder's in NAME-own.txt and NAME-builder.txt ("START END" in seconds).
# xorriso alone varies from run to run far more than prepare-iso adds to
# it: the medians are compared, and the same-run ratio is the one judged.
bench() {
  local name=$1 alone pair start middle before end
  shift
  alone=$(builder_command "$name" "$@")
  echo "== $name: $alone"
  rm -f "$dir/builder-times.txt" "$name-pairs.txt" "$name-own.txt"
  for pair in 1 2 3 4 5 6 7 8; do
    rm -f prepared.iso "$name.iso"
    sync
    start=$EPOCHREALTIME
    "$binary" --tool xorriso "$@" floppy.img cd prepared.iso > /dev/null
    middle=$EPOCHREALTIME
    rm -f prepared.iso
    sync
    before=$EPOCHREALTIME
    eval "$alone" > /dev/null 2>&1
    end=$EPOCHREALTIME
    python3 -c "print($middle - $start, $end - $before)" >> "$name-pairs.txt"
    echo "   pair $pair: $(tail -n 1 "$name-pairs.txt")"
  done
  for _ in 1 2 3 4 5 6 7 8; do
    rm -f prepared.iso "$name.iso"
    sync
    start=$EPOCHREALTIME
    PATH="$dir/timed:$PATH" "$binary" --tool xorriso "$@" floppy.img cd prepared.iso > /dev/null
    echo "$start $EPOCHREALTIME" >> "$name-own.txt"
  done
  rm -f prepared.iso "$name.iso"
  mv "$dir/builder-times.txt" "$name-builder.txt"
}

bench bios
bench efi --efi app.efi
bench efi2 --efi app.efi --efi arm.efi

python3 - "$max_ratio" <<'EOF'
import statistics, sys
max_ratio = float(sys.argv[1])
ok = True
def spans(path):
    return [float(b) - float(a) for a, b in (line.split() for line in open(path))]
for name in ("bios", "efi", "efi2"):
    pairs = [tuple(map(float, line.split())) for line in open(f"{name}-pairs.txt")]
    prepare = statistics.median(p for p, _ in pairs)
    alone = statistics.median(a for _, a in pairs)
    runs = list(zip(spans(f"{name}-own.txt"), spans(f"{name}-builder.txt")))
    own = statistics.median(whole - builder for whole, builder in runs)
    same_run = statistics.median(whole / builder for whole, builder in runs)
    ok = ok and same_run <= max_ratio
    print(f"{name}: prepare-iso {prepare * 1000:.0f} ms, xorriso alone {alone * 1000:.0f} ms (medians of "
          f"{len(pairs)} alternating pairs; xorriso alone {min(a for _, a in pairs) * 1000:.0f} to "
          f"{max(a for _, a in pairs) * 1000:.0f} ms): ratio of the medians {prepare / alone:.3f}")
    print(f"{'':{len(name)}}  in the same run: prepare-iso's own time around its builder {own * 1000:.1f} ms, "
          f"a ratio of {same_run:.3f} to the builder's time (medians of {len(runs)} runs; goal at most {max_ratio})")
sys.exit(0 if ok else 1)
EOF
