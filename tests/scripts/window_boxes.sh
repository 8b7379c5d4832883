#!/bin/bash
# Message boxes raised from keys in the running GTK window paint their text under Xvfb:
# "INVALID FUNCTION" after an unknown word at the FUNCTION prompt (F6), then the exit
# question. GL asked for by the environment (GDK_GL) must not reach the program's windows.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/window_session.sh" "$1" 290 291 xwd xwininfo python3
export GDK_GL=always
fail=0

# The id of the shown top-level window whose title matches $1, waited for; empty when none shows.
box_titled() {
  local id
  for _ in $(seq 100); do
    for id in $(xdotool search --name "$1" 2>/dev/null); do
      xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && { echo "$id"; return; }
    done
    sleep 0.1
  done
}
# The box whose title matches $1 is painted on the screen a second after it shows.
check_box() {
  local box
  box=$(box_titled "$1")
  [ -n "$box" ] || { echo "no box titled '$1'"; fail=1; return 1; }
  sleep 1
  local place
  place=$(xwininfo -id "$box" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  xwd -root -silent >"$work/screen.xwd" && python3 "$here/lib/xwd_painted.py" "$work/screen.xwd" $place ||
    { echo "box '$1' not painted on the screen"; fail=1; }
  xdotool windowfocus --sync "$box"
}

start NONE
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool windowfocus --sync "$window"
xdotool key F6
sleep 0.5
xdotool type --delay 40 "NOSUCHWORD"
xdotool key Return
check_box "^OrvexWin  $" && xdotool key Return

# The exit question (the first-run settings changed); Cancel keeps the program running.
xdotool windowfocus --sync "$window"
xdotool key alt+x
check_box "Save Parameters" && xdotool key Escape
sleep 0.5
kill -0 "$prog_pid" 2>/dev/null || { echo "the program ended on Cancel"; fail=1; }
end_orvex || { echo "no end on SIGTERM"; fail=1; }
[ $fail -eq 0 ] && echo ok
exit $fail
