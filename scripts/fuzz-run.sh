#!/usr/bin/env bash
# The long fuzzing run, by hand: scripts/fuzz-run.sh <target> [minutes, default 10]
# Targets: patch_body performance hostile_device upload_file hex_message cli_script capture.
# The working corpus grows in build-fuzz/work/<target>, seeded from fuzz/corpus/<target>;
# crashing inputs land in build-fuzz/findings/. Run one fuzzer at a time on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz-run.sh <target> [minutes]}
minutes=${2:-10}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVELORN_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 --target "fuzz_$target"

work="$build/work/$target"
mkdir -p "$work" "$build/findings"
inputs=("$work" "fuzz/corpus/$target")
[ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
exec "$build/fuzz/fuzz_$target" -max_total_time=$((minutes * 60)) -timeout=10 \
  -rss_limit_mb=1024 -malloc_limit_mb=512 -print_final_stats=1 \
  -artifact_prefix="$build/findings/$target-" "${inputs[@]}"
