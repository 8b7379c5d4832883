#!/usr/bin/python3
"""Independent VT screen oracle: feeds the bytes of a file to a pyte screen of the given
size and prints every row (padded to the width) and then the cursor as "row column"
(1-based). Used by the emulator's tests; run with Debian's python3 (python3-pyte)."""
import sys

import pyte


def main():
    path, columns, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    screen = pyte.Screen(columns, lines)
    stream = pyte.Stream(screen)
    with open(path, "rb") as f:
        stream.feed(f.read().decode("latin-1"))
    for row in screen.display:
        sys.stdout.write(row.ljust(columns)[:columns] + "\n")
    sys.stdout.write("%d %d\n" % (screen.cursor.y + 1, screen.cursor.x + 1))


if __name__ == "__main__":
    main()
