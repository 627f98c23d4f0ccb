#!/usr/bin/env bash
# The window programs read their own options before looking for a display: --help prints and
# exits 0; a bad option is one line on stderr and exit 2, an unknown option or a stray argument
# that line and the usage, a capture that cannot be opened one line and exit 1.
# Usage: program_options_test.sh VELORN VELORN_DEMO
set -u
velorn=$1 demo=$2
failed=0
missing=$(mktemp -u)/none.pcap
# expect STATUS STDERR_LINE PROGRAM ARGS...: STDERR_LINE "" means stdout must be non-empty.
expect() {
  local status=$1 line=$2 program=$3
  shift 3
  local out err got
  out=$(mktemp) err=$(mktemp)
  env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM "$program" "$@" >"$out" 2>"$err"
  got=$?
  if [[ -z $line ]]; then
    [[ $got -eq $status && -s $out && ! -s $err ]] || {
      echo "$program $*: status $got, stdout '$(cat "$out")', stderr '$(cat "$err")'"
      failed=1
    }
  elif [[ $got -ne $status || -s $out || "$(cat "$err")" != "$line" ]]; then
    echo "$program $*: status $got, stdout '$(cat "$out")', stderr '$(cat "$err")'"
    failed=1
  fi
  rm -f "$out" "$err"
}
expect 0 "" "$velorn" --help
expect 0 "" "$demo" --help
expect 2 "velorn: --replay needs the virtual G2: use velorn-demo" "$velorn" --replay x.pcap
expect 2 "velorn-demo: --capture needs an argument" "$demo" --capture
expect 1 "velorn-demo: $missing: No such file or directory" "$demo" --replay "$missing"
expect 1 "velorn: Cannot save \"$missing\": the folder \"${missing%/*}\" cannot be used: No such file or directory." \
  "$velorn" --capture "$missing"
usage="Usage: velorn [--version] [--help] [--capture FILE [--force]] [QT OPTIONS]"
expect 2 "velorn: unknown option \"--bogus\"
$usage" "$velorn" --bogus
expect 2 "velorn: unexpected argument \"file.pcap\"
$usage" "$velorn" file.pcap
expect 2 "velorn-demo: unexpected argument \"file.pcap\"
Usage: velorn-demo [--version] [--help] [--capture FILE [--force]] [--replay FILE [--replay-device BUS:DEV]] [--panel-every SECONDS] [QT OPTIONS]" \
  "$demo" file.pcap
# The toolkit's own bad option: a message and 2, where the toolkit would abort.
expect 2 "velorn: the toolkit has no platform \"bogus\"" "$velorn" -platform bogus
expect 2 "velorn-demo: the toolkit has no platform \"nowhere;bogus\"" "$demo" -platform "nowhere;bogus"
# Help that cannot be written is a failure, told on standard error.
for program in "$velorn" "$demo"; do
  for option in --help --version; do
    err=$("$program" "$option" 2>&1 >/dev/full)
    got=$?
    [[ $got -eq 1 && $err == "${program##*/}: cannot write to standard output: No space left on device" ]] || {
      echo "$program $option >/dev/full: status $got, stderr '$err'"
      failed=1
    }
  done
done
for bad in "" x -1 0.05 86401; do
  expect 2 "velorn-demo: --panel-every needs a number of seconds, 0 or 0.1 to 86400" "$demo" --panel-every $bad
done
exit $failed
