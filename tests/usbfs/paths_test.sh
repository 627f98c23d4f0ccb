#!/usr/bin/env bash
# velorn-cli on the system's libusb 0.1 (the virtual G2 behind the emulated usbfs) against
# velorn-cli --sim (the same virtual G2 in-process): the same content must give the same log and
# the same decoded state; the real library's time-out, busy interface and missing device must
# reach the link as the link expects them.
source "$(dirname "$0")/common.sh"

count() { grep -c -x -F -- "$1" "$2"; }

# 1. The start-up sequence and the listing on both paths.
actions=(-e init-seq -e list)
timeout 20 "$cli" --sim "${actions[@]}" --state "$work/sim.json" > "$work/sim.log" 2> "$work/sim.err"
rc=$?
[[ $rc == 0 ]] || fail "--sim: exit status $rc: $(cat "$work/sim.err")"
"$tool" --timeout 20 -- "$cli" "${actions[@]}" --state "$work/real.json" > "$work/real.log" 2> "$work/real.err"
rc=$?
[[ $rc == 0 ]] || fail "real library: exit status $rc: $(cat "$work/real.err")"
[[ $(count "Extended message" "$work/real.log") -gt 0 ]] ||
  fail "real library: no extended message in the log"
[[ $(count "Interrupt message" "$work/real.log") -gt 10 ]] ||
  fail "real library: the start-up sequence got too few replies"
grep -q "ERROR" "$work/real.log" && fail "real library: the log shows an error"
if ! diff -u "$work/sim.log" "$work/real.log" > "$work/log.diff"; then
  fail "the logs differ:"
  head -40 "$work/log.diff"
fi
[[ -s $work/real.json ]] || fail "real library: no state written"
cmp -s "$work/sim.json" "$work/real.json" || fail "the decoded states differ"

# Two G2s on the bus: the link opens one of them and talks to it alone, with the same result.
"$tool" --timeout 20 --two-devices --trace -- "$cli" "${actions[@]}" > "$work/two.log" \
  2> "$work/two.err"
rc=$?
[[ $rc == 0 ]] || fail "--two-devices: exit status $rc"
nodes=$(grep -o '^virtual-g2-usbfs: /dev/bus/usb/[0-9/]*: bulk write' "$work/two.err" | sort -u | wc -l)
[[ $nodes == 1 ]] || fail "--two-devices: frames went to $nodes devices"
cmp -s "$work/sim.log" "$work/two.log" || fail "--two-devices: the log differs from --sim"

# 2. A device that never answers: every poll ends in the library's time-out, which the link takes
# as "nothing yet" (no reply logged, no error), and a poll reports it rather than "no messages".
"$tool" --timeout 20 --silent -- "$cli" -e init -e poll > "$work/silent.log" 2> "$work/silent.err"
rc=$?
# The request awaited a reply that never came: a failure, named on stderr; the poll awaits none.
[[ $rc == 1 ]] || fail "--silent: exit status $rc, not 1: $(cat "$work/silent.err")"
grep -q -x "velorn-cli: -e 1: init: no reply from the G2 (time-out, result -110)" "$work/silent.err" ||
  fail "--silent: the init's failure is not on stderr: $(cat "$work/silent.err")"
grep -q "poll" "$work/silent.err" && fail "--silent: the poll, which awaits nothing, failed"
[[ $(count "Send message" "$work/silent.log") == 1 ]] || fail "--silent: expected one frame sent"
grep -q -x "Interrupt message" "$work/silent.log" && fail "--silent: a reply was logged"
grep -q "ERROR" "$work/silent.log" && fail "--silent: an error was logged"
grep -q -x "No messages from G2..." "$work/silent.log" &&
  fail "--silent: the poll took the time-out for an empty answer"

# 3. Writes that time out: the link recognises the library's code, writes the frame again (a
# "Send message" block each time) and then reads the reply.
"$tool" --timeout 20 --write-timeouts 2 -- "$cli" -e init > "$work/retry.log" 2> "$work/retry.err"
rc=$?
[[ $rc == 0 ]] || fail "--write-timeouts: exit status $rc: $(cat "$work/retry.err")"
[[ $(count "Send message" "$work/retry.log") == 3 ]] ||
  fail "--write-timeouts 2: expected the frame written three times"
[[ $(count "Interrupt message" "$work/retry.log") == 1 ]] ||
  fail "--write-timeouts 2: expected the reply after the third write"
# The library's own text after a time-out says there is no error; the log gives the system's
# text for the code instead.
timed_out=$(python3 -c 'import errno, os; print(os.strerror(errno.ETIMEDOUT))')
[[ $(count "ERROR : $timed_out" "$work/retry.log") == 2 ]] ||
  fail "--write-timeouts 2: expected two lines \"ERROR : $timed_out\""
grep -q -x "ERROR : No error" "$work/retry.log" && fail "--write-timeouts 2: \"ERROR : No error\" logged"

# 4. The interface is held by another program: the claim fails.
"$tool" --timeout 20 --busy-interface -- "$cli" -e init > "$work/busy.log" 2> "$work/busy.err"
rc=$?
[[ $rc != 0 ]] || fail "--busy-interface: the command reported success"
grep -q "velorn-cli: .*Unable to claim the interface\.$" "$work/busy.err" ||
  fail "--busy-interface: no \"Unable to claim the interface.\" on stderr: $(cat "$work/busy.err")"

# 5. No G2 on the bus.
# As in the window, a failed open is reported and the requests then log that USB is not active.
"$tool" --timeout 20 --no-device -- "$cli" -e init > "$work/none.log" 2> "$work/none.err"
grep -q -x "velorn-cli: No g2 device found" "$work/none.err" ||
  fail "--no-device: no \"No g2 device found\" on stderr: $(cat "$work/none.err")"
grep -q -x "ERROR : USB not active." "$work/none.log" ||
  fail "--no-device: the request did not log \"USB not active.\""

exit $((failures > 0))
