#!/usr/bin/env bash
# The whole test suite: installs what is missing, configures, builds and runs every
# test, then the same tests under address and undefined-behaviour sanitizers.
# Usage: scripts/test.sh [--no-sanitize]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

./scripts/install-deps.sh

./scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 4)
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

if [ "${1:-}" != "--no-sanitize" ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFIELDVIEW_SANITIZE=ON \
    -DFIELDVIEW_BENCH=OFF
  cmake --build build-sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600
fi
echo "test.sh: all tests passed"
