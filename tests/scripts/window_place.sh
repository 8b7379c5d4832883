#!/bin/bash
# The window's place in the real GTK window under Xvfb: with TrackWindow on, a window
# moved by the user (no resize) is remembered in the settings, and the next start from the
# saved settings opens it there.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/window_session.sh" "$1" 298 299 xwininfo
export GSETTINGS_BACKEND=memory  # the file chooser keeps its settings in memory, no dconf
fail=0
place() { xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x "," y}'; }
# Alt+X and Yes to saving the settings under the name $1 (typed over the offered one);
# false when the exit does not ask.
save_and_quit() {
  xdotool windowfocus --sync "$window"
  xdotool key alt+x
  answer "Save Parameters" 50 || return 1
  sleep 1
  answer "Save Defaults" 100 "$1" || { echo "no name dialog for the settings"; fail=1; }
  for _ in $(seq 50); do kill -0 "$prog_pid" 2>/dev/null || return 0; sleep 0.1; done
  echo "still running after saving as $1"
  fail=1
}

start NONE
xdotool windowfocus --sync "$window"
xdotool key F6
sleep 0.5
xdotool type --delay 40 "TRACK-WINDOW ON"
xdotool key Return
sleep 0.5
save_and_quit FIRST || { echo "the first-run settings were not offered for saving"; exit 1; }

start "$work/config/FIRST.DEF"
xdotool windowmove --sync "$window" 200 150
sleep 0.5
[ "$(place)" = "200,150" ] || { echo "moved to $(place)"; fail=1; }
save_and_quit MOVED || { echo "the move changed no setting"; fail=1; }

start "$work/config/MOVED.DEF"
sleep 0.5
[ "$(place)" = "200,150" ] || { echo "started at $(place), not where it was moved"; fail=1; }
end_orvex || { echo "no end on SIGTERM"; fail=1; }
[ $fail -eq 0 ] && echo ok
exit $fail
