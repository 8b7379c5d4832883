#!/bin/bash
# The line editor and the text utilities in the real GTK window under Xvfb: the FUNCTION
# prompt opens the HELP screen (seen in the screen dump), CALC's F1 sends its result, a key
# defined at the prompt with DEFINE and F5 plays its text, and the F2 function edits the
# host's line locally and sends only the change. What the PC sends is read at the far end
# of a socat pty pair.
set -u
build=$(cd "$1" && pwd)
prog=$build/terminal/orvex32d
for tool in Xvfb xdotool xprop socat od; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
work=$(mktemp -d)
pids=()
prog_pid=""
cleanup() {
  # The program would ask about saving the changed settings: it is not asked.
  [ -n "$prog_pid" ] && kill -9 "$prog_pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number of this script's own range.
display=""
for n in $(seq 141 149); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  display=:$n
  break
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
Xvfb $display -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done

socat pty,raw,echo=0,link="$work/line" pty,raw,echo=0,link="$work/host" >"$work/socat.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/host" ] && break; sleep 0.1; done

cd "$work"
unset ORVEX_DISPLAY TOVRIK_DISPLAY
export NO_AT_BRIDGE=1 ORVEX_CONFIG_DIR=$work/config HOME=$work ORVEX_COM1=$work/line ORVEX_SCREEN_DUMP=$work/dump.txt
export ORVEX_DATA_DIR=$2/terminal/resources/data/
"$prog" NONE /TS >"$work/out" 2>&1 &
prog_pid=$!
pids+=($prog_pid)
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name OrvexWin 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window"; cat "$work/out"; exit 1; }

fail=0
dump() {
  rm -f "$work/dump.txt"
  kill -USR1 $prog_pid
  for _ in $(seq 30); do [ -s "$work/dump.txt" ] && break; sleep 0.1; done
}
function_line() {
  xdotool key F6
  sleep 0.2
  xdotool type --delay 40 "$1"
  xdotool key Return
  sleep 0.4
}

timeout 20 cat "$work/host" >"$work/sent" &
reader=$!
sleep 0.3
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool windowfocus --sync "$window"

# The HELP screen, then a function run from its prompt, then an empty line to leave.
function_line HELP
dump
grep -q '^HELP SCREEN---' "$work/dump.txt" || { echo "no HELP screen:"; cat "$work/dump.txt"; fail=1; }
tail -1 "$work/dump.txt" | grep -q '^FUNCTION:' || { echo "no prompt on the HELP screen"; fail=1; }
xdotool type --delay 40 "GAUGE ON"
xdotool key Return
sleep 0.3
xdotool key Return
sleep 0.4
dump
grep -q 'HELP SCREEN' "$work/dump.txt" && { echo "the HELP screen stayed"; fail=1; }

# CALC: 12*3, F1 sends 36.
function_line CALC
xdotool type --delay 60 "12*3"
xdotool key Return
sleep 0.2
xdotool key F1
sleep 0.4
dump
tail -1 "$work/dump.txt" | grep -q '^CALCULATOR:36' || { echo "CALC left: $(tail -1 "$work/dump.txt")"; fail=1; }

# DEFINE followed by the F5 key itself: F5 then types the text.
xdotool key F6
sleep 0.2
xdotool type --delay 40 "DEFINE "
xdotool key F5
xdotool type --delay 40 "hi there|"
dump
tail -1 "$work/dump.txt" | grep -q '^FUNCTION: DEFINE f5hi there|' || { echo "prompt: $(tail -1 "$work/dump.txt")"; fail=1; }
xdotool key Return
sleep 0.3
xdotool key F5
sleep 0.4

# The F2 function edits the host's line on the screen and sends only what changed.
printf 'prompt> abc' >"$work/host"
sleep 0.5
function_line F2
xdotool key Left Left
xdotool type "X"
xdotool key Return
sleep 0.5
dump
grep -q '^prompt> aXc' "$work/dump.txt" || { echo "edited row:"; cat "$work/dump.txt"; fail=1; }

sleep 0.5
kill $reader 2>/dev/null
wait $reader 2>/dev/null
sent=$(od -An -c "$work/sent" | tr -s ' ' | tr -d '\n')
want=" 3 6 h i t h e r e \r \b \b X c \r"
[ "$sent" = "$want" ] || { echo "sent: '$sent'"; echo "want: '$want'"; fail=1; }

[ $fail -eq 0 ] && echo ok
exit $fail
