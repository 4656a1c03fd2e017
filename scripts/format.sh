#!/usr/bin/env bash
# Puts the tracked C and C++ sources into the house format (.clang-format),
# with the clang-format version the boundary check uses.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 tests/boundaries/check_format.py --apply .
