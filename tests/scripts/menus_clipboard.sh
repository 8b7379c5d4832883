#!/bin/bash
# Menus, dialogs and the clipboard in the real GTK window under Xvfb (displays :161-:169):
# orvex32d on one end of a socat pty pair, the test reading the host end. The screen is
# copied and read back with xclip as text and as a picture; clipboard text loaded with
# xclip is pasted by key and from the Edit menu and arrives at the host line by line; a
# mnemonic opens a menu, F1 shows an item's help topic and Help > Contents the index of the
# topics, and a menu item opens its dialog.
set -u
build=$(cd "$1" && pwd)
prog=$build/terminal/orvex32d
for tool in Xvfb xdotool xprop xwininfo xclip socat; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
. "$(dirname "$0")/xvfb_common.bash"
start_xvfb 161 169

socat pty,raw,echo=0,link="$work/line" pty,raw,echo=0,link="$work/host" >"$work/socat.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/host" ] && break; sleep 0.1; done
cd "$work"
unset ORVEX_DISPLAY TOVRIK_DISPLAY
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export ORVEX_CONFIG_DIR=$work/config HOME=$work ORVEX_COM1=$work/line ORVEX_SCREEN_DUMP=$work/dump.txt
cat "$work/host" >"$work/received" &
pids+=($!)

fail=0
check() {  # check <what> <command...>
  local what=$1
  shift
  "$@" || { echo "FAILED: $what"; fail=1; }
}

