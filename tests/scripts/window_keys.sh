#!/bin/bash
# The real GTK window under Xvfb: orvex32d on one end of a socat pty pair; keys typed with
# xdotool reach the other end; text from the line shows in the window (screen dump and a
# screenshot taken with xwd); the title is read with xprop; Quit asks about saving only when
# the settings changed.
set -u
build=$(cd "$1" && pwd)
prog=$build/terminal/orvex32d
for tool in Xvfb xdotool xprop xwininfo xwd socat python3; do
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

# A free display number.
display=""
for n in $(seq 71 140); do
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
export NO_AT_BRIDGE=1  # no accessibility bus under Xvfb
export ORVEX_CONFIG_DIR=$work/config HOME=$work ORVEX_COM1=$work/line ORVEX_SCREEN_DUMP=$work/dump.txt
# Starts orvex32d with a settings file argument and finds its window.
start() {
  "$prog" "$1" /TS >"$work/out" 2>&1 &
  prog_pid=$!
  pids+=($prog_pid)
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name OrvexWin 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window"; cat "$work/out"; exit 1; }
}

# Quit (Alt+X) closes the window, which ends the program with 255 after the shut-down. Sets
# asked when the exit asked about saving the settings (answered Yes).
quit() {
  xdotool windowfocus --sync "$window"
  xdotool key alt+x
  asked=""
  for _ in $(seq 30); do
    asked=$(xdotool search --name 'Save Parameters' 2>/dev/null | head -1)
    [ -n "$asked" ] && break
    kill -0 $prog_pid 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$asked" ]; then
    xdotool windowfocus --sync "$asked"
    xdotool key Return
  fi
  for _ in $(seq 50); do kill -0 $prog_pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $prog_pid 2>/dev/null; then
    echo "program still running after close"; cat "$work/out"
    fail=1
  else
    wait $prog_pid
    rc=$?
    [ $rc -eq 255 ] || { echo "exit status $rc"; cat "$work/out"; fail=1; }
  fi
}

fail=0
start NONE
title=$(xprop -id "$window" _NET_WM_NAME)
case "$title" in
  *'"OrvexWin  -'*) ;;
  *) echo "title: $title"; fail=1 ;;
esac

# What the keys send, read from the host end.
timeout 4 cat "$work/host" >"$work/typed" &
reader=$!
sleep 0.3
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool windowfocus --sync "$window"
xdotool type --delay 40 "ls"
xdotool key --delay 40 Return shift+F1 KP_Add Up ctrl+c
wait $reader
# Shift+F1 is key 340: VT220 has no sequence for it and no key is defined, so it sends nothing.
typed=$(od -An -c "$work/typed" | tr -s ' ')
[ "$typed" = " l s \r + 033 [ A 003" ] || { echo "typed bytes: $typed"; fail=1; }

# Text from the host shows in the window.
printf 'HELLO FROM HOST\r\n' >"$work/host"
sleep 1
kill -USR1 $prog_pid
sleep 0.5
grep -q '^HELLO FROM HOST' "$work/dump.txt" || { echo "screen dump:"; cat "$work/dump.txt"; fail=1; }

# A screenshot with xwd: an image of the window's size showing more than one colour where
# the text is (a picture, not a blank window). The XWD header is read here, no converter needed.
size=$(xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
if xwd -id "$window" -silent >"$work/shot.xwd" 2>"$work/xwd.log"; then
  python3 - "$work/shot.xwd" "$size" <<'PY' || fail=1
import struct, sys
data = open(sys.argv[1], "rb").read()
want = tuple(int(v) for v in sys.argv[2].split("x"))
fields = struct.unpack(">25I", data[:100])
header_size, version, depth, width, height = fields[0], fields[1], fields[3], fields[4], fields[5]
bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
start = header_size + 12 * ncolors
pixels = data[start:start + bytes_per_line * height]
if version != 7 or (width, height) != want or len(pixels) < bytes_per_line * height or not pixels:
    sys.exit("screenshot: version %d, %dx%d, %d bytes; window %dx%d" % (version, width, height, len(pixels), *want))
step = bits_per_pixel // 8
colours = {pixels[y * bytes_per_line + x * step:y * bytes_per_line + x * step + step]
           for y in range(height) for x in range(width)} if step else set()
if len(colours) < 2:
    sys.exit("screenshot shows %d colours" % len(colours))
PY
else
  echo "xwd failed: $(cat "$work/xwd.log")"
  fail=1
fi

# The first-run defaults changed the settings of a start without a file, so the exit asks.
quit
[ -n "$asked" ] || { echo "no question about saving the first-run settings"; fail=1; }
saved=$work/config/ORVEXWIN.DEF
[ -s "$saved" ] || { echo "settings not saved"; fail=1; }
# Started from the saved file, with nothing changed, the window leaves the settings alone.
if [ -s "$saved" ]; then
  start "$saved"
  sleep 0.5
  quit
  [ -z "$asked" ] || { echo "asked to save unchanged settings"; fail=1; }
fi
[ $fail -eq 0 ] && echo ok
exit $fail
