#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck source-path=SCRIPTDIR
# prepare-iso beside the ISO builder alone doing the same work: a folder of
# three files of 100 MiB and a thousand small ones in ten folders, built
# into an image by prepare-iso, and by xorriso run alone with the very
# command prepare-iso runs: the same argument strings, the same work folder
# under the same name, the same folder to run in and the same name of the
# image, made empty beforehand as prepare-iso makes it. Once without --efi,
# once with --efi and a small UEFI application, and once with applications
# for x86-64 and ARM64; on each of the places given (the folder, the work
# folder and the images all there), by default the disk-backed /tmp and
# the tmpfs /dev/shm.
#
#   bash bench/prepare_ratio.sh [PREPARE-ISO [PLACE...]]
#                               (default: build/prepare-iso /tmp /dev/shm)
#
# Needs xorriso, mtools and python3, and about 1.3 GB in each place. Prints
# for each place and build the ratio of the medians of 16 pairs
# (prepare-iso's time over xorriso's alone; each pair's two in turns
# first, each run after a sync, both reading the folder from the page
# cache) beside its goal of 1.05, and prepare-iso's own time around its
# builder, from a third run of each pair through a timing stand-in; exits 1
# when a ratio is above the goal.
#
# xorriso's own time for one command falls into two groups, about 0.28 s
# and about 0.45 s here (the second with three times the futex waits
# between its threads), by how its threads meet on the cores of a busy
# machine; which group a run falls into moves a median of 16 by more than
# the goal's 5%. Over a sweep of the image's name alone, an -o argument of
# 20 bytes or more put 90 runs of 158 into the slow group, and one below
# that none of 57 (prepare-iso's image beside OUTPUT by its full path was
# longer), which is why prepare-iso gives the builder the image's name
# alone. Under taskset -c with two cores the groups remain.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-build/prepare-iso}")
shift || true
places=("$@")
[ ${#places[@]} -gt 0 ] || places=(/tmp /dev/shm)
max_ratio=1.05
pairs=16

for tool in xorriso mformat python3; do
  command -v "$tool" >/dev/null || { echo "prepare_ratio: $tool is missing" >&2; exit 2; }
done
[ -x "$binary" ] || { echo "prepare_ratio: no prepare-iso at $binary" >&2; exit 2; }
# shellcheck source=../tests/e2e/common.sh
. "$here/tests/e2e/common.sh"
real=$(command -v xorriso)

dirs=()
trap 'rm -rf "${dirs[@]}"' EXIT

# make_inputs: in the current folder, a 1.44 MB boot floppy (a boot
# sector's signature, zeros elsewhere), the headers of an x86-64 and an
# ARM64 UEFI application, the folder cd, and the stand-ins for xorriso.
make_inputs() {
  truncate -s 1474560 floppy.img
  printf '\x55\xaa' | dd of=floppy.img bs=1 seek=510 conv=notrunc status=none
  pe app.efi 0x8664 10
  pe arm.efi 0xaa64 10
  mkdir cd
  for i in 1 2 3; do head -c 104857600 /dev/urandom > "cd/data$i.bin"; done
  for d in 0 1 2 3 4 5 6 7 8 9; do
    mkdir "cd/dir$d"
    for f in $(seq 100); do echo "file $f of folder $d" > "cd/dir$d/file$f.txt"; done
  done
  # A stand-in xorriso first on PATH writes down the command (the folder
  # it runs in, then the arguments, one to a line; none holds a newline
  # here), keeps a copy of the work folder prepare-iso made, and runs the
  # real xorriso. Another times the real xorriso, to tell prepare-iso's own
  # time, in a third run of each pair: its bash start, 2 to 3 ms, would
  # count as prepare-iso's, so the pairs' prepare-iso runs without it.
  mkdir record timed
  { echo '#!/usr/bin/env bash'; echo "real=\"$real\" dir=\"$PWD\""; cat; } > record/xorriso <<'EOF'
{ pwd; printf '%s\n' "$@"; } > "$dir/command.txt"
root=${*: -2:1}
rm -rf "$dir/work"
cp -r -- "$(dirname -- "$root")" "$dir/work"
exec "$real" "$@"
EOF
  { echo '#!/usr/bin/env bash'; echo "real=\"$real\" dir=\"$PWD\""; cat; } > timed/xorriso <<'EOF'
start=$EPOCHREALTIME
"$real" "$@"
status=$?
echo "$start $EPOCHREALTIME" >> "$dir/builder-times.txt"
exit $status
EOF
  chmod +x record/xorriso timed/xorriso
}

# run_alone: xorriso alone with the command written down, in its folder,
# its work folder put back under its name and the image made empty first,
# as prepare-iso leaves them for it; prints the seconds it took.
run_alone() {
  local command=() folder work output previous='' start end
  mapfile -t command < command.txt
  folder=${command[0]}
  command[0]=$real
  work=$(dirname -- "${command[${#command[@]} - 2]}")
  for argument in "${command[@]}"; do
    [ "$previous" = -o ] && output=$argument
    previous=$argument
  done
  rm -rf "$work"
  cp -r work "$work"
  (
    cd "$folder"
    : > "$output"
    start=$EPOCHREALTIME
    "${command[@]}" > "$work/builder.txt" 2>&1
    end=$EPOCHREALTIME
    rm -f "$output"
    python3 -c "print($end - $start)"
  )
  rm -rf "$work"
}

# run_prepare plain|timed OPTIONS...: prepare-iso as a user runs it, or
# through the timing stand-in; prints the seconds it took.
run_prepare() {
  local start end path=$PATH
  [ "$1" = timed ] && path="$PWD/timed:$PATH"
  shift
  start=$EPOCHREALTIME
  TMPDIR=$PWD PATH=$path "$binary" --tool xorriso "$@" floppy.img cd prepared.iso > /dev/null
  end=$EPOCHREALTIME
  rm -f prepared.iso
  python3 -c "print($end - $start)"
}

# bench NAME OPTIONS...: the command written down by one run, then the
# pairs; NAME-pairs.txt holds "PREPARE-ISO ALONE PREPARE-ISO-TIMED
# BUILDER-IN-IT" in seconds.
bench() {
  local name=$1 pair prepare alone timed
  shift
  TMPDIR=$PWD PATH="$PWD/record:$PATH" "$binary" --tool xorriso "$@" floppy.img cd prepared.iso > /dev/null
  rm -f prepared.iso "$name-pairs.txt"
  echo "   $name: xorriso in $(head -n 1 command.txt): $(sed -n '2,$p' command.txt | tr '\n' ' ')"
  for pair in $(seq "$pairs"); do
    rm -f builder-times.txt
    sync
    if [ $((pair % 2)) = 1 ]; then
      prepare=$(run_prepare plain "$@")
      sync
      alone=$(run_alone)
    else
      alone=$(run_alone)
      sync
      prepare=$(run_prepare plain "$@")
    fi
    sync
    timed=$(run_prepare timed "$@")
    echo "$prepare $alone $timed $(awk '{print $2 - $1}' builder-times.txt)" >> "$name-pairs.txt"
  done
}

for place in "${places[@]}"; do
  dir=$(mktemp -d "$place/tvprXXXXXX")
  dirs+=("$dir")
  cd "$dir"
  make_inputs
  echo "== $place ($(stat -f -c %T "$dir")): the folder, $(du -sb cd | cut -f1) bytes in $(find cd -type f | wc -l) files"
  bench bios
  bench efi --efi app.efi
  bench efi2 --efi app.efi --efi arm.efi
  python3 - "$max_ratio" > "$dir/summary.txt" <<'EOF' || failed=1
import statistics, sys
max_ratio = float(sys.argv[1])
ok = True
for name in ("bios", "efi", "efi2"):
    rows = [tuple(map(float, line.split())) for line in open(f"{name}-pairs.txt")]
    prepare = statistics.median(r[0] for r in rows)
    alone = statistics.median(r[1] for r in rows)
    own = statistics.median(r[2] - r[3] for r in rows)
    ratio = prepare / alone
    ok = ok and ratio <= max_ratio
    print(f"   {name:5} prepare-iso {prepare * 1000:4.0f} ms, xorriso alone {alone * 1000:4.0f} ms "
          f"({min(r[1] for r in rows) * 1000:.0f} to {max(r[1] for r in rows) * 1000:.0f}): ratio {ratio:.3f} "
          f"(goal at most {max_ratio}; medians of {len(rows)} pairs); prepare-iso's own time {own * 1000:.0f} ms")
sys.exit(0 if ok else 1)
EOF
  cat "$dir/summary.txt"
  cd /
done
exit "${failed:-0}"
