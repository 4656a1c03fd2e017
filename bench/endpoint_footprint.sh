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
domain_tool=$( (find "$build" build -name zeph_with_test_domain -type f 2>/dev/null || true) | head -1)
[ -n "$domain_tool" ] || { echo "no zeph_with_test_domain: build the tests" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 1; i <= runs; ++i)); do
  for side in ours cyclone; do
    program=$build/bench/endpointFootprint
    [ "$side" = cyclone ] && program=${program}_cyclone
    "$domain_tool" "$program" @DOMAIN@ "${args[@]}" 2>/dev/null | grep -E '^[a-z0-9_]+ -?[0-9.]+$' \
      >> "$out/$side" || { echo "$side run $i failed" >&2; exit 1; }
  done
done
python3 - "$out/ours" "$out/cyclone" <<'PY'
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
