#!/usr/bin/env bash
# Started without a display, each window program says so in one plain line on stderr and exits
# with status 1, instead of the toolkit's abort. Usage: no_display_test.sh PROGRAM...
set -u
failed=0
for program in "$@"; do
  out=$(mktemp) err=$(mktemp)
  env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM "$program" >"$out" 2>"$err"
  status=$?
  expected="cannot open a display: is DISPLAY or WAYLAND_DISPLAY set?"
  if [[ $status -ne 1 || -s $out || "$(cat "$err")" != "$expected" ]]; then
    echo "$program: status $status, stdout '$(cat "$out")', stderr '$(cat "$err")'"
    failed=1
  fi
  rm -f "$out" "$err"
done
exit $failed
