#!/usr/bin/env bash
# virtual-g2-usbfs hands back the command's exit status and removes its testbed in every case:
# normal end, time-out, a signal to the tool, and a command that cannot be started.
source "$(dirname "$0")/common.sh"

# Runs the tool with the given arguments; the command records its testbed in $work/dir.
check_removed() {
  local what=$1
  if [[ ! -s $work/dir ]]; then
    fail "$what: the command did not see a testbed"
    return
  fi
  local dir
  dir=$(cat "$work/dir")
  [[ $dir == /tmp/umockdev.* || $dir == "${TMPDIR:-/tmp}"/umockdev.* ]] ||
    fail "$what: unexpected testbed folder $dir"
  [[ -e $dir ]] && fail "$what: testbed $dir left behind"
  rm -f "$work/dir"
}

record='test -d "$UMOCKDEV_DIR" && echo "$UMOCKDEV_DIR" > '"$work/dir"

"$tool" --timeout 20 -- sh -c "$record; exit 7"
rc=$?
[[ $rc == 7 ]] || fail "exit status: expected 7, got $rc"
check_removed "normal end"

"$tool" --timeout 1 -- sh -c "$record; exec sleep 30"
rc=$?
[[ $rc == 124 ]] || fail "time-out: expected 124, got $rc"
check_removed "time-out"

"$tool" --timeout 20 -- sh -c "$record; exec sleep 30" &
pid=$!
for _ in $(seq 100); do
  [[ -s $work/dir ]] && break
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
rc=$?
[[ $rc == 143 ]] || fail "SIGTERM: expected 143 (the command ended by SIGTERM), got $rc"
check_removed "SIGTERM"

"$tool" --timeout 20 --no-device -- sh -c "$record; test -d \"\$UMOCKDEV_DIR/dev/bus/usb/001\""
rc=$?
[[ $rc == 0 ]] || fail "--no-device: expected an empty bus, got $rc"
check_removed "--no-device"

"$tool" --timeout 20 -- /nonexistent/command 2>/dev/null
rc=$?
[[ $rc == 127 ]] || fail "missing command: expected 127, got $rc"

# Usage errors (status 2) are the usage test's.

exit $((failures > 0))
