#!/usr/bin/env python3
"""Writes the .uni character mapping files the emulator ships in terminal/resources/data.

i-8859-2.uni .. i-8859-9.uni and i-885915.uni come from glibc's charmaps
(/usr/share/i18n/charmaps/ISO-8859-N.gz): every byte 0x80-0xFF the charmap defines.
custom.uni is an example table for the CUSTOM set (code page 850's upper half); users
replace it with their own.
t160e.uni is a small hand-made table of sample characters: no public machine-readable source
for T.160E exists here. usmarc.uni and cccii.uni come from yaz (gen_marc_uni.py).

.uni format: "#" starts a comment; the first line holds the number of pairs; each pair
line is the host code and the Unicode character in hexadecimal.

Usage: gen_uni_files.py [folder] [charmap folder]
"""
import gzip
import os
import re
import sys


def read_charmap(path):
    pairs = {}
    with gzip.open(path, "rt", encoding="ascii", errors="replace") as f:
        for line in f:
            m = re.match(r"<U([0-9A-Fa-f]{4})>\s+/x([0-9a-fA-F]{2})\s", line)
            if m:
                byte, code = int(m.group(2), 16), int(m.group(1), 16)
                if byte >= 0x80 and byte not in pairs:
                    pairs[byte] = code
    return sorted(pairs.items())


def write_uni(folder, name, title, pairs, code_width=2):
    lines = ["# " + title, "# host code, Unicode character (hexadecimal)", str(len(pairs))]
    lines += ["%0*X %04X" % (code_width, code, ch) for code, ch in pairs]
    with open(os.path.join(folder, name), "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


# T.160E: ESC [ n ; m _ keyed n * 256 + m; a few sample characters.
T160E_SAMPLES = [(1 * 256 + 33, 0x3000), (1 * 256 + 34, 0x3001), (1 * 256 + 35, 0x3002),
                 (2 * 256 + 101, 0x4E2D), (2 * 256 + 102, 0x6587), (16 * 256 + 1, 0x554A)]

def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "terminal/resources/data"
    charmaps = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/i18n/charmaps"
    os.makedirs(folder, exist_ok=True)
    for part in ["2", "3", "4", "5", "6", "7", "8", "9", "15"]:
        name = "i-8859-%s.uni" % part if len(part) == 1 else "i-8859%s.uni" % part
        pairs = read_charmap(os.path.join(charmaps, "ISO-8859-%s.gz" % part))
        write_uni(folder, name, "ISO 8859-%s, from glibc's charmap ISO-8859-%s" % (part, part), pairs)
    write_uni(folder, "custom.uni", "CUSTOM example: code page 850's upper half (glibc's IBM850)",
              read_charmap(os.path.join(charmaps, "IBM850.gz")))
    write_uni(folder, "t160e.uni", "T.160E (hand-made sample): n * 256 + m of ESC [ n ; m _",
              T160E_SAMPLES, 4)


if __name__ == "__main__":
    main()
