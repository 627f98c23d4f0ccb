#!/usr/bin/env bash
# Whole-process time of `velorn-cli -e init-seq` on the system's libusb 0.1 (the virtual G2
# behind virtual-g2-usbfs) against `velorn-cli --sim -e init-seq` (the same model in-process).
# Usage: scripts/bench-init-seq.sh BUILD_DIR [RUNS]   (default 15 runs of each, interleaved)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-15}
tool=$build/usbfs/virtual-g2-usbfs
cli=$build/cli/velorn-cli

# Wall time of one run in ms, read from the shell's own clock so that no helper process is timed.
time_once() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null 2>&1
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); if (NR % 2) print v[m]; else printf "%.3f\n", (v[m] + v[m + 1]) / 2 }'; }

sim=()
real=()
bus_only=()
preload_only=()
for _ in $(seq "$runs"); do
  sim+=("$(time_once "$cli" --sim -e init-seq)")
  real+=("$(time_once "$tool" -- "$cli" -e init-seq)")
  # Where the difference goes: the emulated bus with a command that does nothing, and the
  # in-process run under the preload (every file and ioctl call of the child intercepted).
  bus_only+=("$(time_once "$tool" -- true)")
  preload_only+=("$(time_once "$tool" -- "$cli" --sim -e init-seq)")
done
sim_median=$(printf '%s\n' "${sim[@]}" | median)
real_median=$(printf '%s\n' "${real[@]}" | median)
bus_median=$(printf '%s\n' "${bus_only[@]}" | median)
preload_median=$(printf '%s\n' "${preload_only[@]}" | median)
# What the library costs per transfer: the same run, counting the device's requests.
requests=$("$tool" --trace -- "$cli" -e init-seq 2>&1 >/dev/null | grep -c ': \(bulk\|interrupt\) ' || true)
claims=$("$tool" --trace -- "$cli" -e init-seq 2>&1 >/dev/null | grep -c ': claim interface' || true)
discards=$("$tool" --trace -- "$cli" -e init-seq 2>&1 >/dev/null | grep -c ": discard" || true)
echo "runs of each:                 $runs"
echo "velorn-cli --sim -e init-seq: median ${sim_median} ms"
echo "velorn-cli -e init-seq (usbfs): median ${real_median} ms"
awk -v s="$sim_median" -v r="$real_median" 'BEGIN { printf "ratio usbfs / sim:            %.1f\n", r / s }'
echo "virtual-g2-usbfs -- true:     median ${bus_median} ms (bus set-up, start, removal)"
echo "virtual-g2-usbfs -- velorn-cli --sim -e init-seq: median ${preload_median} ms (no usbfs traffic)"
echo "transfers answered: $requests, claims: $claims, timed-out transfers discarded: $discards"
