#!/usr/bin/env bash
# Builds and runs one libFuzzer program under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, build folder build-fuzz).
#   scripts/fuzz.sh NAME [SECONDS] [libFuzzer options...]
#     runs fuzz_NAME for SECONDS (default 600) on a working copy of its corpus
#     (build-fuzz/corpus/NAME, seeded from the checked-in corpus), then prints
#     the executions made.
#   scripts/fuzz.sh --merge NAME
#     adds to the checked-in corpus the inputs of the working corpus that
#     reach new coverage (keeps the suite's replay short).
#   scripts/fuzz.sh --list
#     names the fuzz programs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build-fuzz}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_COMPILERCHECK=content

configure() {
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPH_FUZZ=ON -DZEPH_SANITIZE=address \
    -DZEPH_WERROR=OFF -DZEPH_BUILD_BENCH=OFF >/dev/null
}

merge=0
if [ "${1:-}" = --list ]; then
  configure
  ls "$build_dir"/fuzz_corpus_paths | sed 's/\.path$//'
  exit 0
fi
if [ "${1:-}" = --merge ]; then merge=1; shift; fi
name=${1:?usage: scripts/fuzz.sh [--merge] NAME [SECONDS] [options]}
shift
configure
cmake --build "$build_dir" --target "fuzz_$name" -j "${JOBS:-$(nproc)}"
seed=$(cat "$build_dir/fuzz_corpus_paths/$name.path")
program=$(find "$build_dir" -name "fuzz_$name" -type f -perm -u+x | head -n 1)
work="$build_dir/corpus/$name"
mkdir -p "$work" "$seed"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ $merge = 1 ]; then
  exec "$program" -merge=1 "$seed" "$work"
fi
seconds=${1:-600}
[ $# -gt 0 ] && shift
set +o pipefail
"$program" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build_dir/crash-$name-" "$@" "$work" "$seed" 2>&1 \
  | tee "$build_dir/fuzz-$name.log" | grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' \
  && status=("${PIPESTATUS[@]}") || status=("${PIPESTATUS[@]}")
# The fuzzer's own status: non-zero when it found a crash, a leak or a
# sanitizer error.
exit "${status[0]}"