# Waits for a window of that title; its id in $found.
wait_window() {
  found=""
  for _ in $(seq ${2:-200}); do
    found=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$found" ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits until a pop-up menu of orvex32d is shown; the count of shown ones in $mapped.
wait_popup() {
  for _ in $(seq 200); do
    mapped=0
    for id in $(xwininfo -root -children | awk '/"orvex32d": \("orvex32d" "Orvex32d"\)/{print $1}'); do
      xwininfo -id "$id" | grep -q IsViewable && mapped=$((mapped + 1))
    done
    # Mapped is not yet ready for keys: GTK takes the keyboard a moment later.
    [ $mapped -ge 1 ] && { sleep 0.3; return 0; }
    sleep 0.05
  done
  return 1
}

# Waits until no window has that title.
wait_gone() {
  for _ in $(seq 200); do
    [ -z "$(xdotool search --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.05
  done
  return 1
}

# The window's text rows (a screen dump on SIGUSR1) until they hold, or no longer hold, a
# grep pattern.
dump_screen() {
  rm -f "$work/dump.txt"
  kill -USR1 $prog_pid
  for _ in $(seq 30); do [ -s "$work/dump.txt" ] && break; sleep 0.1; done
}
wait_screen() {
  for _ in $(seq 75); do
    dump_screen
    grep -q -- "$1" "$work/dump.txt" 2>/dev/null && return 0
    sleep 0.2
  done
  cat "$work/dump.txt"
  return 1
}
wait_screen_without() {
  for _ in $(seq 75); do
    dump_screen
    [ -s "$work/dump.txt" ] && ! grep -q -- "$1" "$work/dump.txt" && return 0
    sleep 0.2
  done
  cat "$work/dump.txt"
  return 1
}

focus() {
  xdotool windowfocus --sync "$window"
  sleep 0.2
}

# What the host got since the mark, as od's characters.
mark() { marked=$(stat -c %s "$work/received"); }
got() { tail -c +$((marked + 1)) "$work/received" | od -An -c | tr -s ' \n' ' '; }
# Waits until the host got text (a grep pattern on od's output).
wait_host() {
  for _ in $(seq 100); do
    got | grep -q -- "$1" && return 0
    sleep 0.1
  done
  echo "host got: $(got)"
  return 1
}

"$prog" NONE /TS >"$work/out" 2>&1 &
prog_pid=$!
pids+=($prog_pid)
# The first-run dialog, answered by its default button.
check "first-run dialog" wait_window "Welcome to OrvexWin"
xdotool windowfocus --sync "$found"
sleep 0.3
xdotool key Return
check "terminal window" wait_window 'OrvexWin  -'
window=$found

# ---- copy ----
printf 'HELLO CLIP \xe9\r\n' >"$work/host"  # an ISO 8859-1 host
sleep 0.5
focus
xdotool key ctrl+Insert
sleep 0.5
text=$(timeout 5 xclip -o -selection clipboard -t UTF8_STRING)
check "copied text: $(printf %s "$text" | head -c 60)" grep -q "HELLO CLIP é" <<<"$text"
targets=$(timeout 5 xclip -o -selection clipboard -t TARGETS)
for t in UTF8_STRING 'text/plain;charset=utf-8' STRING image/png; do
  check "target $t offered" grep -qxF "$t" <<<"$targets"
done
latin1=$(timeout 5 xclip -o -selection clipboard -t STRING | head -c 12 | od -An -tx1 | tr -d ' \n')
check "STRING is Latin-1 ($latin1)" test "$latin1" = "48454c4c4f20434c495020e9"
magic=$(timeout 5 xclip -o -selection clipboard -t image/png | head -c 8 | od -An -tx1 | tr -d ' \n')
check "picture is a PNG ($magic)" test "$magic" = "89504e470d0a1a0a"

# ---- paste by key ----
mark
printf 'line one\nline two\n' | xclip -selection clipboard -i
focus
xdotool key shift+Insert
check "pasted lines" wait_host 'l i n e o n e \\r l i n e t w o \\r'
mark
printf 'caf\xc3\xa9\n' | xclip -selection clipboard -i
focus
xdotool key shift+Insert
check "pasted UTF-8 in the host's code page" wait_host 'c a f 351 \\r'

# ---- paste from the Edit menu (a click on the bar, then the keyboard) ----
# The menu learns whether the clipboard holds text as it opens (an X round trip): on a busy
# machine Paste can still be greyed when the keys come, so the menu is opened again (up
# to three times) before this counts as a failure.
printf 'from menu\n' | xclip -selection clipboard -i
pasted=""
for _ in 1 2 3; do
  mark
  focus
  xdotool mousemove --window "$window" 44 12 click 1
  check "Edit menu shown" wait_popup
  xdotool key Down Down Return  # Copy, Paste (the greyed item between is skipped)
  wait_host 'f r o m m e n u \\r' >/dev/null && { pasted=1; break; }
  xdotool key Escape Escape
  sleep 0.5
done
check "Edit > Paste" test -n "$pasted"

# ---- a mnemonic opens its menu; F1 on the highlighted item asks for its help ----
focus
xdotool key alt+v
check "View menu shown" wait_popup
xdotool key F1
check "help for Beep On shows its topic" wait_screen 'BEEP  *The bell'
[ -n "${ORVEX_HELP_SHOT:-}" ] && import -window root "$ORVEX_HELP_SHOT"
focus
xdotool key Return
check "the topic ends" wait_screen_without 'BEEP  *The bell'
# Help > Contents: the index of the help topics.
focus
xdotool key alt+h
check "Help menu shown" wait_popup
xdotool key Return
check "Contents shows the index" wait_screen 'OrvexWin help: pick a topic'
focus
sleep 0.5
xdotool key Escape  # leaves the index; the viewer's last prompt takes Return
sleep 0.5
xdotool key Return
check "the index ends" wait_screen_without 'OrvexWin help: pick a topic'

# ---- a menu item opens its dialog; Escape cancels it ----
focus
xdotool key alt+c
check "Communicate menu shown" wait_popup
xdotool key Down Down Down Down Down Return  # Setup...
check "Setup opens the communication settings" wait_window 'Communication Settings'
[ -n "$found" ] && { xdotool windowfocus --sync "$found"; sleep 0.2; xdotool key Escape; }
check "dialog closed" wait_gone 'Communication Settings'

# The line still works after the dialogs.
mark
focus
xdotool type --delay 30 "ok"
check "typing after the dialogs" wait_host 'o k'

kill -0 $prog_pid 2>/dev/null || { echo "orvex32d ended early"; cat "$work/out"; fail=1; }
[ $fail -eq 0 ] && echo ok
exit $fail
