#!/usr/bin/env bash
# Runs every GoogleTest program of one build whole (all its tests in one
# process) and shuffled, so that a test relying on what another left behind
# (or on being alone in its process, as CTest runs it) fails here. Programs
# run side by side, JOBS at a time.
#   scripts/shuffle.sh [BUILD_DIR] [PROGRAM_REGEX]
#   JOBS     programs at a time (default: the number of cores)
#   SEEDS    the shuffle seeds, one whole run each (default "1")
#   ORDERED  1 to run each program whole in its own order first as well
#   TIMEOUT  seconds per run of one program (default 900)
#   LOGS     the folder of the logs (default BUILD_DIR/shuffle)
# On a failure it prints the failed runs' last lines and the command that
# repeats each; the failed runs' logs stay in LOGS.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
filter=${2:-.}
jobs=${JOBS:-$(nproc)}
seeds=${SEEDS:-1}
timeout_s=${TIMEOUT:-900}
logs=${LOGS:-$build_dir/shuffle}
rm -rf "$logs"
mkdir -p "$logs"

# One program: in its own order if asked, then each seed; stops at its first
# failing run.
run_program() {
  local program=$1 logs=$2 seeds=$3 timeout_s=$4
  local name
  name=$(basename "$program")
  cd "$(dirname "$program")"
  local runs=() seed
  [ "${ORDERED:-0}" = 1 ] && runs+=("whole")
  for seed in $seeds; do runs+=("$seed"); done
  for seed in "${runs[@]}"; do
    local args=(--gtest_brief=1)
    [ "$seed" != whole ] && args+=(--gtest_shuffle --gtest_random_seed="$seed")
    if ! timeout "$timeout_s" "./$name" "${args[@]}" >"$logs/$name.$seed.log" 2>&1; then
      echo "FAILED $name ($seed): cd $(pwd) && ./$name ${args[*]}" >"$logs/$name.failed"
      return 1
    fi
  done
  rm -f "$logs"/"$name".*.log
}
export -f run_program

programs=$(find "$build_dir/tests" -type f -executable -name 'test_*' | grep -E "$filter" | sort || true)
count=$(echo "$programs" | grep -c . || true)
if [ "$count" -eq 0 ]; then
  echo "no test programs in $build_dir/tests matching $filter" >&2
  exit 1
fi
# Programs whose CTest tests run alone (zeph_test SERIAL) run alone here
# too, after the others.
serial=$(ctest --test-dir "$build_dir" --show-only=json-v1 2>/dev/null | python3 -c '
import json, os, sys
try:
    tests = json.load(sys.stdin).get("tests", [])
except ValueError:
    tests = []
for t in tests:
    if any(p["name"] == "RUN_SERIAL" and p["value"] for p in t.get("properties", [])) and t.get("command"):
        print(os.path.basename(t["command"][0]))' | sort -u || true)
alone=()
together=()
while IFS= read -r program; do
  [ -n "$program" ] || continue
  if [ -n "$serial" ] && grep -qxF "$(basename "$program")" <<<"$serial"; then
    alone+=("$program")
  else
    together+=("$program")
  fi
done <<<"$programs"
echo "== $count programs, whole and shuffled (seeds $seeds), $jobs at a time (${#alone[@]} alone)" >&2
status=0
printf '%s\n' "${together[@]}" | xargs -r -P "$jobs" -I{} bash -c \
  'run_program "$(realpath "$1")" "$2" "$3" "$4"' _ {} "$(realpath "$logs")" "$seeds" "$timeout_s" || status=$?
for program in "${alone[@]}"; do
  (run_program "$(realpath "$program")" "$(realpath "$logs")" "$seeds" "$timeout_s") || status=$?
done
if [ "$status" -ne 0 ]; then
  for f in "$logs"/*.failed; do
    [ -e "$f" ] || continue
    cat "$f" >&2
    log="${f%.failed}.$(sed -E 's/.*\((.*)\).*/\1/' "$f").log"
    tail -n 30 "$log" >&2 || true
  done
  exit 1
fi
echo "== all $count programs pass whole and shuffled" >&2
