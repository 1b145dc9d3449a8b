#!/usr/bin/env bash
# demo_cycle.sh BOARDCTL CONTROL_SOCKET: plays the machine's cycle on the IO
# board emulator until the board goes away. Every cycle the mould opens
# (input 0): the product check runs 0.5 s later, the mould check 1.0 s after
# that, and the machine closes again when the clamp interlock allows it. In
# the alarm (output 2 on) the operator is played too: after a few seconds the
# part is taken out and the safety door opened (input 1), which makes the
# monitor check the mould again.
set -u
ctl="$1"
sock="$2"

board() { "$ctl" --control "$sock" "$@" >/dev/null 2>&1; }
outputs() { "$ctl" --control "$sock" status 2>/dev/null | sed -n 's/.* outputs 0x\([0-9a-fA-F]*\).*/\1/p'; }

while board status; do
  out=$(outputs)
  [ -n "$out" ] || break
  if (( 16#$out & 0x4 )); then
    echo "demo cycle: alarm; the operator clears the mould and opens the safety door"
    sleep 4
    board pulse 1 400
    sleep 3
    continue
  fi
  echo "demo cycle: mould open"
  board pulse 0 300
  sleep 6
done
