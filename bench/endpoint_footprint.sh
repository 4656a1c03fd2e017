#!/usr/bin/env bash
# What endpoints cost one participant, ours and Cyclone DDS's side by
# side: runs bench/endpointFootprint.cpp and its Cyclone DDS twin
# (bench/cyclone/endpointFootprint.c) RUNS times each, alternated, each
# run in a domain claimed as the tests claim theirs, and prints the
# median of each figure and the ratio ours / Cyclone.
#   BUILD_DIR   a Release build with BENCH=1 (default build-rel)
#   RUNS        runs of each (default 3)
#   N P H       writers and readers, pairs per side, held samples
#               (default 1000 40 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-rel}
runs=${RUNS:-3}
args=("${N:-1000}" "${P:-40}" "${H:-10000}")
source bench/alternated_runs.sh
alternated_runs "$runs" endpointFootprint @DOMAIN@ "${args[@]}"
python3 - "$runs_out/ours" "$runs_out/cyclone" <<'PY'
import statistics, sys
def read(path):
    figures = {}
    for line in open(path):
        name, value = line.split()
        figures.setdefault(name, []).append(float(value))
    return {k: statistics.median(v) for k, v in figures.items()}
ours, cyclone = read(sys.argv[1]), read(sys.argv[2])
units = {"create_ms": "ms"}
print("| figure | ours | Cyclone | ours / Cyclone |\n|---|---|---|---|")
for name in ours:
    o, c = ours[name], cyclone.get(name, float("nan"))
    ratio = o / c if c else float("inf")
    print(f"| {name} ({units.get(name, 'B')}) | {o:,.0f} | {c:,.0f} | {ratio:.1f} |")
PY
