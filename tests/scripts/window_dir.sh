#!/bin/bash
# The directory browser in the real GTK window under Xvfb: the host asks for a file with
# DIR/S, the user picks one with the arrow keys (xdotool), the host gets its full name; then
# the user runs DIR from the FUNCTION prompt. After each, the host's output goes on in the
# text rows where it was (screen dumps).
set -u
build=$(cd "$1" && pwd)
prog=$build/terminal/orvex32d
for tool in Xvfb xdotool xprop socat; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free display among :151 to :159.
display=""
for n in $(seq 151 159); do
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
exec 3<>"$work/host"

mkdir -p "$work/files"
for f in f1 f2 f3 f4 f5; do echo "$f" >"$work/files/$f.txt"; done
cd "$work/files"
unset ORVEX_DISPLAY TOVRIK_DISPLAY
export NO_AT_BRIDGE=1 ORVEX_CONFIG_DIR=$work/config HOME=$work ORVEX_COM1=$work/line ORVEX_SCREEN_DUMP=$work/dump.txt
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
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool windowfocus --sync "$window"

fail=0
dump() {
  rm -f "$work/dump.txt"
  kill -USR1 $prog_pid
  for _ in $(seq 30); do [ -s "$work/dump.txt" ] && break; sleep 0.1; done
}
# The row (1-based) of the dump that holds the text; empty when none does.
row_of() { grep -n -F -- "$1" "$work/dump.txt" | head -1 | cut -d: -f1; }

# The host writes a line, then asks for a file.
printf 'HOST LINE\r\n\034DIR/S\035' >&3
sleep 1
dump
[ -n "$(row_of "Directory of $work/files/*.*")" ] || { echo "no listing:"; cat "$work/dump.txt"; fail=1; }
[ -n "$(row_of "f1.txt")" ] || { echo "no cell for f1.txt"; fail=1; }
# Down from "..": the first cell of the second row, f3.txt.
timeout 3 cat <&3 >"$work/reply" &
reader=$!
xdotool key --delay 80 Down Return
wait $reader
[ "$(cat "$work/reply")" = "$work/files/f3.txt"$'\r' ] || { echo "reply: $(od -c "$work/reply" | head -3)"; fail=1; }

# The host's output goes on below its own line, not on the status row.
printf 'AFTER DIR\r\n' >&3
sleep 0.5
dump
host_row=$(row_of "HOST LINE")
after_row=$(row_of "AFTER DIR")
[ -n "$host_row" ] && [ "$after_row" = "$((host_row + 1))" ] || { echo "after DIR/S:"; cat "$work/dump.txt"; fail=1; }

# DIR at the FUNCTION prompt: browse, pick with Right and Enter, and the host's text goes on.
xdotool key F6
sleep 0.3
xdotool type --delay 60 "DIR"
xdotool key Return
sleep 1
dump
[ -n "$(row_of "Directory of $work/files/*.*")" ] || { echo "no listing from the prompt:"; cat "$work/dump.txt"; fail=1; }
xdotool key --delay 80 Right Return
sleep 0.5
printf 'AFTER PROMPT\r\n' >&3
sleep 0.5
dump
[ "$(row_of "AFTER PROMPT")" = "$((after_row + 1))" ] || { echo "after the prompt:"; cat "$work/dump.txt"; fail=1; }

kill -TERM $prog_pid
for _ in $(seq 50); do kill -0 $prog_pid 2>/dev/null || break; sleep 0.1; done
[ $fail -eq 0 ] && echo ok
exit $fail
