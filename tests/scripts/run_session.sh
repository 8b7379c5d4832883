#!/bin/bash
# The README's run command in a window under Xvfb: the local shell it opens matches the
# terminal (TERM, the pty's size, Backspace's erase character, UTF-8 both ways under a
# UTF-8 locale, a keyboard layout's own code page, the editing keys in readline, the home
# folder) and does not inherit an ignored SIGPIPE; without a display it says so and fails instead of running invisibly.
set -u
build=$(cd "$1" && pwd)
src=$2
for tool in Xvfb xdotool xprop socat setxkbmap; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
. "$(dirname "$0")/xvfb_session.bash"
export ORVEX_BUILD_DIR=$build ORVEX_RUN_PREBUILT=1 ORVEX_CONFIG_DIR=$work/config HOME=$work ORVEX_SCREEN_DUMP=$work/dump.txt
unset ORVEX_DISPLAY TOVRIK_DISPLAY LC_ALL
export LANG=C.UTF-8
fail=0

if DISPLAY= WAYLAND_DISPLAY= "$src/scripts/run" >"$work/nodisplay" 2>&1; then
  echo "ran without a display"; fail=1
fi
grep -q "no X display" "$work/nodisplay" || { echo "no message without a display:"; cat "$work/nodisplay"; fail=1; }

start_xvfb 230 239
export NO_AT_BRIDGE=1

"$src/scripts/run" >"$work/out" 2>&1 &
run_pid=$!
pids+=($run_pid)
find_orvex_window
prog=$(pgrep -P "$run_pid" -f terminal/orvex32d | head -1)  # this run's, not another test's
pids+=($prog)
sleep 1.5  # the login shell's prompt
xdotool windowfocus --sync "$window"
xdotool type --delay 30 'echo T=$TERM; stty size; stty -a | grep -o "erase = [^;]*"; yes | head -1 2>&1 | wc -l; echo "cwd=$PWD"'
xdotool key Return
xdotool type --delay 30 "printf 'h\\303\\251llo\\n'; echo caf"
xdotool key eacute
xdotool type s
xdotool key Return
# A Russian keyboard layout types in its own code page, which the terminal follows.
xdotool type --delay 30 "echo "
setxkbmap -layout ru
sleep 0.3
xdotool key Cyrillic_ya Cyrillic_a
setxkbmap -layout us
sleep 0.3
xdotool key Return
# The editing keys in bash's readline, as in xterm with TERM=vt220 (the first run loads
# VT220.KYS): Home, then Delete twice erases "XX" ahead of the cursor, End goes to the end.
xdotool type --delay 30 'XXecho keys'
xdotool key --delay 60 Home Delete Delete End
xdotool type --delay 30 'OK'
xdotool key Return
sleep 2
kill -USR1 "$prog"
sleep 0.5
dump=$(cat "$work/dump.txt" 2>/dev/null)
echo "$dump" | grep -q "^T=vt220" || { echo "TERM:"; echo "$dump"; fail=1; }
echo "$dump" | grep -q "^24 80" || { echo "stty size:"; echo "$dump"; fail=1; }
echo "$dump" | grep -q "erase = ^H" || { echo "erase:"; echo "$dump"; fail=1; }
echo "$dump" | grep -q "^héllo" || { echo "UTF-8 from the host:"; echo "$dump"; fail=1; }
echo "$dump" | grep -q "^cafés" || { echo "UTF-8 typed:"; echo "$dump"; fail=1; }
echo "$dump" | grep -q "^яа" || { echo "typed with the Russian layout:"; echo "$dump"; fail=1; }
echo "$dump" | grep -q "^cwd=$work\$" || { echo "the shell does not start in the home folder:"; echo "$dump"; fail=1; }
echo "$dump" | grep -q "^keysOK" || { echo "Delete and End in readline:"; echo "$dump"; fail=1; }
echo "$dump" | grep -q "CHARSET" && { echo "the set-up shows:"; echo "$dump"; fail=1; }
echo "$dump" | grep -qi "broken pipe" && { echo "SIGPIPE ignored:"; echo "$dump"; fail=1; }
# The first window holds the whole screen: its bottom is the status row (black across),
# not text rows cut off by a menu bar the first size left no room for.
height=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { split($2, a, "x"); print a[2] }')
pixel=$(xwd -id "$window" -silent | convert xwd:- -format "%[pixel:p{300,$((height - 15))}]" info: 2>&1)
case "$pixel" in
  "srgb(0,0,0)" | black) ;;
  *) echo "the status row is not at the window's bottom ($pixel, window height $height)"; fail=1 ;;
esac
# Idle at the prompt, the focused window uses next to no CPU: only the blink timers wake it
# (before, a repaint loop took about 5 %: 25 clock ticks in these 5 seconds).
xdotool windowfocus --sync "$window"
sleep 1
cpu() { awk '{ print $14 + $15 }' "/proc/$prog/stat"; }
before=$(cpu)
sleep 5
idle=$(( $(cpu) - before ))
[ "$idle" -le 10 ] || { echo "idle CPU: $idle clock ticks in 5 s"; fail=1; }
[ $fail -eq 0 ] && echo ok
exit $fail
