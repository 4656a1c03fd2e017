#!/usr/bin/env bash
# Runs every benchmark of one Release build, pinned to a few cores, with
# repetitions, and keeps the median and the coefficient of variation of each
# row (the spread the README quotes).
#   BUILD_DIR    the build (default build-bench: BENCH=1 BUILD_TYPE=Release)
#   CORES        taskset core list (default 6,7: two cores of a shared machine)
#   REPETITIONS  repetitions of each benchmark (default 5)
#   OUT          output folder (default $BUILD_DIR/bench-results)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-bench}
cores=${CORES:-6,7}
repetitions=${REPETITIONS:-5}
out=${OUT:-$build_dir/bench-results}
mkdir -p "$out"
for b in semaphore_bench table_bench cdr_bench jobDispatcher_bench vrak_bench hash_bench generator_bench udp_bench fragmentedSampleTable_bench; do
  extra=()
  case $b in
    # one run of the slow ones: seconds per iteration already
    hash_bench|vrak_bench) extra=(--benchmark_repetitions=3) ;;
    *) extra=(--benchmark_repetitions="$repetitions") ;;
  esac
  echo "== $b" >&2
  taskset -c "$cores" "$build_dir/bench/$b" "${extra[@]}" --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$b.json" --benchmark_out_format=json >"$out/$b.txt" 2>&1
  grep -E '_(median|cv) ' "$out/$b.txt" >&2 || true
done
