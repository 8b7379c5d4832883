#!/bin/bash
# orvex32d NONE starts headless, runs its loop, and ends through SIGTERM with exit
# status 0, writing no settings file.
set -u
build=$1
prog=$build/terminal/orvex32d
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export ORVEX_DISPLAY=headless ORVEX_CONFIG_DIR=$work/config HOME=$work
"$prog" NONE >"$work/out" 2>&1 &
pid=$!
sleep 1
if ! kill -0 $pid 2>/dev/null; then
  echo "orvex32d ended early:"; cat "$work/out"; exit 1
fi
# The loop blocks when idle instead of spinning.
cpu=$(ps -o time= -p $pid | tr -d ' :')
kill -TERM $pid
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "orvex32d did not end on SIGTERM"; kill -9 $pid; exit 1; fi
wait $pid
rc=$?
[ $rc -eq 0 ] || { echo "exit status $rc"; cat "$work/out"; exit 1; }
written=$(find "$work" -name '*.DEF' -o -name '*.def')
[ -z "$written" ] || { echo "files written: $written"; exit 1; }
[ "${cpu#0000}" != "$cpu" ] || [ "$cpu" = "000" ] || echo "note: cpu time $cpu"
echo ok
