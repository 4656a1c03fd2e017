#!/usr/bin/env bash
# Builds if needed and runs the whole test suite (optimised Ci build).
# Under CI (CI=true, or ZEPH_TEST_ASAN=1) it then runs:
#   - the whole suite in an AddressSanitizer + UndefinedBehaviorSanitizer build,
#   - the tests of the threaded modules (CTest label "threaded") in a
#     ThreadSanitizer build,
#   - a unity build of the libraries and the whole suite against it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

run_suite() {
  local dir=$1
  shift
  BUILD_DIR="$dir" scripts/build.sh
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@"
}

SANITIZE="" run_suite build
if [ "${CI:-}" = true ] || [ "${ZEPH_TEST_ASAN:-0}" = 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  SANITIZE=address run_suite build-asan
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  SANITIZE=thread TARGET=zeph_threaded_tests run_suite build-tsan -L threaded
  UNITY=1 run_suite build-unity
fi
