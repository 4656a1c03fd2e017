#!/usr/bin/env bash
# Runs every benchmark of one Release build, pinned to a few cores, with
# repetitions, and keeps the median and the coefficient of variation of each
# row (the spread the README quotes).
#   BUILD_DIR    the build (default build-bench: BENCH=1 BUILD_TYPE=Release)
#   CORES        taskset core list (default 6,7: two cores of a shared machine)
#   REPETITIONS  repetitions of each benchmark (default 10; 3 for the
#                slow vrak_bench and hash_bench, 5 for the two-process
#                shmem_bench and reliable_bench)
#   OUT          output folder (default $BUILD_DIR/bench-results)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-bench}
cores=${CORES:-6,7}
repetitions=${REPETITIONS:-10}
out=${OUT:-$build_dir/bench-results}
mkdir -p "$out"
# the machine's load, before each benchmark and at the end (load.txt)
: >"$out/load.txt"
for b in semaphore_bench table_bench cdr_bench jobDispatcher_bench vrak_bench hash_bench generator_bench \
  udp_bench shmem_bench interpreter_bench mig_interpreter_bench fragmentedSampleTable_bench anonWriter_bench \
  reliable_bench; do
  extra=()
  case $b in
    # fewer runs of the slow ones: seconds per iteration already
    hash_bench|vrak_bench) extra=(--benchmark_repetitions=3) ;;
    shmem_bench|reliable_bench) extra=(--benchmark_repetitions=5) ;;
    *) extra=(--benchmark_repetitions="$repetitions") ;;
  esac
  echo "== $b" >&2
  echo "$b: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load.txt"
  taskset -c "$cores" "$build_dir/bench/$b" "${extra[@]}" --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$b.json" --benchmark_out_format=json >"$out/$b.txt" 2>&1
  grep -E '_(median|cv) ' "$out/$b.txt" >&2 || true
done
echo "end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load.txt"
