#!/usr/bin/env bash
# Builds if needed and runs the whole test suite. Under CI (CI=true) the suite
# runs a second time in an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_suite() {
  local dir=$1
  BUILD_DIR="$dir" scripts/build.sh
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

SANITIZE="" run_suite build
if [ "${CI:-}" = true ] || [ "${ZEPH_TEST_ASAN:-0}" = 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  SANITIZE=address run_suite build-asan
fi
