#!/usr/bin/env bash
# The whole test suite: installs what is missing, configures, builds and runs every
# test; then every test again under the address, undefined-behaviour and leak
# sanitizers, and the in-process tests under the thread sanitizer.
# Usage: scripts/test.sh [--no-sanitize | --quick]
#   --no-sanitize: the plain build's run only
#   --quick: the check while working: no installation and no sanitizers; builds build/
#            (configuring it only when it has no cache yet) and runs the unit tests in parallel
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
mode=${1:-}

if [ "$mode" != "--quick" ]; then
  ./scripts/install-deps.sh
fi

# The tests make their folders under $TMPDIR and remove them as they end; one of the
# run's own catches what a crashed or killed test leaves.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/fv_test_run_XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
export TMPDIR="$run_tmp"

jobs=$(nproc 2>/dev/null || echo 4)
if [ "$mode" = "--quick" ]; then
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build build -j "$jobs"
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300 -L unit
  echo "test.sh: unit tests passed"
  exit 0
fi

./scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

if [ "$mode" != "--no-sanitize" ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFIELDVIEW_SANITIZE=ON \
    -DFIELDVIEW_BENCH=OFF >/dev/null
  cmake --build build-sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600

  # The thread sanitizer watches the in-process tests, where the ORB's dispatch threads
  # and the execution context share the mailboxes and the log.
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFIELDVIEW_TSAN=ON \
    -DFIELDVIEW_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/scripts/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -L 'unit|corba|image'
fi
echo "test.sh: all tests passed"
