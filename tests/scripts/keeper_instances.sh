#!/bin/bash
# TovrikPro's start-up against other copies and signals:
#  - 20 copies started at once with /Start and none running leave one running (the others
#    hand their /Start to it);
#  - the error box about a damaged settings file (a real GTK box under Xvfb, which waits
#    for the user) closes on SIGTERM and the program ends within 2 s.
set -u
build=$(cd "$1" && pwd)
prog=$build/keeper/tovrikpro
tests=$build/tests/test_keeper
for tool in Xvfb xwininfo; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
. "$(dirname "$0")/xvfb_common.bash"

export NO_AT_BRIDGE=1 HOME=$work TOVRIK_RAS=simulated TOVRIK_SIM_ENTRIES=Demo
export TOVRIK_CONFIG_DIR=$work/cfg XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$work/cfg" "$work/run"
KEEPER_SCRIPT_DIR=$work/cfg "$tests" --gtest_also_run_disabled_tests \
  --gtest_filter=ScriptSettings.DISABLED_Write >"$work/settings.log" 2>&1 || { cat "$work/settings.log"; exit 1; }
fail=0
problem() { echo "$*"; fail=1; }
alive() { local n=0 p; for p in "$@"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done; echo $n; }

# ---- 20 copies at once ----
export TOVRIK_DISPLAY=headless
copies=()
for _ in $(seq 20); do
  "$prog" /Start >>"$work/out" 2>&1 &
  copies+=($!)
done
pids+=("${copies[@]}")
# The copies that found the first end once they have handed on their /Start.
for _ in $(seq 100); do [ "$(alive "${copies[@]}")" -le 1 ] && break; sleep 0.1; done
sleep 1
running=$(alive "${copies[@]}")
[ "$running" = 1 ] || problem "20 copies started at once: $running running, not 1"
for p in "${copies[@]}"; do kill -TERM "$p" 2>/dev/null; done
for _ in $(seq 50); do [ "$(alive "${copies[@]}")" = 0 ] && break; sleep 0.1; done
[ "$(alive "${copies[@]}")" = 0 ] || problem "a copy did not end on SIGTERM"
wait 2>/dev/null

# ---- the damaged settings file's box, in the window ----
unset TOVRIK_DISPLAY ORVEX_DISPLAY
start_xvfb 181 189
printf 'not a settings file at all, but long enough to be read as one\n' >"$work/cfg/TovrikPro.dat"
"$prog" >>"$work/out" 2>&1 &
keeper=$!
pids+=($keeper)
box=""
for _ in $(seq 100); do
  box=$(xwininfo -root -children 2>/dev/null | grep -c '"TovrikPro"')
  [ "$box" -gt 0 ] && break
  sleep 0.1
done
[ "$box" -gt 0 ] || problem "no error box for the damaged settings file"
kill -0 $keeper 2>/dev/null || problem "the program ended without waiting for the box"
kill -TERM $keeper
ended=0
for _ in $(seq 20); do kill -0 $keeper 2>/dev/null || { ended=1; break; }; sleep 0.1; done
[ $ended = 1 ] || problem "the error box held the program 2 s after SIGTERM"

[ $fail = 0 ] || { echo "--- output"; cat "$work/out"; }
exit $fail
