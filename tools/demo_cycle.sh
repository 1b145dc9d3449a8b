#!/usr/bin/env bash
# demo_cycle.sh BOARDCTL CONTROL_SOCKET: plays the machine's cycle on the IO
# board emulator until the board goes away. Every cycle the mould opens
# (input 0): the product check runs 0.5 s later, the mould check 1.0 s after
# that, and the machine closes again when the clamp interlock allows it. In
# the alarm (output 2 on) the operator is played too: the safety door (input
# 1, closed while the machine runs) is opened, the part taken out and the door
# closed again, which makes the monitor check the mould again.
set -u
ctl="$1"
sock="$2"

board() { "$ctl" --control "$sock" "$@" >/dev/null 2>&1; }
outputs() { "$ctl" --control "$sock" status 2>/dev/null | sed -n 's/.* outputs 0x\([0-9a-fA-F]*\).*/\1/p'; }

board set 1 1 # the safety door is closed while the machine runs
while board status; do
  out=$(outputs)
  [ -n "$out" ] || break
  if (( 16#$out & 0x4 )); then
    echo "demo cycle: alarm; the operator opens the safety door, takes the part out and closes the door"
    sleep 3
    board set 1 0
    sleep 3
    board set 1 1
    sleep 3
    continue
  fi
  echo "demo cycle: mould open"
  board pulse 0 300
  sleep 6
done
