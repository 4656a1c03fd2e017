#!/usr/bin/env bash
# Configures (once) and builds one build tree.
#   BUILD_DIR   build folder (default build)
#   SANITIZE    '' (default), 'address' (ASan+UBSan) or 'thread' (TSan)
#   BUILD_TYPE  CMake build type (default Ci: -O1, no debug information)
#   BENCH       1 to build the benchmarks too
#   UNITY       1 for a unity build of the module libraries and test programs
#   TARGET      the target(s) to build, separated by spaces (default: all)
#   JOBS        parallel compile jobs (default: the number of cores)
#   PROFILE     1 for a profile-guided build: first an instrumented build of
#               the perf tool, then its training run (scripts/profile_train.sh:
#               two processes on loopback), then the build from that profile;
#               needs GCC and no sanitizer. Without it the folder is built
#               without a profile.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build}
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_COMPILERCHECK=content
jobs=${JOBS:-$(nproc)}

configure() {  # $1: the profile phase ('', generate or use)
  cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Ci}" \
    -DZEPH_SANITIZE="${SANITIZE:-}" \
    -DZEPH_UNITY="$([ "${UNITY:-0}" = 1 ] && echo ON || echo OFF)" \
    -DZEPH_BUILD_BENCH="$([ "${BENCH:-0}" = 1 ] && echo ON || echo OFF)" \
    -DZEPH_PROFILE="$1" >/dev/null
}

phase=""
if [ "${PROFILE:-0}" = 1 ]; then
  if [ -n "${SANITIZE:-}" ]; then
    echo "PROFILE=1 and SANITIZE do not go together" >&2
    exit 2
  fi
  # The profile files are named after the objects' paths, so both phases
  # build in this folder; the instrumented objects are then rebuilt.
  configure generate
  rm -rf "$build_dir/profile"
  cmake --build "$build_dir" -j "$jobs" --target zephc_perf
  scripts/profile_train.sh "$build_dir"
  phase=use
fi
configure "$phase"
read -r -a targets <<<"${TARGET:-}"
cmake --build "$build_dir" -j "$jobs" ${TARGET:+--target "${targets[@]}"}
