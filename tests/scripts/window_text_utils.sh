#!/bin/bash
# The line editor and the text utilities in the real GTK window under Xvfb: the FUNCTION
# prompt opens the HELP screen (seen in the screen dump), CALC's F1 sends its result, a key
# defined at the prompt with DEFINE and F5 plays its text, and the F2 function edits the
# host's line locally and sends only the change. What the PC sends is read at the far end
# of a socat pty pair.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
prog=$build/terminal/orvex32d
for tool in Xvfb xdotool xprop socat od; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
. "$(dirname "$0")/xvfb_session.bash"
prog_pid=""
# The program would ask about saving the changed settings: it is not asked.
before_cleanup() { [ -n "$prog_pid" ] && kill -9 "$prog_pid" 2>/dev/null; }
xvfb_session 141 149
export ORVEX_DATA_DIR=$src/terminal/resources/data/
start_orvex NONE /TS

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
