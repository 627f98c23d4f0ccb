#!/usr/bin/env bash
# velorn-cli watch on the system's libusb 0.1: the virtual G2's panel changes are logged as
# Poll G2 logs them, Ctrl+C ends the watch cleanly and the actions after it run, an unplug
# fails it, and a capture of a watch replays to the same log.
source "$(dirname "$0")/common.sh"

# 1. A timed watch: a change every 0.2 s, each told by one embedded message and its dump.
"$tool" --timeout 20 --panel-every 0.2 --capture "$work/watch.pcap" -- \
  "$cli" -e "watch 1" > "$work/watch.log" 2> "$work/watch.err"
rc=$?
[[ $rc == 0 ]] || fail "watch 1: exit status $rc: $(cat "$work/watch.err")"
messages=$(grep -c -x "Interrupt message" "$work/watch.log")
[[ $messages -ge 2 && $messages -le 8 ]] || fail "watch 1: $messages messages in a second"
dumps=$(grep -c -E "^000000 - (B2 01 08 .. 40 02 02 00|72 01 08 .. 6A) " "$work/watch.log")
[[ $dumps == "$messages" ]] || fail "watch 1: $dumps knob or variation dumps for $messages messages"
grep -q "No messages" "$work/watch.log" && fail "watch 1: a poll with nothing logged a line"

# 2. The capture replayed in place of the G2 gives the same log.
"$cli" --replay "$work/watch.pcap" -e "watch 1" > "$work/replay.log" 2> "$work/replay.err"
rc=$?
[[ $rc == 0 ]] || fail "replay: exit status $rc: $(cat "$work/replay.err")"
cmp -s "$work/watch.log" "$work/replay.log" ||
  fail "replay: the log differs from the recording: $(diff "$work/watch.log" "$work/replay.log" | head -8)
$(cat "$work/replay.err")"

# 3. Ctrl+C stops a watch without an end, cleanly, and the next action still runs.
"$tool" --timeout 20 --panel-every 0.2 -- \
  "$cli" -e watch -e "version 4" > "$work/stop.log" 2> "$work/stop.err" &
toolPid=$!
for _ in $(seq 100); do
  cliPid=$(pgrep -P "$toolPid")
  [[ -n $cliPid ]] && grep -q "Interrupt message" "$work/stop.log" && break
  sleep 0.1
done
if [[ -n ${cliPid:-} ]]; then
  kill -INT "$cliPid"
  wait "$toolPid"
  rc=$?
  [[ $rc == 0 ]] || fail "Ctrl+C: exit status $rc: $(cat "$work/stop.err")"
  grep -q "^Get patch version, slot 4$" "$work/stop.log" || fail "Ctrl+C: the next action did not run"
else
  fail "Ctrl+C: the watch did not start"
  wait "$toolPid"
fi

# 4. The G2 unplugged during a watch: the watch fails, and so does the program.
"$tool" --timeout 20 --unplug-after-transfers 5 -- \
  "$cli" -e "watch 5" > "$work/unplug.log" 2> "$work/unplug.err"
rc=$?
[[ $rc == 1 ]] || fail "unplug: exit status $rc, not 1"
grep -q "velorn-cli: -e 1: watch: " "$work/unplug.err" || fail "unplug: no failure line: $(cat "$work/unplug.err")"

# 5. A bad time is a usage error before anything is sent.
"$tool" --timeout 20 -- "$cli" -e "watch 0" > /dev/null 2> "$work/usage.err"
rc=$?
[[ $rc == 2 ]] || fail "watch 0: exit status $rc, not 2"
grep -q "bad seconds \"0\" (1 to 999999)" "$work/usage.err" || fail "watch 0: $(cat "$work/usage.err")"

[[ $failures == 0 ]] && echo "all watch cases passed"
exit $((failures > 0))
