#!/usr/bin/env python3
"""Writes usmarc.uni and cccii.uni in terminal/resources/data from yaz's MARC-8 converter
(yaz-iconv, Debian package yaz).

usmarc.uni: MARC-8 as the USMARC host set sends it, keyed first byte * 256 + second byte:
  - the single bytes 0x80-0xDF of the default G1 set (ANSEL), keyed 0 * 256 + byte;
  - a combining diacritic 0xE0-0xFF followed by its base character (an ASCII or ANSEL
    byte), where the base and the mark yaz gives compose into one character (NFC).
cccii.uni: the CJK set of MARC-8 (EACC, ANSI Z39.64, designated by ESC $ 1), whose
  three-byte codes are the CCCII codes of the same characters, keyed b1 << 16 | b2 << 8 | b3.

Only characters of 16 bits are kept; control characters and the private-use area (where yaz
puts EACC codes Unicode lacks) are left out.

Usage: gen_marc_uni.py [folder]
"""
import os
import subprocess
import sys
import unicodedata

from gen_uni_files import write_uni

PRIVATE_USE = range(0xE000, 0xF900)


def convert(items, charset, sep):
    """Each byte string through yaz-iconv; the text yaz makes of each (sep divides them)."""
    data = sep.join(items) + sep
    out = subprocess.run(["yaz-iconv", "-f", charset, "-t", "utf8"], input=data, capture_output=True, check=True)
    parts = out.stdout.decode("utf-8").split(sep.decode("ascii"))
    if len(parts) != len(items) + 1:
        sys.exit("yaz-iconv dropped a separator")
    return parts[:-1]


def one_character(text):
    if len(text) != 1:
        return None
    ch = ord(text)
    if ch < 0xA0 or ch > 0xFFFF or ch in PRIVATE_USE:
        return None
    return ch


def usmarc_pairs():
    pairs = []
    singles = list(range(0x80, 0xE0))
    for byte, text in zip(singles, convert([bytes([b]) for b in singles], "marc8", b"|")):
        ch = one_character(text)
        if ch is not None:
            pairs.append((byte, ch))
    bases = list(range(0x20, 0x7F)) + list(range(0xA1, 0xE0))
    keys = [(mark, base) for mark in range(0xE0, 0x100) for base in bases]
    # The separator is no base byte of the pairs it divides.
    plain = [k for k in keys if k[1] != ord("|")]
    bar = [k for k in keys if k[1] == ord("|")]
    for group, sep in ((plain, b"|"), (bar, b"#")):
        for (mark, base), text in zip(group, convert([bytes(k) for k in group], "marc8", sep)):
            ch = one_character(unicodedata.normalize("NFC", text))
            if ch is not None:
                pairs.append((mark * 256 + base, ch))
    return sorted(pairs)


def cccii_pairs():
    codes = [(b1, b2, b3) for b1 in range(0x21, 0x7F) for b2 in range(0x21, 0x7F) for b3 in range(0x21, 0x7F)]
    # Each code in the CJK set, then back to ASCII for the separator.
    items = [b"\x1b$1" + bytes(c) + b"\x1b(B" for c in codes]
    pairs = []
    for (b1, b2, b3), text in zip(codes, convert(items, "marc8", b"|")):
        ch = one_character(text)
        if ch is not None:
            pairs.append((b1 << 16 | b2 << 8 | b3, ch))
    return pairs


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "terminal/resources/data"
    os.makedirs(folder, exist_ok=True)
    write_uni(folder, "usmarc.uni", "MARC-8 from yaz-iconv: G1 single bytes, and diacritic + base pairs yaz composes",
              usmarc_pairs(), 4)
    write_uni(folder, "cccii.uni", "CCCII from yaz-iconv's EACC (MARC-8 CJK) set: the three code bytes",
              cccii_pairs(), 6)


if __name__ == "__main__":
    main()
