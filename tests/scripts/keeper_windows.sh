#!/bin/bash
# TovrikPro's real GTK windows under Xvfb with the simulated dial-up line:
#  - every page of the main window shows, and F1 opens its help titled with the page;
#  - a second copy hands its command line to the running one ("/Start", then
#    "/stop /DIAL /Close": the file log shows the dial, then the stop, then the end), and
#    "/Close" with no running copy opens no window and dials nothing, and saves the
#    settings it loaded, as every run does at its end;
#  - the tray icon in an XEmbed tray (trayer): double click hides and shows, right click
#    opens the menu, the icon comes back when the tray restarts, and without a tray the
#    window is never hidden;
#  - SIGTERM and the loss of the display end the program through the end-of-session path.
set -u
build=$(cd "$1" && pwd)
prog=$build/keeper/tovrikpro
tests=$build/tests/test_keeper
for tool in Xvfb xdotool xwininfo xwd trayer python3; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
. "$(dirname "$0")/xvfb_common.bash"
start_xvfb 171 179

unset ORVEX_DISPLAY TOVRIK_DISPLAY
export NO_AT_BRIDGE=1 HOME=$work TOVRIK_RAS=simulated TOVRIK_SIM_ENTRIES=Demo
export TOVRIK_CONFIG_DIR=$work/cfg XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$work/cfg" "$work/run"
KEEPER_SCRIPT_DIR=$work/cfg "$tests" --gtest_also_run_disabled_tests \
  --gtest_filter=ScriptSettings.DISABLED_Write >"$work/settings.log" 2>&1 || { cat "$work/settings.log"; exit 1; }
settings=$work/cfg/TovrikPro.dat
log=$work/cfg/TovrikPro.log
title="TovrikPro - Demo"
fail=0
problem() { echo "$*"; fail=1; }

# The id of the top-level window with exactly this title (mapped or not); empty if none.
window_of() { xwininfo -root -children 2>/dev/null | awk -v t="\"$1\":" '$2 == t || index($0, " " t " ") {print $1; exit}'; }
wait_window() {
  for _ in $(seq 100); do
    w=$(window_of "$1")
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
mapped() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
wait_mapped() { for _ in $(seq 30); do mapped "$1" && return 0; sleep 0.1; done; return 1; }
wait_unmapped() { for _ in $(seq 30); do mapped "$1" || return 0; sleep 0.1; done; return 1; }
wait_gone() { for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }
start() {
  "$prog" "$@" >>"$work/out" 2>&1 &
  keeper=$!
  pids+=($keeper)
}
# The log file's event texts in order (date and time prefixes off).
events() { tr -d '\r' <"$log" | sed -n 's/^[0-9/]* - [A-Za-z]*:[0-9:]*: //p'; }

# ---- a /Close without a running copy ----
touch -d '2000-01-01' "$settings"
"$prog" /Dial /Close >>"$work/out" 2>&1 || problem "/Close alone: exit status $?"
[ -z "$(window_of "$title")" ] || problem "/Close alone opened a window"
[ "$(find "$settings" -newermt '2001-01-01')" ] || problem "/Close alone did not save the settings it loaded"

# ---- the pages and their help ----
start
main=$(wait_window "$title") || { echo "no main window"; cat "$work/out"; exit 1; }
wait_mapped "$main" || problem "main window not shown"
xdotool mousemove 40 24 click 1  # the first tab: the tab strip has the keyboard focus
sleep 0.3
for page in Session Connection "Time Log" Notification Timing Batch "Log File" Testing; do
  # The page is dumped before its help window covers it: X keeps no pixels of a covered window.
  xwd -id "$main" -silent >"$work/page.xwd" 2>/dev/null
  xdotool key F1
  help=$(wait_window "TovrikPro Help > $page") || { problem "no help for the $page page"; continue; }
  python3 - "$work/page.xwd" <<'PY' || problem "the $page page shows nothing"
import struct, sys
data = open(sys.argv[1], "rb").read()
f = struct.unpack(">25I", data[:100])
start, width, height, bpl, step = f[0] + 12 * f[19], f[4], f[5], f[12], f[11] // 8
# The page area (below the tabs, left of the buttons) has text and controls.
colours = {data[start + y * bpl + x * step:start + y * bpl + x * step + step]
           for y in range(40, min(height, 210)) for x in range(15, min(width, 390))}
sys.exit(0 if len(colours) >= 8 else 1)
PY
  xdotool key alt+c
  for _ in $(seq 30); do [ -z "$(window_of "TovrikPro Help > $page")" ] && break; sleep 0.1; done
  [ -z "$(window_of "TovrikPro Help > $page")" ] || problem "the $page help did not close"
  xdotool key ctrl+Next
  sleep 0.3
done

# ---- a second copy's commands ----
"$prog" /Start >>"$work/out" 2>&1 || problem "/Start copy: exit status $?"
sleep 1
"$prog" /stop /DIAL /Close >>"$work/out" 2>&1 || problem "/stop /DIAL /Close copy: exit status $?"
wait_gone $keeper || problem "the running copy did not close"
wait $keeper 2>/dev/null
order=$(events | grep -n -E '^(Started\.\.\.|Connecting to Demo|You are already connected to Demo|Stopped\.\.\.|Application closing)' |
        tail -4 | cut -d: -f2- | sed 's/Connecting to Demo.*/Dial/; s/You are already.*/Dial/' | tr '\n' '|')
case "$order" in
  *"Dial|Stopped...|Application closing|") ;;
  *) problem "file log order: $order"; events | tail -20 ;;
