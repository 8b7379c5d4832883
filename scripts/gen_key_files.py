#!/usr/bin/env python3
"""Writes the .KYS key files the emulator ships in terminal/resources/data.

Each terminal type's key file (the one the first run and a change of terminal type read)
defines the keys that the type's terminal has beyond the terminal's own key table: the
editing keys, the function keys that are not the program's system keys, and back-tab,
with the bytes that the type's terminfo entry (read with infocmp) gives them. The keypad
with NumLock off folds to the editing keys, so it sends the same.

The program's system keys stay its own: F1-F6, F9 and F10 and their Shift, Ctrl and Alt
forms are never defined. The arrow keys are left to the key table, which follows the
host's cursor-key mode.

sample.kys (IMOS, IRX, ITX, VRX and other hosts) and rmcos.kys (RMCOS) hold no
definitions: those hosts use their terminal type's key table as it is. C332.KYS is empty
too: terminfo has no entry for the C332, whose keys are all in its key table.

.KYS binary form: the bytes 00 01, then per key its code (16-bit little-endian), the
length of its definition (16-bit little-endian) and the definition. In a definition the
characters | # { ~ are macro commands, so a literal one is written after ~.

Usage: gen_key_files.py [folder]
"""
import os
import re
import subprocess
import sys

# Key codes of the emulator (256 + the PC scan code; the cursor block's keys).
HOME, PGUP, END, PGDN, INS, DEL = 327, 329, 335, 337, 338, 339
BACKTAB = 271
F7, F8, F11, F12 = 321, 322, 389, 390
SHIFT_F7, SHIFT_F8, SHIFT_F11, SHIFT_F12 = 346, 347, 391, 392

# Key code and the terminfo capability it sends. Shifted function keys are F13 and up,
# twelve above their key (terminfo's and xterm's numbering).
KEY_CAPS = [
    (HOME, "khome"), (END, "kend"), (INS, "kich1"), (DEL, "kdch1"), (PGUP, "kpp"), (PGDN, "knp"),
    (BACKTAB, "kcbt"),
    (F7, "kf7"), (F8, "kf8"), (F11, "kf11"), (F12, "kf12"),
    (SHIFT_F7, "kf19"), (SHIFT_F8, "kf20"), (SHIFT_F11, "kf23"), (SHIFT_F12, "kf24"),
]

# The vt220 entry names no Home and End (its editing keypad has Find and Select there).
# End sends what xterm sends with TERM=vt220 (readline and vim take it as End); Home is
# left to the VT key table, which already sends xterm's ESC [ H (ESC O H in application
# cursor mode).
VT_END = {"kend": b"\x1b[F"}

# File, terminfo entry (None: no definitions), stand-ins for capabilities the entry lacks.
KEY_FILES = [
    ("VT220.KYS", "vt220", VT_END),      # VT220, VT100
    ("ORVEXTIC.KYS", "vt220", VT_END),   # ORVEX, ORVEXWIN: the VT key table
    ("SCOANSI.KYS", "scoansi", {}),
    ("AT386.KYS", "at386", {}),
    ("WYSE60.KYS", "wy60", {}),          # WYSE60, WYSE50
    ("TV965.KYS", "tvi9065", {}),
    ("VWPT.KYS", "viewpoint", {}),       # VIEWPOINT, N7901
    ("N7900.KYS", "ncr7900i", {}),
    ("C332.KYS", None, {}),
    ("sample.kys", None, {}),
    ("rmcos.kys", None, {}),
]

ESCAPES = {"E": 27, "e": 27, "n": 10, "l": 10, "r": 13, "t": 9, "b": 8, "f": 12, "s": 32,
           "^": ord("^"), "\\": ord("\\"), ",": ord(","), ":": ord(":"), "0": 0o200}


def unescape(text):
    """The bytes of one terminfo string as infocmp prints it."""
    out, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c == "\\" and re.fullmatch(r"[0-7]{3}", text[i + 1:i + 4]):
            out.append(int(text[i + 1:i + 4], 8) & 0xFF or 0o200)  # terminfo's \000 is 0x80
            i += 4
        elif c == "\\" and i + 1 < len(text):
            out.append(ESCAPES.get(text[i + 1], ord(text[i + 1])))
            i += 2
        elif c == "^" and i + 1 < len(text):
            out.append(127 if text[i + 1] == "?" else ord(text[i + 1]) & 0x1F)
            i += 2
        else:
            out.append(ord(c))
            i += 1
    return bytes(out)


def terminfo_strings(entry):
    """Every string capability of a terminfo entry (infocmp, one capability a line)."""
    text = subprocess.run(["infocmp", "-1", "-x", entry], check=True, capture_output=True,
                          text=True, encoding="latin-1").stdout
    caps = {}
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith("k") or "=" not in line:
            continue
        name, value = line.rstrip(",").split("=", 1)
        caps[name] = unescape(re.sub(r"\$<[0-9.*/]+>", "", value))  # padding is no key byte
    return caps


def macro_text(sequence):
    """A key sequence as a definition: the macro's command characters taken literally."""
    out = bytearray()
    for b in sequence:
        if b in b"|#{~":
            out += b"~"
        out.append(b)
    return bytes(out)


def key_file(entry, stand_ins):
    caps = terminfo_strings(entry) if entry else {}
    caps = {**stand_ins, **caps}
    data = bytearray(b"\x00\x01")
    for key, cap in sorted(KEY_CAPS):
        if cap not in caps:
            continue
        definition = macro_text(caps[cap])
        data += key.to_bytes(2, "little") + len(definition).to_bytes(2, "little") + definition
    return bytes(data)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "terminal", "resources", "data")
    os.makedirs(folder, exist_ok=True)
    for name, entry, stand_ins in KEY_FILES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(key_file(entry, stand_ins))
        print(name)


if __name__ == "__main__":
    main()
