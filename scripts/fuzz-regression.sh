#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/, replays each target's seed corpus and
# kept regression inputs, then fuzzes each target briefly from fresh. Any crash, sanitizer report,
# leak, time-out or memory blow-up fails the script. FUZZ_SECONDS sets the fresh run per target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=build-fuzz
targets=(patch_body performance hostile_device upload_file hex_message cli_script capture)


CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVELORN_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

findings="$build/findings"
mkdir -p "$findings"
options=(-timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=512 -print_final_stats=1
  -artifact_prefix="$findings/")
failed=()
for t in "${targets[@]}"; do
  echo "== fuzz_$t: replay =="
  inputs=("fuzz/corpus/$t")
  [ -d "fuzz/regressions/$t" ] && inputs+=("fuzz/regressions/$t")
  if ! "$build/fuzz/fuzz_$t" "${options[@]}" -runs=0 "${inputs[@]}" 2>"$build/fuzz_$t.replay.log"; then
    tail -n 40 "$build/fuzz_$t.replay.log"
    failed+=("$t (replay)")
    continue
  fi
  echo "== fuzz_$t: ${seconds} s fresh =="
  work=$(mktemp -d)
  if ! "$build/fuzz/fuzz_$t" "${options[@]}" -max_total_time="$seconds" "$work" "fuzz/corpus/$t" \
    2>"$build/fuzz_$t.log"; then
    tail -n 40 "$build/fuzz_$t.log"
    failed+=("$t")
  else
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$build/fuzz_$t.log" || true
  fi
  rm -rf "$work"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
echo "fuzzing: no findings"
