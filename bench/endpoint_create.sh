#!/usr/bin/env bash
# How long one participant takes to make a thousand writers and a thousand
# readers, ours and Cyclone DDS's side by side: runs bench/endpointCreate.cpp
# and its Cyclone DDS twin (bench/cyclone/endpointCreate.c) RUNS times each,
# alternated run by run, each run in a domain claimed as the tests claim
# theirs, and prints the median and the range of each figure and the ratio
# of the medians ours / Cyclone.
#   BUILD_DIR   a Release build with BENCH=1 (default build-rel)
#   RUNS        runs of each (default 9)
#   N           writers and readers (default 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-rel}
runs=${RUNS:-9}
n=${N:-1000}
source bench/alternated_runs.sh
alternated_runs "$runs" endpointCreate @DOMAIN@ "$n"
python3 - "$runs_out/ours" "$runs_out/cyclone" "$n" <<'PY'
import statistics, sys
def read(path):
    figures = {}
    for line in open(path):
        name, value = line.split()
        figures.setdefault(name, []).append(float(value))
    return figures
ours, cyclone = read(sys.argv[1]), read(sys.argv[2])
print(f"{sys.argv[3]} writers and {sys.argv[3]} readers, {len(ours['create_ms'])} runs of each, alternated")
print("| figure | ours: median (range) | Cyclone: median (range) | ours / Cyclone |\n|---|---|---|---|")
for name in ours:
    o, c = ours[name], cyclone[name]
    mo, mc = statistics.median(o), statistics.median(c)
    print(f"| {name} | {mo:.0f} ({min(o):.0f}-{max(o):.0f}) | {mc:.0f} ({min(c):.0f}-{max(c):.0f}) | {mo / mc:.2f} |")
PY
