#!/usr/bin/env bash
# Runs the benchmark programs that bench/rows.txt names, from one Release
# build, pinned to a few cores, with repetitions; keeps the median and the
# coefficient of variation of each benchmark, records the machine and its
# load, and writes the tables of docs/performance.md and README.md from the
# results (bench/table.py).
#   BUILD_DIR    the build (default build-bench: BENCH=1 BUILD_TYPE=Release
#                PROFILE=1, profile-guided; the conditions say whether it was)
#   CORES        taskset core list (default 6,7: two cores of a shared machine)
#   REPETITIONS  repetitions of each benchmark (default 10; 3 for the
#                slow vrak_bench and hash_bench, 5 for the two-process
#                shmem_bench and reliable_bench)
#   MIN_TIME     shortest time of one repetition in seconds (default: the
#                programs' own); a small value shortens the run
#   PROGRAMS     the programs to run (default: every program in bench/rows.txt)
#   OUT          output folder (default $BUILD_DIR/bench-results)
#   TABLES       0 to leave docs/performance.md and README.md alone
#   DDSPERF      0 to skip the comparison with Cyclone DDS's ddsperf
#                (bench/ddsperf_compare.sh, into $OUT/ddsperf.txt; the
#                plain Release build of PLAIN_BUILD_DIR, default build-rel,
#                beside when it has zephc_perf)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-bench}
cores=${CORES:-6,7}
repetitions=${REPETITIONS:-10}
out=${OUT:-$build_dir/bench-results}
programs=${PROGRAMS:-$(grep -v '^#' bench/rows.txt | awk -F ' [|] ' 'NF >= 5 { print $2 }' | awk '!seen[$0]++')}
mkdir -p "$out"
rm -f "$out"/*.json "$out"/*.txt

few() {  # the repetitions of one program
  local n
  case $1 in
    # fewer runs of the slow ones: seconds per iteration already
    hash_bench|vrak_bench) n=3 ;;
    shmem_bench|reliable_bench) n=5 ;;
    *) n=$repetitions ;;
  esac
  [ "$n" -gt "$repetitions" ] && n=$repetitions
  echo "$n"
}

options="repetitions: $repetitions (at most 3 for vrak_bench and hash_bench, 5 for shmem_bench and reliable_bench)"
[ -n "${MIN_TIME:-}" ] && options="$options; at least ${MIN_TIME} s a repetition"
{
  echo "cores=$cores"
  echo "cpus=$(nproc --all)"
  echo "cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo "profile=$(sed -n 's/^ZEPH_PROFILE:STRING=//p' "$build_dir/CMakeCache.txt" 2>/dev/null)"
  echo "kernel=$(uname -r)"
  echo "repetitions=$repetitions"
  echo "min_time=${MIN_TIME:-}"
  echo "options=$options"
  echo "programs=$(echo $programs)"
} >"$out/conditions.txt"

# the machine's load, before each program and at the end (load.txt)
for b in $programs; do
  extra=(--benchmark_repetitions="$(few "$b")")
  [ -n "${MIN_TIME:-}" ] && extra+=(--benchmark_min_time="$MIN_TIME")
  echo "== $b" >&2
  echo "$b: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load.txt"
  if ! taskset -c "$cores" "$build_dir/bench/$b" "${extra[@]}" --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$b.json" --benchmark_out_format=json >"$out/$b.txt" 2>&1; then
    echo "$b failed; its output is in $out/$b.txt" >&2
  fi
  grep -E '_(median|cv) ' "$out/$b.txt" >&2 || true
done
if [ "${DDSPERF:-1}" = 1 ] && command -v ddsperf >/dev/null; then
  echo "== ddsperf_compare" >&2
  echo "ddsperf_compare: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load.txt"
  BUILD_DIR="$build_dir" CORES="$cores" bench/ddsperf_compare.sh >"$out/ddsperf.txt" 2>"$out/ddsperf-detail.txt" ||
    echo "ddsperf_compare failed; see $out/ddsperf-detail.txt" >&2
  cat "$out/ddsperf.txt" >&2
fi
echo "end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load.txt"

if [ "${TABLES:-1}" = 1 ]; then
  python3 bench/table.py "$out" bench/rows.txt docs/performance.md README.md
  echo "== tables written into docs/performance.md and README.md" >&2
fi
