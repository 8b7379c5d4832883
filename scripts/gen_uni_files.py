#!/usr/bin/env python3
"""Writes the .uni character mapping files the emulator ships in terminal/resources/data.

i-8859-2.uni .. i-8859-9.uni and i-885915.uni come from glibc's charmaps
(/usr/share/i18n/charmaps/ISO-8859-N.gz): every byte 0x80-0xFF the charmap defines.
custom.uni is an example table for the CUSTOM set (code page 850's upper half); users
replace it with their own.
t160e.uni, usmarc.uni and cccii.uni are small hand-made tables: no public machine-readable
source exists here. usmarc.uni holds the MARC-8 (ANSEL) single bytes 0xA1-0xC8 and the
accented Latin letters written as a combining diacritic followed by the base letter;
t160e.uni and cccii.uni hold a handful of sample characters.

.uni format: "#" starts a comment; the first line holds the number of pairs; each pair
line is the host code and the Unicode character in hexadecimal.

Usage: gen_uni_files.py [folder] [charmap folder]
"""
import gzip
import os
import re
import sys
import unicodedata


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


MARC8_SINGLE = {
    0xA1: 0x0141, 0xA2: 0x00D8, 0xA3: 0x0110, 0xA4: 0x00DE, 0xA5: 0x00C6, 0xA6: 0x0152,
    0xA7: 0x02B9, 0xA8: 0x00B7, 0xA9: 0x266D, 0xAA: 0x00AE, 0xAB: 0x00B1, 0xAC: 0x01A0,
    0xAD: 0x01AF, 0xAE: 0x02BC, 0xB0: 0x02BB, 0xB1: 0x0142, 0xB2: 0x00F8, 0xB3: 0x0111,
    0xB4: 0x00FE, 0xB5: 0x00E6, 0xB6: 0x0153, 0xB7: 0x02BA, 0xB8: 0x0131, 0xB9: 0x00A3,
    0xBA: 0x00F0, 0xBC: 0x01A1, 0xBD: 0x01B0, 0xC0: 0x00B0, 0xC1: 0x2113, 0xC2: 0x2117,
    0xC3: 0x00A9, 0xC4: 0x266F, 0xC5: 0x00BF, 0xC6: 0x00A1, 0xC7: 0x00DF, 0xC8: 0x20AC,
}
# MARC-8 combining diacritics (sent before the base letter) and their Unicode marks.
MARC8_COMBINING = {0xE1: 0x0300, 0xE2: 0x0301, 0xE3: 0x0302, 0xE4: 0x0303, 0xE5: 0x0304,
                   0xE8: 0x0308, 0xEA: 0x030A, 0xE9: 0x030C, 0xF0: 0x0327}


def marc8_pairs():
    pairs = [(byte, ch) for byte, ch in MARC8_SINGLE.items()]
    for mark_byte, mark in MARC8_COMBINING.items():
        for base in "AEIOUYCNSZaeiouycnsz":
            composed = unicodedata.normalize("NFC", base + chr(mark))
            if len(composed) == 1:
                pairs.append((mark_byte * 256 + ord(base), ord(composed)))
    return sorted(pairs)


# T.160E: ESC [ n ; m _ keyed n * 256 + m; a few sample characters.
T160E_SAMPLES = [(1 * 256 + 33, 0x3000), (1 * 256 + 34, 0x3001), (1 * 256 + 35, 0x3002),
                 (2 * 256 + 101, 0x4E2D), (2 * 256 + 102, 0x6587), (16 * 256 + 1, 0x554A)]

# CCCII: three code bytes (each mapped to 33..94) keyed b1 << 16 | b2 << 8 | b3; a few
# sample characters of the first layer.
CCCII_SAMPLES = [(0x213021, 0x4E00), (0x213022, 0x4E01), (0x213023, 0x4E03),
                 (0x213024, 0x4E09), (0x213025, 0x4E0A), (0x213026, 0x4E0B)]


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
    write_uni(folder, "usmarc.uni", "MARC-8 (hand-made): single bytes, and diacritic + letter pairs",
              marc8_pairs(), 4)
    write_uni(folder, "t160e.uni", "T.160E (hand-made sample): n * 256 + m of ESC [ n ; m _",
              T160E_SAMPLES, 4)
    write_uni(folder, "cccii.uni", "CCCII (hand-made sample): the three mapped code bytes",
              CCCII_SAMPLES, 6)


if __name__ == "__main__":
    main()
