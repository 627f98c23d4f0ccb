#!/usr/bin/env bash
# virtual-g2-usbfs's own command line: a usage error gives a message naming the fault and exit
# status 2 (apart from 125, a bus that could not be set up), before any bus is made; --help and
# --version answer on standard output with status 0.
set -u
tool=$1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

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
)
for entry in "${cases[@]}"; do
  IFS='|' read -r args status text <<< "$entry"
  # shellcheck disable=SC2086  # the arguments are words
  timeout 20 "$tool" $args > /tmp/usage-out.$$ 2> /tmp/usage-err.$$
  rc=$?
  [[ $rc == "$status" ]] || fail "[$args]: status $rc, expected $status: $(head -1 /tmp/usage-err.$$)"
  if [[ -n $text ]]; then
    grep -q -F -- "virtual-g2-usbfs: $text" /tmp/usage-err.$$ || fail "[$args]: stderr lacks '$text'"
    [[ -s /tmp/usage-out.$$ ]] && fail "[$args]: a usage error wrote to standard output"
  fi
done

for option in --help --version; do
  out=$("$tool" "$option" 2> /tmp/usage-err.$$)
  rc=$?
  [[ $rc == 0 ]] || fail "$option: status $rc"
  [[ -n $out ]] || fail "$option: nothing on standard output"
  [[ -s /tmp/usage-err.$$ ]] && fail "$option: wrote to standard error"
done
"$tool" --help | grep -q -- "--timeout SECONDS.*no limit" || fail "--help does not give the default time limit"
"$tool" --version | grep -q -E '^virtual-g2-usbfs [0-9]+\.[0-9]+' || fail "--version gives no version"

rm -f /tmp/usage-out.$$ /tmp/usage-err.$$
[[ $failures == 0 ]] && echo "all usage cases passed"
exit $((failures > 0))
