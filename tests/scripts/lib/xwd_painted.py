"""Whether a part of an X screen dump (xwd -root) shows a painted box: mostly a light
background with dark pixels of text on it. A window that never reached the screen is one
flat colour (black under Xvfb). The screen is what the user sees: a dump of the window
alone (xwd -id) can show pixels the screen never got. Prints what it saw and exits 1 when
the part is not painted.
    python3 xwd_painted.py SCREEN.xwd X Y WIDTH HEIGHT"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
left, top, width, height = (int(v) for v in sys.argv[2:6])
fields = struct.unpack(">25I", data[:100])
header_size, screen_width, screen_height = fields[0], fields[4], fields[5]
bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
start = header_size + 12 * ncolors
step = bits_per_pixel // 8
light = dark = total = 0
for y in range(max(top, 0), min(top + height, screen_height)):
    row = start + y * bytes_per_line
    for x in range(max(left, 0), min(left + width, screen_width)):
        pixel = data[row + x * step:row + x * step + 3]
        level = sum(pixel)
        light += level > 600
        dark += level < 300
        total += 1
total = max(total, 1)
print("%dx%d at %d,%d: %d%% light, %d%% dark" % (width, height, left, top, light * 100 // total, dark * 100 // total))
sys.exit(0 if light * 2 > total and dark > 20 else 1)
