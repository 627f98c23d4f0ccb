#!/usr/bin/env bash
# velorn-demo ended by a signal closes as its Quit does: its capture is put in place whole, its
# settings and messages are saved, nothing else is left beside them, and it exits 128 + the
# signal.
# Usage: window_endings_test.sh VELORN_DEMO VELORN_CLI
set -u
demo=$1 cli=$2
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for signal in TERM HUP INT; do
  folder=$work/$signal
  mkdir -p "$folder/captures" "$folder/runtime"
  chmod 700 "$folder/runtime"  # Qt's runtime folder, which it would otherwise leave in /tmp
  printf 'earlier run' >"$folder/captures/run.pcap"
  XDG_CONFIG_HOME=$folder/config XDG_STATE_HOME=$folder/state XDG_RUNTIME_DIR=$folder/runtime \
    QT_QPA_PLATFORM=offscreen \
    "$demo" --capture "$folder/captures/run.pcap" --force </dev/null >"$folder/out" 2>"$folder/err" &
  pid=$!
  sleep 3  # the window is up, the virtual G2 opened
  kill -"$signal" "$pid"
  wait "$pid"
  status=$?
  expected=$((128 + $(kill -l "$signal")))
  names=$(cd "$folder/captures" && ls -A)
  if [[ $status -ne $expected || $names != run.pcap || ! -f $folder/config/velorn/velorn.conf ]]; then
    echo "SIG$signal: status $status (not $expected), captures folder '$names', stderr '$(cat "$folder/err")'"
    failed=1
  elif ! "$cli" capture-info "$folder/captures/run.pcap" >"$folder/info" 2>&1; then
    echo "SIG$signal: the capture is not whole: $(cat "$folder/info"), stderr '$(cat "$folder/err")'"
    failed=1
  fi
done
exit $failed
