#!/bin/bash
# Selecting with the mouse in the real GTK window under Xvfb: a drag with the left button
# (press, moves, release) inverts the cells from the anchor to where it ends, the inverted
# cells stay while the program idles, and Copy (Ctrl+Insert) puts the selected text on
# the X clipboard (read with xclip).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/window_session.sh" "$1" 296 297 xwd xwininfo xclip python3
fail=0

start NONE
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool windowfocus --sync "$window"
printf 'ALPHA BRAVO CHARLIE\r\nDELTA ECHO FOXTROT\r\n' >"$work/host"
sleep 1

# Where the words are on the screen, found in a screenshot (dark text on the light default
# background): a word's first and last pixel columns and its row's first and last pixel rows.
#   words.py SCREEN.xwd LEFT TOP WIDTH HEIGHT  -> one line a word: row word left right top bottom
cat >"$work/words.py" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
left, top, width, height = (int(v) for v in sys.argv[2:6])
f = struct.unpack(">25I", data[:100])
start, step, bpl = f[0] + 12 * f[19], f[11] // 8, f[12]
def dark(x, y):
    o = start + y * bpl + x * step
    return sum(data[o:o + 3]) < 300
rows, band = [], None
for y in range(top, top + height):
    inked = any(dark(x, y) for x in range(left, left + width))
    if inked and band is None:
        band = y
    if not inked and band is not None:
        rows.append((band, y - 1))
        band = None
for number, (y0, y1) in enumerate(rows[:2], 1):
    columns = [x for x in range(left, left + width) if any(dark(x, y) for y in range(y0, y1 + 1))]
    words, first = [], columns[0]
    for a, b in zip(columns, columns[1:] + [10**9]):
        if b - a > 6:  # a space between words
            words.append((first, a))
            first = b
    for i, (x0, x1) in enumerate(words, 1):
        print(number, i, x0, x1, y0, y1)
PY
place=$(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$2} END{print x, y + 30, w - 40, 120}')
xwd -root -silent >"$work/before.xwd"
python3 "$work/words.py" "$work/before.xwd" $place >"$work/words" || { echo "no words found"; exit 1; }
word() { awk -v r="$1" -v w="$2" '$1 == r && $2 == w {print $3, $4, $5, $6}' "$work/words"; }
read -r b0 b1 bt bb <<<"$(word 1 2)"  # BRAVO
read -r e0 e1 et eb <<<"$(word 2 2)"  # ECHO
[ -n "${bb:-}" ] && [ -n "${eb:-}" ] || { echo "words: $(cat "$work/words")"; exit 1; }
by=$(((bt + bb) / 2)) ey=$(((et + eb) / 2))

# Drag from BRAVO's first letter to ECHO's last, through a point in between.
xdotool mousemove $((b0 + 2)) "$by" mousedown 1 mousemove $((b1 + 20)) "$by" sleep 0.2 \
  mousemove $((e1 - 2)) "$ey" sleep 0.2 mouseup 1
sleep 1.5  # the program idles with the selection shown

# The selected cells are inverted on the screen: BRAVO's box, mostly light before (dark
# letters), is mostly dark now.
xwd -root -silent >"$work/after.xwd"
cat >"$work/shade.py" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
x0, x1, y0, y1 = (int(v) for v in sys.argv[2:6])
f = struct.unpack(">25I", data[:100])
start, step, bpl = f[0] + 12 * f[19], f[11] // 8, f[12]
pixels = [data[start + y * bpl + x * step:start + y * bpl + x * step + 3] for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)]
print(sum(sum(p) < 300 for p in pixels) * 100 // len(pixels))
PY
before=$(python3 "$work/shade.py" "$work/before.xwd" "$b0" "$b1" "$bt" "$bb")
after=$(python3 "$work/shade.py" "$work/after.xwd" "$b0" "$b1" "$bt" "$bb")
[ "$before" -lt 50 ] && [ "$after" -gt 50 ] || { echo "BRAVO dark before $before%, after $after%: selection not shown"; fail=1; }

xdotool key ctrl+Insert
sleep 0.5
copied=$(timeout 5 xclip -o -selection clipboard | tr -d '\r')
[ "$copied" = "$(printf 'BRAVO CHARLIE\nDELTA ECHO')" ] || { echo "copied: $(printf %s "$copied" | od -c)"; fail=1; }
end_orvex || { echo "no end on SIGTERM"; fail=1; }
[ $fail -eq 0 ] && echo ok
exit $fail
