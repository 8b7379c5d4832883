#!/bin/bash
# orvex32d NONE starts headless, runs its loop without spinning, and ends through SIGTERM
# with exit status 0. SIGTERM is the end of the session: the exit question about changed
# settings is asked, and its answer decides whether the settings file is written.
set -u
build=$1
prog=$build/terminal/orvex32d
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVEX_DISPLAY=headless HOME=$work

# Context switches of a process so far: each wake-up from its wait is one.
wakeups() {
  awk '/^(non)?voluntary_ctxt_switches:/ {n += $2} END {print n}' "/proc/$1/status"
}

# run ANSWER: starts, checks that it sleeps when idle, ends with SIGTERM; prints the files written.
run() {
  local dir=$work/$1
  mkdir -p "$dir"
  cd "$dir"
  ORVEX_CONFIG_DIR=$dir/config ORVEX_MSGBOX_ANSWERS=$1 "$prog" NONE >"$dir/out" 2>&1 &
  local pid=$!
  sleep 1
  if ! kill -0 $pid 2>/dev/null; then
    echo "orvex32d ended early:" >&2; cat "$dir/out" >&2; return 1
  fi
  # Idle, the program sleeps in its wait: no timer or poll wakes it (context switches over
  # two quiet seconds; one is allowed for a stray wake-up of the machine).
  local before after
  before=$(wakeups $pid)
  sleep 2
  after=$(wakeups $pid)
  if [ $((after - before)) -gt 1 ]; then
    echo "the idle program woke $((after - before)) times in 2 s" >&2; kill -9 $pid; return 1
  fi
  kill -TERM $pid
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "orvex32d did not end on SIGTERM" >&2; kill -9 $pid; return 1; fi
  wait $pid
  local rc=$?
  [ $rc -eq 0 ] || { echo "exit status $rc" >&2; cat "$dir/out" >&2; return 1; }
  find "$dir" -iname '*.def'
}

written=$(run no) || exit 1
[ -z "$written" ] || { echo "answered No, yet written: $written"; exit 1; }
written=$(run yes) || exit 1
[ -n "$written" ] || { echo "answered Yes, yet no settings file written"; exit 1; }
echo ok
