#!/usr/bin/env bash
# virtual-g2-usbfs stopped by SIGINT or SIGTERM while its command runs and its capture grows:
# it says so, exits 128+N, leaves no hidden file, and every reader takes the capture whole.
source "$(dirname "$0")/common.sh"

# A script that runs far longer than the test waits.
{
  echo init-seq
  for _ in $(seq 20000); do printf 'version 0\nvariation A 1\n'; done
} > "$work/long.script"

for entry in INT:130 TERM:143; do
  signal=${entry%:*} status=${entry#*:}
  folder="$work/$signal"
  mkdir "$folder"
  "$tool" --timeout 60 --capture "$folder/cap.pcap" -- \
    "$cli" --script "$work/long.script" > /dev/null 2> "$work/$signal.err" &
  toolPid=$!
  # Signalled once the capture, still unnamed, holds some records; a loaded machine may take a
  # while to start the run.
  # Only the capture's own descriptor counts: the tool also holds what its parent left open
  # (ctest's growing log among them).
  for _ in $(seq 1200); do
    size=0
    for fd in /proc/$toolPid/fd/*; do
      [[ $(readlink "$fd" 2> /dev/null) == "$folder"/* ]] || continue
      size=$(stat -L -c %s "$fd" 2> /dev/null || echo 0)
      [[ $size -gt 100000 ]] && break
    done
    [[ $size -gt 100000 ]] && break
    sleep 0.05
  done
  kill -"$signal" "$toolPid"
  wait "$toolPid"
  rc=$?
  [[ $rc == "$status" ]] || fail "SIG$signal: exit status $rc, not $status: $(cat "$work/$signal.err")"
  grep -q -x "virtual-g2-usbfs: interrupted" "$work/$signal.err" ||
    fail "SIG$signal: \"interrupted\" not said: $(cat "$work/$signal.err")"
  [[ $(ls -A "$folder") == cap.pcap ]] || fail "SIG$signal: the folder holds: $(ls -A "$folder")"

  "$cli" capture-info "$folder/cap.pcap" > "$work/info.out" 2> "$work/info.err"
  rc=$?
  [[ $rc == 0 && ! -s $work/info.err ]] || fail "SIG$signal: capture-info: $rc: $(cat "$work/info.err")"
  grep -q "Init" "$work/info.out" || fail "SIG$signal: capture-info found no request"
  "$cli" --replay "$folder/cap.pcap" -e init-seq -e "version 0" > /dev/null 2> "$work/replay.err"
  rc=$?
  [[ $rc == 0 ]] || fail "SIG$signal: --replay: exit status $rc: $(cat "$work/replay.err")"
  if command -v tshark > /dev/null; then
    tshark -r "$folder/cap.pcap" > /dev/null 2> "$work/tshark.err"
    rc=$?
    [[ $rc == 0 ]] || fail "SIG$signal: tshark: exit status $rc: $(cat "$work/tshark.err")"
    grep -q "cut short" "$work/tshark.err" && fail "SIG$signal: tshark: $(cat "$work/tshark.err")"
  fi
done

[[ $failures == 0 ]] && echo "all interruption cases passed"
exit $((failures > 0))
