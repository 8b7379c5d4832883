#!/bin/bash
# The CONNECT dialog in the real GTK window under Xvfb: while a telnet connection waits
# (a host whose listen queue is full never answers the SYN), the box shows the progress
# and its Cancel button; Cancel, and Esc, close it without connecting and the program
# says "Connection cancelled by user".
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/window_session.sh" "$1" 292 293 xwininfo ss python3
fail=0

python3 -c '
import socket, time
host = socket.socket()
host.bind(("127.0.0.1", 0))
host.listen(0)
queued = socket.create_connection(host.getsockname())  # fills the queue: later SYNs wait
print(host.getsockname()[1], flush=True)
time.sleep(300)
' >"$work/port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

# The shown window titled exactly "OrvexWin  " (the dialog, then the message box).
shown_box() {
  local id
  for _ in $(seq 100); do
    for id in $(xdotool search --name '^OrvexWin  $' 2>/dev/null); do
      [ "$id" != "${1:-}" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && { echo "$id"; return; }
    done
    sleep 0.1
  done
}
# The program's connections to the host: SYN-SENT while it waits, none once cancelled.
tries() { ss -tnH state syn-sent "( dport = :$port )" | wc -l; }

for how in Escape click; do
  "$prog" NONE 127.0.0.1 "$port" /TT >"$work/out" 2>&1 &
  prog_pid=$!
  pids+=($prog_pid)
  answer "Welcome to OrvexWin" || { echo "no first-run dialog"; fail=1; }
  box=$(shown_box)
  [ -n "$box" ] || { echo "$how: no CONNECT dialog"; cat "$work/out"; fail=1; continue; }
  [ "$(tries)" -ge 1 ] || { echo "$how: not connecting"; fail=1; }
  xdotool windowfocus --sync "$box"
  sleep 0.3
  if [ $how = Escape ]; then
    xdotool key Escape
  else
    eval "$(xdotool getwindowgeometry --shell "$box")"
    xdotool mousemove --window "$box" $((WIDTH / 2)) $((HEIGHT - 23)) click 1  # the Cancel button
  fi
  note=$(shown_box "$box")
  [ -n "$note" ] || { echo "$how: no message after the cancel"; fail=1; }
  xwininfo -id "$box" 2>/dev/null | grep -q IsViewable && { echo "$how: the dialog stays"; fail=1; }
  [ "$(tries)" -eq 0 ] || { echo "$how: still connecting"; fail=1; }
  [ -n "$note" ] && { xdotool windowfocus --sync "$note"; sleep 0.3; xdotool key Return; }
  end_orvex || { echo "$how: no end on SIGTERM"; fail=1; }
done
[ $fail -eq 0 ] && echo ok
exit $fail
