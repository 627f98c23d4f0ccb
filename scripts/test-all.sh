#!/usr/bin/env bash
# Builds Velorn with its benchmarks and runs every test: the whole CTest suite (unit, end to end,
# the window offscreen, the real libusb 0.1 under the emulated usbfs), the checks of what a user
# installs (desktop files, AppStream data, manual pages, the Debian package installed and removed
# again when run as root), the same suite built with the address and undefined-behaviour
# sanitizers, the end-to-end programs under valgrind, and a short fuzz regression of every parser
# of outside input.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build and test =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORN_BENCH=ON
cmake --build build -j "$jobs"
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
(cd build && ctest --output-on-failure -j "$jobs") | tee -a "$summary"

echo "== what a user installs =="
bash scripts/package-check.sh build

echo "== build and test with -fsanitize=address,undefined =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORN_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j "$jobs") | tee -a "$summary"

echo "== end-to-end tests under valgrind =="
bash scripts/valgrind-e2e.sh build

echo "== fuzz regression =="
bash scripts/fuzz-regression.sh

# One closing line over both CTest runs.
awk '/tests passed, [0-9]+ tests failed out of/ {
  failed += $4; total += $NF } END { print "tests: " total - failed " passed, " failed " failed" }' \
  "$summary"
