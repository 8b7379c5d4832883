#!/bin/bash
# The directory browser in the real GTK window under Xvfb: the host asks for a file with
# DIR/S, the user picks one with the arrow keys (xdotool), the host gets its full name; then
# the user runs DIR from the FUNCTION prompt. After each, the host's output goes on in the
# text rows where it was (screen dumps).
set -u
source "$(dirname "$0")/lib/window_session.sh" "$1" 151 159
exec 3<>"$work/host"

mkdir -p "$work/files"
for f in f1 f2 f3 f4 f5; do echo "$f" >"$work/files/$f.txt"; done
cd "$work/files"
start NONE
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
# Dumps the screen until the text shows (at most 15 s, for a slow build); false if it never does.
wait_for() {
  for _ in $(seq 75); do
    dump
    [ -n "$(row_of "$1")" ] && return 0
    sleep 0.2
  done
  return 1
}
listing="Directory of $work/files/*.*"

# The host writes a line, then asks for a file.
printf 'HOST LINE\r\n\034DIR/S\035' >&3
wait_for "$listing" || { echo "no listing:"; cat "$work/dump.txt"; fail=1; }
[ -n "$(row_of "f1.txt")" ] || { echo "no cell for f1.txt"; fail=1; }
# Down from "..": the first cell of the second row, f3.txt.
want="$work/files/f3.txt"$'\r'
: >"$work/reply"
timeout 15 cat <&3 >"$work/reply" &
reader=$!
xdotool key --delay 80 Down Return
for _ in $(seq 150); do [ "$(cat "$work/reply")" = "$want" ] && break; sleep 0.1; done
kill $reader 2>/dev/null
wait $reader 2>/dev/null
[ "$(cat "$work/reply")" = "$want" ] || { echo "reply: $(od -c "$work/reply" | head -3)"; fail=1; }

# The host's output goes on below its own line, not on the status row.
printf 'AFTER DIR\r\n' >&3
wait_for "AFTER DIR"
host_row=$(row_of "HOST LINE")
after_row=$(row_of "AFTER DIR")
[ -n "$host_row" ] && [ "$after_row" = "$((host_row + 1))" ] || { echo "after DIR/S:"; cat "$work/dump.txt"; fail=1; }

# DIR at the FUNCTION prompt: browse, pick with Right and Enter, and the host's text goes on.
xdotool key F6
wait_for "FUNCTION:" || { echo "no FUNCTION prompt:"; cat "$work/dump.txt"; fail=1; }
xdotool type --delay 60 "DIR"
xdotool key Return
wait_for "$listing" || { echo "no listing from the prompt:"; cat "$work/dump.txt"; fail=1; }
xdotool key --delay 80 Right Return
wait_for "HOST LINE"  # the session's screen is back
printf 'AFTER PROMPT\r\n' >&3
wait_for "AFTER PROMPT"
[ "$(row_of "AFTER PROMPT")" = "$((after_row + 1))" ] || { echo "after the prompt:"; cat "$work/dump.txt"; fail=1; }

kill -TERM $prog_pid
for _ in $(seq 50); do kill -0 $prog_pid 2>/dev/null || break; sleep 0.1; done
[ $fail -eq 0 ] && echo ok
exit $fail
