#!/bin/bash
# The background picture in the real GTK window under Xvfb: a BMP that ImageMagick makes is
# loaded from the FUNCTION prompt (F6), host text goes over it, BMP-ADJUST halves its
# colours, BMP-CLOSE takes it away; compressed and bit-field BMPs show as well; pixels read
# from screenshots of the window (xwd).
set -u
source "$(dirname "$0")/lib/window_session.sh" "$1" 191 199 xwd /usr/bin/convert
exec 3<>"$work/host"

/usr/bin/convert -size 300x200 xc:'#d02030' BMP3:"$work/red.bmp"
# A run-length (RLE8) picture, and a 32-bit bit-field one (with alpha, in the 124-byte header).
/usr/bin/convert -size 300x200 xc:'#2040d0' -type Palette -compress RLE BMP3:"$work/rle.bmp"
/usr/bin/convert -size 300x200 xc:'#20d040' -alpha set BMP:"$work/fields.bmp"
start NONE
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool windowfocus --sync "$window"

fail=0
function_line() {
  xdotool key F6
  sleep 0.3
  xdotool type --delay 30 "$1"
  xdotool key Return
  sleep 0.8
}
# The colour of a pixel of the window (x, y from its top-left corner) as RRGGBB.
pixel() {
  xwd -silent -id "$window" | /usr/bin/convert xwd:- -crop "1x1+$1+$2" -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr a-f A-F
}
# Waits until the pixel has the colour (at most 10 s); says what it found when it never does.
expect_pixel() {
  local got=""
  for _ in $(seq 50); do
    got=$(pixel "$1" "$2")
    [ "$got" = "$3" ] && return 0
    sleep 0.2
  done
  echo "$4: pixel $1,$2 is $got, not $3"
  fail=1
}

background=$(pixel 900 600)
function_line "BMP $work/red.bmp"
expect_pixel 150 150 D02030 "picture loaded"
expect_pixel 900 600 "$background" "beyond the picture"

printf 'over the picture\r\n' >&3
sleep 0.5
expect_pixel 250 150 D02030 "text written elsewhere leaves the picture"

function_line "BMP-ADJUST 1000 500"
expect_pixel 150 150 681018 "contrast 500 halves the colours"

function_line "BMP-CLOSE"
expect_pixel 150 150 "$background" "picture removed"

function_line "BMP-ADJUST 1000 1000"
function_line "BMP $work/rle.bmp"
expect_pixel 150 150 2040D0 "run-length picture"
function_line "BMP $work/fields.bmp"
expect_pixel 150 150 20D040 "bit-field picture"

end_orvex || { echo "orvex32d did not end"; fail=1; }
[ $fail -eq 0 ] && echo "background picture in the window: ok"
exit $fail
