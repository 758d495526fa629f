#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How long tools/check takes, part by part: cold (a fresh clone of this
# tree's HEAD, an empty ccache) and warm (the same clone right after, with
# one comment more in src/patch/boot_record.cc), on two cores and on all
# the cores this process may use.
#
#   bash bench/check_times.sh [CORES...]   (default: two cores, then all)
#
# CORES is a list for taskset -c (0,1 or 0-14); PARTS in the environment
# names the parts to run (all by default), LOGS a folder to keep the runs'
# logs in. Each run's output goes to
# a log in the work folder, which is kept when a run fails. Prints one
# table: a row per part, a column per run, and the whole check's time.
# Exits 1 when a run of tools/check fails. A run takes the cores it is
# given whole: run nothing else beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t cpus < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (i = $1; i <= ($2 == "" ? $1 : $2); i++) print i }')
if [ $# -gt 0 ]; then
    sets=("$@")
elif [ ${#cpus[@]} -gt 2 ]; then
    sets=("${cpus[0]},${cpus[1]}" "$(IFS=,; echo "${cpus[*]}")")
else
    sets=("$(IFS=,; echo "${cpus[*]}")")
fi

work=$(mktemp -d /tmp/tvctXXXXXX)
keep=no
trap '[ "$keep" = yes ] || rm -rf -- "$work"' EXIT
declare -A took=()   # took[RUN/PART]: the time tools/check told
runs=()

# check RUN SET: tools/check in $work/tree on the cores SET, its summary
# lines (tools/check: PART passed in 1m02s) into took[RUN/...].
check() {
    local run=$1 set=$2 status=0 line part
    runs+=("$run")
    echo "check_times: $run, on cores $set (log $work/$run.log)"
    # shellcheck disable=SC2086 # PARTS is a list of words
    (cd "$work/tree" && CCACHE_DIR=$work/ccache taskset -c "$set" bash tools/check ${PARTS:-}) \
        </dev/null >"$work/$run.log" 2>&1 || status=$?
    while read -r line; do
        part=$(awk '{ print $2 }' <<<"$line")
        took[$run/$part]=$(awk '{ print $NF }' <<<"$line")
    done < <(grep -E '^tools/check: [a-z0-9-]+ +(passed|FAILED)' "$work/$run.log")
    took[$run/whole]=$(sed -n 's/^tools\/check: [0-9]* part(s) in \([0-9ms]*\);.*/\1/p' "$work/$run.log")
    [ -z "${LOGS:-}" ] || cp -- "$work/$run.log" "$LOGS/"
    if [ "$status" -ne 0 ]; then
        keep=yes
        echo "check_times: tools/check failed ($run, exit status $status); the logs stay in $work" >&2
    fi
    return "$status"
}

failed=0
for set in "${sets[@]}"; do
    cores=$(taskset -c "$set" nproc)
    rm -rf -- "$work/tree" "$work/ccache"
    git clone -q --no-hardlinks . "$work/tree"
    mkdir "$work/ccache"
    check "cold-$cores" "$set" || failed=1
    echo "// A warm run of tools/check." >>"$work/tree/src/patch/boot_record.cc"
    check "warm-$cores" "$set" || failed=1
done

printf '%-14s' part
printf ' %10s' "${runs[@]}"
echo
read -r -a parts <<<"${PARTS:-}"
[ ${#parts[@]} -gt 0 ] || mapfile -t parts < <(bash tools/check --list | awk '{ print $1 }')
for part in "${parts[@]}" whole; do
    printf '%-14s' "$part"
    for run in "${runs[@]}"; do
        printf ' %10s' "${took[$run/$part]:--}"
    done
    echo
done
exit "$failed"
