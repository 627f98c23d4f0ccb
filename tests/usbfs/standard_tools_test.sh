#!/usr/bin/env bash
# The standard USB tools see the emulated bus as they see a real one: lsusb (on libusb 1.0 and
# sysfs) lists the root hub and each G2, lsusb -v reads the G2's configuration, interface and
# three endpoints, its strings and its status, and usb-devices (sysfs alone) walks the same tree.
source "$(dirname "$0")/common.sh"

# Runs TOOL-OPTIONS... -- COMMAND... under the tool; $work/out and $work/err hold what it printed.
run() {
  "$tool" --timeout 30 "$@" > "$work/out" 2> "$work/err"
}

# Each line of the table must appear, whole, in $work/out.
expect_lines() {
  local what=$1
  shift
  for line in "$@"; do
    grep -q -x -F -- "$line" "$work/out" || fail "$what: no line '$line'"
  done
}

run -- lsusb
rc=$?
[[ $rc == 0 ]] || fail "lsusb: status $rc: $(cat "$work/err")"
expect_lines lsusb \
  "Bus 001 Device 002: ID 0ffc:0002 Velorn Virtual G2" \
  "Bus 001 Device 001: ID 1d6b:0002 Velorn Emulated USB bus"

run -- lsusb -v -d 0ffc:0002
rc=$?
[[ $rc == 0 ]] || fail "lsusb -v: status $rc"
# A request the G2 cannot answer is told on standard error, as for a real device that stalls.
[[ -s $work/err ]] && fail "lsusb -v: $(cat "$work/err")"
expect_lines "lsusb -v" \
  "  idVendor           0x0ffc " \
  "  idProduct          0x0002 " \
  "  iManufacturer           1 Velorn" \
  "  iProduct                2 Virtual G2" \
  "    bNumInterfaces          1" \
  "    bConfigurationValue     1" \
  "      bNumEndpoints           3" \
  "      bInterfaceClass       255 " \
  "        bEndpointAddress     0x81  EP 1 IN" \
  "          Transfer Type            Interrupt" \
  "        bEndpointAddress     0x82  EP 2 IN" \
  "        bEndpointAddress     0x03  EP 3 OUT" \
  "        wMaxPacketSize     0x0040  1x 64 bytes" \
  "Device Status:     0x0001" \
  "  Self Powered"
endpoints=$(grep -c "bEndpointAddress" "$work/out")
[[ $endpoints == 3 ]] || fail "lsusb -v: $endpoints endpoints, expected 3"

run -- usb-devices
rc=$?
[[ $rc == 0 ]] || fail "usb-devices: status $rc: $(cat "$work/err")"
expect_lines usb-devices \
  "T:  Bus=01 Lev=01 Prnt=01 Port=01 Cnt=01 Dev#=  2 Spd=12  MxCh= 0" \
  "P:  Vendor=0ffc ProdID=0002 Rev=01.00" \
  "S:  Product=Virtual G2" \
  "C:  #Ifs= 1 Cfg#= 1 Atr=c0 MxPwr=0mA" \
  "I:  If#= 0 Alt= 0 #EPs= 3 Cls=ff(vend.) Sub=00 Prot=00 Driver=(none)" \
  "E:  Ad=81(I) Atr=03(Int.) MxPS=  16 Ivl=1ms" \
  "E:  Ad=82(I) Atr=02(Bulk) MxPS=  64 Ivl=0ms" \
  "E:  Ad=03(O) Atr=02(Bulk) MxPS=  64 Ivl=0ms"

# The bus as the options make it: two G2s, or the root hub alone.
run --two-devices -- lsusb -d 0ffc:0002
[[ $(grep -c "ID 0ffc:0002" "$work/out") == 2 ]] || fail "--two-devices: $(cat "$work/out")"
run --no-device -- lsusb
grep -q "0ffc:0002" "$work/out" && fail "--no-device: a G2 is listed"
grep -q "ID 1d6b:0002" "$work/out" || fail "--no-device: the root hub is not listed"

exit $((failures > 0))
