#!/usr/bin/env bash
# virtual-g2-usbfs's own command line: a usage error gives a message naming the fault and exit
# status 2 (apart from 125, a bus that could not be set up, and 1, a capture file that cannot be
# written), before any bus is made; --help and --version answer on standard output with status 0,
# or 1 when it cannot be written.
set -u
tool=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

esc=$'\e'
# arguments | status | text expected on standard error
cases=(
  "--fail-after 99999999999999999999 -- true|2|--fail-after needs a whole number from 0 to 1000000000, not 99999999999999999999"
  "--fail-after 1.5 -- true|2|--fail-after needs a whole number"
  "--write-timeouts -- true|2|--write-timeouts needs a whole number from 0 to 1000000000, not --"
  "--write-timeouts|2|--write-timeouts needs a whole number from 0 to 1000000000"
  "--timeout -1 -- true|2|--timeout needs a number from 0 to 1000000, not -1"
  "--timeout 1e7 -- true|2|--timeout needs a number from 0 to 1000000, not 1e7"
  "--no-device --two-devices -- true|2|--no-device and --two-devices contradict each other"
  "--two-devices --no-device -- true|2|--no-device and --two-devices contradict each other"
  "--no-device --silent -- true|2|--no-device and --silent contradict each other"
  "--busy-interface --no-device -- true|2|--no-device and --busy-interface contradict each other"
  "--panel-every -1 -- true|2|--panel-every needs a number from 0 to 1000000, not -1"
  "--fail-after 1 --unplug-after-transfers 2 -- true|2|--fail-after and --unplug-after-transfers contradict each other"
  "--no-device --replug-after 1 -- true|2|--no-device and --replug-after contradict each other"
  "--bogus -- true|2|unknown option --bogus"
  "--capture|2|--capture needs a file"
  "--silent|2|no command given"
  "--timeout 2.5 --two-devices --trace -- true|0|"
  "-- false|1|"
  # Each number's range, its ends taken, what lies past them refused.
  "--fail-after 0 -- true|0|"
  "--fail-after 1000000000 -- true|0|"
  "--fail-after 1000000001 -- true|2|--fail-after needs a whole number from 0 to 1000000000, not 1000000001"
  "--fail-after -1 -- true|2|--fail-after needs a whole number from 0 to 1000000000, not -1"
  "--write-timeouts 0 -- true|0|"
  "--write-timeouts 1000000000 -- true|0|"
  "--write-timeouts 1000000001 -- true|2|--write-timeouts needs a whole number from 0 to 1000000000, not 1000000001"
  "--write-timeouts -1 -- true|2|--write-timeouts needs a whole number from 0 to 1000000000, not -1"
  "--timeout 0 -- true|0|"
  "--timeout 1000000 -- true|0|"
  "--timeout 1000000.5 -- true|2|--timeout needs a number from 0 to 1000000, not 1000000.5"
  "--unplug-after-transfers 0 -- true|0|"
  "--unplug-after-transfers 1000000000 -- true|0|"
  "--unplug-after-transfers 1000000001 -- true|2|--unplug-after-transfers needs a whole number from 0 to 1000000000, not 1000000001"
  "--unplug-after-transfers -1 -- true|2|--unplug-after-transfers needs a whole number from 0 to 1000000000, not -1"
  "--panel-every 0 -- true|0|"
  "--panel-every 1000000 -- true|0|"
  "--panel-every 1000000.5 -- true|2|--panel-every needs a number from 0 to 1000000, not 1000000.5"
  "--unplug-after 0 -- true|0|"
  "--unplug-after 1000000 -- true|0|"
  "--unplug-after 1000000.5 -- true|2|--unplug-after needs a number from 0 to 1000000, not 1000000.5"
  "--unplug-after -0.5 -- true|2|--unplug-after needs a number from 0 to 1000000, not -0.5"
  "--replug-after 0 -- true|0|"
  "--replug-after 1000000 -- true|0|"
  "--replug-after 1000000.5 -- true|2|--replug-after needs a number from 0 to 1000000, not 1000000.5"
  "--replug-after -1 -- true|2|--replug-after needs a number from 0 to 1000000, not -1"
  # Every fault of the G2 needs a G2.
  "--no-device --busy-interface -- true|2|--no-device and --busy-interface contradict each other"
  "--no-device --fail-after 3 -- true|2|--no-device and --fail-after contradict each other"
  "--no-device --write-timeouts 1 -- true|2|--no-device and --write-timeouts contradict each other"
  "--no-device --panel-every 1 -- true|2|--no-device and --panel-every contradict each other"
  "--no-device --unplug-after 1 -- true|2|--no-device and --unplug-after contradict each other"
  "--no-device --unplug-after-transfers 1 -- true|2|--no-device and --unplug-after-transfers contradict each other"
  "--replug-after 1 --no-device -- true|2|--no-device and --replug-after contradict each other"
  "--force -- true|2|--force goes with --capture"
  "--bogus${esc}[2J -- true|2|unknown option --bogus\\x1B[2J"
  # --help and --version answer only a command line that is good throughout.
  "--help --bogus|2|unknown option --bogus"
  "--version --fail-after x|2|--fail-after needs a whole number"
  # A command that cannot be found (127) or started (126).
  "-- /nonexistent/program|127|cannot start /nonexistent/program"
  "-- /dev/null|126|cannot start /dev/null"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r args status text <<< "$entry"
  # shellcheck disable=SC2086  # the arguments are words
  timeout 20 "$tool" $args > "$work/out" 2> "$work/err"
  rc=$?
  [[ $rc == "$status" ]] || fail "[$args]: status $rc, expected $status: $(head -1 "$work/err")"
  if [[ -n $text ]]; then
    grep -q -F -- "virtual-g2-usbfs: $text" "$work/err" || fail "[$args]: stderr lacks '$text'"
    [[ -s "$work/out" ]] && fail "[$args]: a usage error wrote to standard output"
    grep -q "$esc" "$work/err" && fail "[$args]: an escape character reached standard error"
  fi
done

# A capture file that cannot be written is a file's fault (1), told before the command runs;
# one that is there is left as it was.
folder=$work/capture
mkdir "$folder"
printf kept > "$folder/there.pcap"
"$tool" --capture "$folder/there.pcap" -- true 2> "$work/err"
rc=$?
[[ $rc == 1 ]] || fail "--capture of a file that is there: status $rc"
grep -q -F "virtual-g2-usbfs: Cannot save \"$folder/there.pcap\": the file exists and was left as it was." "$work/err" ||
  fail "--capture of a file that is there: $(cat "$work/err")"
[[ $(cat "$folder/there.pcap") == kept ]] || fail "--capture replaced a file without --force"
"$tool" --capture "$folder/none/x.pcap" -- true 2> "$work/err"
rc=$?
[[ $rc == 1 ]] || fail "--capture in a missing folder: status $rc"
"$tool" --capture "$folder/there.pcap" --force -- true 2> "$work/err"
rc=$?
[[ $rc == 0 ]] || fail "--capture --force: status $rc: $(cat "$work/err")"
[[ $(ls -A "$folder") == there.pcap ]] || fail "files left beside the capture: $(ls -A "$folder")"

for option in --help --version; do
  out=$("$tool" "$option" 2> "$work/err")
  rc=$?
  [[ $rc == 0 ]] || fail "$option: status $rc"
  [[ -n $out ]] || fail "$option: nothing on standard output"
  [[ -s "$work/err" ]] && fail "$option: wrote to standard error"
done
"$tool" --help | grep -q -- "--timeout SECONDS.*no limit" || fail "--help does not give the default time limit"
"$tool" --version | grep -q -E '^virtual-g2-usbfs [0-9]+\.[0-9]+' || fail "--version gives no version"

for option in --help --version; do
  "$tool" "$option" > /dev/full 2> "$work/err"
  rc=$?
  [[ $rc == 1 ]] || fail "$option >/dev/full: status $rc"
  grep -q -F "virtual-g2-usbfs: cannot write to standard output: No space left on device" \
    "$work/err" || fail "$option >/dev/full: $(cat "$work/err")"
done

[[ $failures == 0 ]] && echo "all usage cases passed"
exit $((failures > 0))
