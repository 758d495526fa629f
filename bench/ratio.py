#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints a program's time beside its yardstick's, and their ratio.

    ratio.py TIMES.json NAME YARDSTICK LIMIT

TIMES.json is hyperfine's --export-json of rounds that each ran the program
and then the yardstick (-L program PROGRAM,YARDSTICK -L round 1,...,N, the
round varying slowest). The ratio is the median over the rounds of each
round's median time of the program over the yardstick's: a round's two
medians come from the same minute, so a machine whose speed drifts moves
both. Exits 1 when the ratio is above LIMIT.
"""
import json
import statistics
import sys


def main():
    path, name, yardstick, limit = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    results = json.load(open(path))["results"]
    programs = list(dict.fromkeys(r["parameters"]["program"] for r in results))
    if len(programs) != 2:
        sys.exit(f"ratio.py: {path} holds {len(programs)} programs, not a program and its yardstick")
    rounds = {}
    for r in results:
        rounds.setdefault(r["parameters"]["round"], {})[r["parameters"]["program"]] = r["median"]
    ratios = [times[programs[0]] / times[programs[1]] for times in rounds.values() if len(times) == 2]
    program_ms = statistics.median(t[programs[0]] for t in rounds.values()) * 1000
    yardstick_ms = statistics.median(t[programs[1]] for t in rounds.values()) * 1000
    ratio = statistics.median(ratios)
    width = max(len(name), len(yardstick))
    print(f"{name:<{width}}  {program_ms:9.2f} ms")
    print(f"{yardstick:<{width}}  {yardstick_ms:9.2f} ms")
    print(f"{'ratio':<{width}}  {ratio:9.3f}    (limit {limit}; rounds {min(ratios):.3f} to {max(ratios):.3f},"
          f" {len(ratios)} rounds)")
    sys.exit(0 if ratio <= limit else 1)


if __name__ == "__main__":
    main()