esac
[ "$(events | grep -c '^Application opened')" = 1 ] || problem "opened lines: $(events | grep -c '^Application opened')"

# ---- SIGTERM ----
start
main=$(wait_window "$title") || problem "no main window after restart"
sleep 0.5
touch -d '2000-01-01' "$settings"
kill -TERM $keeper
wait_gone $keeper || problem "SIGTERM did not end the program"
wait $keeper
rc=$?
[ $rc -eq 0 ] || problem "SIGTERM exit status $rc"
[ "$(events | tail -1)" = "Application closing" ] || problem "SIGTERM: last event $(events | tail -1)"
[ "$(find "$settings" -newermt '2001-01-01')" ] || problem "SIGTERM: settings not saved"

# ---- the tray ----
tray() {
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >>"$work/trayer.log" 2>&1 &
  trayer_pid=$!
  pids+=($trayer_pid)
}
# The absolute centre of the keeper's icon in the tray; empty while it is not there.
icon_at() {
  local panel
  panel=$(xwininfo -root -children | awk '/"panel": \("panel" "trayer"\)/{print $1; exit}')
  [ -n "$panel" ] || return 0
  xwininfo -id "$panel" -tree | awk '/"tovrikpro"/ {split($NF, p, "+"); split($(NF-1), s, "x"); sub(/\+.*/, "", s[2]);
    print p[2] + int(s[1] / 2), p[3] + int(s[2] / 2); exit}'
}
wait_icon() { for _ in $(seq 50); do at=$(icon_at); [ -n "$at" ] && return 0; sleep 0.1; done; return 1; }

start
main=$(wait_window "$title") || problem "no main window for the tray"
# No tray: the Hide button leaves the window on the screen (minimized).
wait_mapped "$main"
sleep 0.5
xdotool mousemove 487 22 click 1  # Hide
sleep 0.5
mapped "$main" || problem "hidden without a tray"
tray
if wait_icon; then
  read -r x y <<<"$at"
  # The visible flag went off with Hide: the first double click shows, the next hides.
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
  sleep 0.8
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
  wait_unmapped "$main" || problem "double click did not hide the window"
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
  wait_mapped "$main" || problem "double click did not show the window"
  windows=$(xwininfo -root -children | grep -c '"tovrikpro"')
  xdotool mousemove "$x" "$y" click 3
  sleep 0.6
  [ "$(xwininfo -root -children | grep -c '"tovrikpro"')" -gt "$windows" ] || problem "right click opened no menu"
  xdotool key Escape
  # The tray goes while the window is hidden: the window comes back.
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
  wait_unmapped "$main" || problem "double click did not hide the window again"
  kill $trayer_pid
  wait $trayer_pid 2>/dev/null
  wait_mapped "$main" || problem "the window stayed hidden when the tray went away"
  # A new tray gets the icon back.
  tray
  wait_icon || problem "the icon did not come back to the restarted tray"
else
  problem "the icon never reached the tray"
fi
"$prog" /Close >>"$work/out" 2>&1
wait_gone $keeper || problem "/Close did not end the program"


# ---- the display goes away (the desktop session ended) ----
# It starts hidden in the tray (hidden when it closed): its log says when it runs.
opened=$(events | grep -c '^Application opened')
start
for _ in $(seq 100); do [ "$(events | grep -c '^Application opened')" -gt "$opened" ] && break; sleep 0.1; done
sleep 0.5
closings=$(events | grep -c '^Application closing')
touch -d '2000-01-01' "$settings"
kill $xvfb
wait_gone $keeper || problem "the program outlived its display"
wait $keeper
rc=$?
[ $rc -eq 0 ] || problem "display lost: exit status $rc"
[ "$(events | grep -c '^Application closing')" -eq $((closings + 1)) ] || problem "display lost: no closing line"
[ "$(find "$settings" -newermt '2001-01-01')" ] || problem "display lost: settings not saved"

if [ $fail -ne 0 ]; then
  echo "--- program output"; cat "$work/out"
fi
[ $fail -eq 0 ] && echo ok
exit $fail
