#!/usr/bin/env bash
# Builds Velorn with its benchmarks and runs every test: the whole CTest suite (unit, end to end,
# the window offscreen, the real libusb 0.1 under the emulated usbfs), the checks of what a user
# installs (desktop files, AppStream data, manual pages, the Debian package built twice to show
# it reproducible, linted, hardened, and installed for its autopkgtests when run as root), the same
# suite built with the address and undefined-behaviour sanitizers, the end-to-end programs under
# valgrind, and a short fuzz regression of every parser of outside input.
# Both builds treat warnings as errors: GCC with Ninja as Release, Clang with Make as Debug, so
# that both compilers, both generators and the two ends of optimisation are tried.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

timings=()
part_start=$SECONDS
part() {  # closes the running part's clock and opens the next one's
  if [ -n "${part_name:-}" ]; then timings+=("$(printf '%5d s  %s' $((SECONDS - part_start)) "$part_name")"); fi
  part_name=$1
  part_start=$SECONDS
  [ -z "$1" ] || echo "== $1 =="
}

part "build (GCC, Ninja, Release, warnings as errors) and test"
# Release, since some of GCC's warnings come only from -O3's inlining; -g keeps the lines in
# valgrind's reports, which run on this build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DVELORN_BENCH=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j "$jobs"
# A test that hangs fails after this long instead of holding the whole run; no test comes near it.
# Tests never read the terminal the run was started from.
ctest_options=(--output-on-failure -j "$jobs" --timeout 600)
summary=$(mktemp)
suite_tmp=$(mktemp -d)
# Shared as /tmp is: the tests that plant files as another user work in it too.
chmod 1777 "$suite_tmp"
trap 'rm -rf "$summary" "$suite_tmp"' EXIT
# Runs the suite of a build folder with a temporary folder of its own, which it must leave empty:
# every test removes what it made, also when it fails.
run_suite() {
  (cd "$1" && TMPDIR=$suite_tmp ctest "${ctest_options[@]}" </dev/null) | tee -a "$summary"
  local left
  left=$(ls -A "$suite_tmp")
  if [ -n "$left" ]; then
    printf 'the tests of %s left this in the temporary folder:\n%s\n' "$1" "$left" >&2
    exit 1
  fi
}
run_suite build

part "what a user installs"
bash scripts/package-check.sh build

part "build (Clang, Make, warnings as errors) and test with -fsanitize=address,undefined"
# A folder configured for another compiler or generator cannot be reused.
if [ -f build-asan/CMakeCache.txt ] &&
   ! grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
CC=clang CXX=clang++ cmake -S . -B build-asan -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug \
  -DVELORN_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite build-asan

part "end-to-end tests under valgrind"
bash scripts/valgrind-e2e.sh build

part "fuzz regression"
bash scripts/fuzz-regression.sh
part ""

echo "== time taken =="
printf '%s\n' "${timings[@]}"
echo "$(printf '%5d s' "$SECONDS")  in all"
# One closing line over both CTest runs.
awk '/tests passed, [0-9]+ tests failed out of/ {
  failed += $4; total += $NF } END { print "tests: " total - failed " passed, " failed " failed" }' \
  "$summary"
