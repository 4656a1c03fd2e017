#!/usr/bin/env bash
# Builds if needed and runs the whole test suite (optimised Ci build).
# Under CI (CI=true, or ZEPH_TEST_ASAN=1) it then runs:
#   - every test program of the Ci build whole and shuffled
#     (scripts/shuffle.sh), so that no test depends on what ran before,
#   - the whole suite in an AddressSanitizer + UndefinedBehaviorSanitizer
#     build whose libraries and test programs are unity-built (so it is
#     the unity build's suite as well),
#   - the tests of the threaded modules (CTest label "threaded") in a
#     ThreadSanitizer build, unity-built too.
# Each leg prints its wall time when it ends, and a summary of all of them
# closes the run.
#   JOBS  parallel compile jobs, CTest jobs and programs of the shuffle pass
#         (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs

legs=()
# Runs "$@" as the leg named $1 and records its wall time.
leg() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== leg $name: start" >&2
  "$@"
  local took=$((SECONDS - start))
  legs+=("$(printf '%-28s %3d:%02d' "$name" $((took / 60)) $((took % 60)))")
  printf '== leg %s: %d:%02d\n' "$name" $((took / 60)) $((took % 60)) >&2
}

run_suite() {
  local dir=$1
  shift
  BUILD_DIR="$dir" scripts/build.sh
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@"
}

total_start=$SECONDS
SANITIZE="" leg "Ci build and suite" run_suite build
if [ "${CI:-}" = true ] || [ "${ZEPH_TEST_ASAN:-0}" = 1 ]; then
  leg "whole and shuffled" scripts/shuffle.sh build
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  SANITIZE=address UNITY=1 leg "ASan+UBSan unity suite" run_suite build-asan-unity
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  SANITIZE=thread UNITY=1 TARGET=zeph_threaded_tests leg "TSan threaded tests" run_suite build-tsan-unity -L threaded
fi
total=$((SECONDS - total_start))
{
  echo "== wall time per leg ($jobs jobs):"
  printf '   %s\n' "${legs[@]}"
  printf '   %-28s %3d:%02d\n' "all legs" $((total / 60)) $((total % 60))
  if command -v ccache >/dev/null; then
    echo "== compiler cache:"
    ccache --show-stats 2>/dev/null | grep -iE 'hits|misses|cache size' | sed 's/^/   /' || true
  fi
} >&2
