#!/usr/bin/env bash
# Runs the end-to-end test programs (the virtual G2's and velorn-cli's tests, and the USB link's)
# under valgrind, the programs they start (velorn-cli) included; any memory error or leak fails
# the script.
# Usage: scripts/valgrind-e2e.sh [build dir, default build]. A missing or unconfigured build dir
# is configured without the window (valgrind needs a build without the sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORN_GUI=OFF \
    -DVELORN_USBFS=OFF >/dev/null
fi
if grep -q '^VELORN_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "$build is a sanitizer build; valgrind needs an ordinary one" >&2
  exit 2
fi

# The test programs of these folders, whatever their owners named them.
mapfile -t targets < <(cmake --build "$build" --target help | grep -oE '\b[A-Za-z0-9_]+_tests\b' |
  grep -E '^(virtual_g2|cli|usb_link)_' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no end-to-end test programs found in $build" >&2
  exit 2
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# The shell's terminal tests type keys at a prompt against the clock, and the interrupted run and
# the second capture writer signal velorn-cli after a time; under valgrind's slowdown they
# measure valgrind, not memory. The ordinary and sanitizer runs keep them.
timed='CliShellTerminal.*:CliFiles.AnInterruptedRunEndsItsCaptureWholeAndSaysSo'
timed+=':CliFiles.ASecondWriterOfACaptureIsRefused'
timed+=':CliFiles.EveryEndingLeavesEveryFileWhole:CliFiles.AWaitForInputEndsAtTheFirstSignal'
failed=()
for t in "${targets[@]}"; do
  bin=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -n 1)
  [ -n "$bin" ] || { failed+=("$t (not built)"); continue; }
  echo "== valgrind $t =="
  # A hang under valgrind fails the program rather than the whole run.
  if ! timeout --kill-after=30 1800 valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --track-origins=yes --quiet \
    --trace-children=yes \
    "$bin" --gtest_brief=1 --gtest_filter="-$timed" </dev/null >"$build/$t.valgrind.log" 2>&1; then
    tail -n 60 "$build/$t.valgrind.log"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "valgrind found errors in: ${failed[*]}" >&2
  exit 1
fi
echo "valgrind: ${targets[*]} clean"
