#!/usr/bin/env bash
# Configures (once) and builds one build tree.
#   BUILD_DIR   build folder (default build)
#   SANITIZE    '' (default), 'address' (ASan+UBSan) or 'thread' (TSan)
#   BUILD_TYPE  CMake build type (default Ci: -O1, no debug information)
#   BENCH       1 to build the benchmarks too
#   UNITY       1 for a unity build of the module libraries
#   TARGET      the target(s) to build, separated by spaces (default: all)
#   JOBS        parallel compile jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build}
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_COMPILERCHECK=content
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Ci}" \
  -DZEPH_SANITIZE="${SANITIZE:-}" \
  -DZEPH_UNITY="$([ "${UNITY:-0}" = 1 ] && echo ON || echo OFF)" \
  -DZEPH_BUILD_BENCH="$([ "${BENCH:-0}" = 1 ] && echo ON || echo OFF)" >/dev/null
read -r -a targets <<<"${TARGET:-}"
cmake --build "$build_dir" -j "$jobs" ${TARGET:+--target "${targets[@]}"}
