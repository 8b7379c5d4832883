#!/usr/bin/python3
"""Differential harness: seeded random VT220 host streams on the emulator and on
independent references, mismatches cut down to their shortest form and sorted into classes.

  tests/vtdiff/vtdiff.py [--build build] [--streams 400] [--steps 40] [--seed 1] [--show 2]

Runners (one process each, fed stream after stream):
  program  build/tests/vtdiff_program_runner: the receive path on a fresh VT220 screen
  libvterm tests/vtdiff/vterm_runner.c, compiled here against libvterm-dev
  pyte     python3-pyte, in this process (run with Debian's /usr/bin/python3)

A stream is compared when the references agree on it (pyte only where it knows every step
of the stream: it has no G2/G3 and no single shifts); the program mismatches when its
rows, renditions of non-blank cells (bold, underline, reverse), cursor or replies differ.
Every mismatching stream is cut down to a shortest list of its steps that still mismatches,
and the kinds of steps left decide its class. Classes that the emulator's escape tables
ask for are named in EXPECTED; any other class is a fault to look at, and the exit status
is 1 when one is found.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

import pyte

ROWS, COLUMNS = 24, 80
HERE = os.path.dirname(os.path.abspath(__file__))

# Classes the escape tables and the screen model ask for, with the reason; the first whose
# test holds names a cut-down stream.
EXPECTED = [
    ("region-top-not-above-bottom",
     "a scroll region whose top is not above its bottom becomes top 1 (the tables' rule), "
     "where the references ignore the request",
     lambda k, h, s: "stbm-inverted" in k),
    ("g1-line-drawing",
     "G1 starts as line drawing on the VT types, so SO without a G1 designation draws lines",
     lambda k, h, s: "so" in k and not any(x.startswith("g1-") for x in k)),
    ("g3-supplemental",
     "G3 starts as the DEC supplemental set on the VT types (references: ASCII)",
     lambda k, h, s: "ss3" in k and not any(x.startswith("g3-") for x in k)),
    ("sgr-22",
     "SGR 22 sets the attribute class 0 (the whole rendition normal), not only bold off",
     lambda k, h, s: "sgr22" in k),
    ("vpa-origin",
     "VPA takes the row as absolute in origin mode and may leave the region",
     lambda k, h, s: "vpa" in k and "origin-on" in k),
    ("save-restore-charsets",
     "save and restore cursor keep column, row and rendition only: not origin mode, "
     "autowrap or the character sets",
     lambda k, h, s: "decrc" in k and (any(x.startswith("g") and "-" in x for x in k) or "so" in k or "si" in k
                                 or "origin-on" in k or "origin-off" in k or "decawm-off" in k
                                 or "decawm-on" in k or "ss2" in k or "ss3" in k)),
    ("past-margin",
     "a cursor past the margin (a wrap pending after the last column) is a column of its own: "
     "erasing and editing there do nothing, and line feeds and tabs keep it past the margin",
     lambda k, h, s: h.past_margin_before_last(s)),
    ("identification",
     "the VT types answer DA with the table's identification string (a VT220's)",
     lambda k, h, s: "da" in k),
    ("g2-host-set",
     "G2 starts as the host character set mode (8 on the VT types), so SS2 shows a national character",
     lambda k, h, s: "ss2" in k and not any(x.startswith("g2-") for x in k)),
    ("cbt-one-step",
     "CBT goes back one tab stop whatever its count",
     lambda k, h, s: "cbt" in k),
    # Where libvterm and pyte differ from xterm and the DEC manuals, and the emulator does
    # what xterm does (checked on xterm 379 with the same bytes).
    ("il-dl-left-margin",
     "IL and DL return the cursor to column 1, as xterm and the VT510 manual do (libvterm keeps it)",
     lambda k, h, s: "il" in k or "dl" in k),
    ("decaln-home-normal",
     "DECALN homes the cursor and sets the normal rendition, as xterm does (libvterm keeps both)",
     lambda k, h, s: "decaln" in k),
]


class Generator:
    """Random steps, each (kind, bytes); the same choices as the invariant test's streams,
    restricted to what a VT220 and the references share (no national sets)."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def pick(self, lo, hi):
        return self.rng.randint(lo, hi)

    def num(self, lo, hi):
        return "" if self.pick(0, 4) == 0 else str(self.pick(lo, hi))

    def text(self, n=0):
        return "".join(chr(self.pick(0x20, 0x7E)) for _ in range(n or self.pick(1, 40)))

    def step(self):
        p, n, csi = self.pick, self.num, "\x1b["
        c = p(0, 33)
        if c <= 3:
            return "text", self.text()
        if c == 4:
            return "crlf", "\r\n"
        if c == 5:
            return "lf-burst", "\n" * p(1, 30)
        if c == 6:
            ch = "\r\b\t\x0b\x0c"[p(0, 4)]
            return "ctl-" + {"\r": "cr", "\b": "bs", "\t": "ht", "\x0b": "vt", "\x0c": "ff"}[ch], ch
        if c == 7:
            return "cup", csi + n(1, 30) + ";" + n(1, 85) + "H"
        if c == 8:
            final = "ABCDGd`"[p(0, 6)]
            kind = {"A": "cuu", "B": "cud", "C": "cuf", "D": "cub", "G": "cha", "d": "vpa", "`": "hpa"}[final]
            return kind, csi + n(0, 30) + final
        if c == 9:
            return "ed", csi + n(0, 2) + "J"
        if c == 10:
            return "el", csi + n(0, 2) + "K"
        if c == 11:
            return "ich", csi + n(0, 85) + "@"
        if c == 12:
            return "dch", csi + n(0, 85) + "P"
        if c == 13:
            return "ech", csi + n(0, 85) + "X"
        if c == 14:
            return "il", csi + n(0, 26) + "L"
        if c == 15:
            return "dl", csi + n(0, 26) + "M"
        if c == 16:
            final = "ST"[p(0, 1)]
            return "su" if final == "S" else "sd", csi + n(0, 26) + final
        if c == 17:
            final = "DEM"[p(0, 2)]
            return {"D": "ind", "E": "nel", "M": "ri"}[final], "\x1b" + final
        if c == 18:
            if p(0, 3) == 0:
                return "stbm-reset", csi + "r"
            top, bottom = n(0, 26), n(0, 26)
            t = int(top) if top and int(top) > 0 else 1
            b = int(bottom) if bottom and 0 < int(bottom) <= ROWS else ROWS
            return "stbm-inverted" if t >= b else "stbm", csi + top + ";" + bottom + "r"
        if c == 19:
            mode, on = "67"[p(0, 1)], p(0, 1)
            kind = ("origin-" if mode == "6" else "decawm-") + ("on" if on else "off")
            return kind, csi + "?" + mode + ("h" if on else "l")
        if c == 20:
            on = p(0, 1)
            return "irm-" + ("on" if on else "off"), csi + "4" + ("h" if on else "l")
        if c == 21:
            values = [str([0, 1, 4, 5, 7, 22, 24, 25, 27][p(0, 8)]) for _ in range(p(1, 3))]
            return ("sgr22" if "22" in values else "sgr"), csi + ";".join(values) + "m"
        if c == 22:
            return ("decsc", "\x1b7") if p(0, 1) else ("decrc", "\x1b8")
        if c == 23:
            slot, cs = p(0, 3), "0B"[p(0, 1)]
            return "g%d-%s" % (slot, cs), "\x1b" + "()*+"[slot] + cs
        if c == 24:
            return ("so", "\x0e") if p(0, 1) else ("si", "\x0f")
        if c == 25 and p(0, 2) == 0:  # rare: a single shift ends in a known class
            final = "NO"[p(0, 1)]
            return ("ss2" if final == "N" else "ss3"), "\x1b" + final + self.text(1)
        if c == 26:
            if p(0, 1):
                return "hts", "\x1bH"
            return "tbc", csi + "03"[p(0, 1)] + "g"
        if c == 27:
            return ("decaln", "\x1b#8") if p(0, 5) == 0 else ("text", self.text())
        if c == 28:
            return "c1-cup", "\x9b" + n(1, 24) + ";" + n(1, 80) + "H"
        if c == 29:
            return "cbt", csi + n(0, 5) + "Z"
        if c == 30:
            return "dsr", csi + "6n"
        if c == 31 and p(0, 5) == 0:  # rare: the identification is a known class
            return "da", csi + "c"
        return "text", chr(p(ord("a"), ord("z"))) * p(1, 90)


# Step kinds pyte does not know: streams with them are judged by libvterm alone.
PYTE_UNKNOWN = {"g2-0", "g2-B", "g3-0", "g3-B", "ss2", "ss3", "cbt", "da", "hpa", "su", "sd", "decaln"}


class PipeRunner:
    """A runner process speaking the length-prefixed protocol."""

    def __init__(self, argv):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def run(self, data):
        self.proc.stdin.write(b"%d\n" % len(data) + data)
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("runner ended")
            line = line.decode("utf-8", "replace").rstrip("\n")
            if line == ".":
                return Screen(lines)
            lines.append(line)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


class Screen:
    def __init__(self, lines):
        self.rows = [r.ljust(COLUMNS)[:COLUMNS] for r in lines[:ROWS]]
        self.flags = [f.ljust(COLUMNS, "0")[:COLUMNS] for f in lines[ROWS:2 * ROWS]]
        cursor = lines[2 * ROWS].split()
        self.cursor = " ".join(cursor[:2])
        self.past_margin = len(cursor) > 2 and int(cursor[2]) > COLUMNS
        self.reply = lines[2 * ROWS + 1]

    def differs(self, other, same_glyph=lambda a, b: a == b):
        """What differs, or None. Renditions count on non-blank cells (bold, underline,
        reverse); a '?' (a colour) is not compared. same_glyph tells whether two cells
        show the same character."""
        for r in range(ROWS):
            if self.rows[r] != other.rows[r] and not all(
                    same_glyph(a, b) for a, b in zip(self.rows[r], other.rows[r])):
                return "row %d: %r / %r" % (r + 1, self.rows[r].rstrip(), other.rows[r].rstrip())
        for r in range(ROWS):
            for c in range(COLUMNS):
                a, b = self.flags[r][c], other.flags[r][c]
                if self.rows[r][c] == " " or "?" in (a, b):
                    continue
                if int(a, 16) & 7 != int(b, 16) & 7:
                    return "rendition row %d column %d: %s / %s" % (r + 1, c + 1, a, b)
        if self.cursor != other.cursor:
            return "cursor %s / %s" % (self.cursor, other.cursor)
        if self.reply != other.reply:
            return "reply %s / %s" % (self.reply, other.reply)
        return None


# Runs inside xterm: writes the stream, asks for the cursor, has the whole screen printed.
XTERM_PROBE = r"""
import os, sys, time, tty
data = open(sys.argv[1], "rb").read()
tty.setraw(0)
os.write(1, data + b"\x1b[6n")
reply = b""
while reply.count(b"R") < data.count(b"\x1b[6n") + 1:
    reply += os.read(0, 1)
reply = reply[reply.rfind(b"\x1b[", 0, len(reply) - 1):]
os.write(1, b"\x1b[?19h\x1b[i")
time.sleep(0.3)
open(sys.argv[2], "wb").write(reply)
"""


class XtermRunner:
    """xterm (8-bit, VT220 identity) on an X display: the rows it prints and its cursor
    report. Slow (a new xterm per stream): asked only about cut-down mismatches."""

    def __init__(self, display, tmp):
        self.display, self.tmp = display, tmp
        self.probe = os.path.join(tmp, "xterm_probe.py")
        with open(self.probe, "w") as f:
            f.write(XTERM_PROBE)

    def run(self, data):
        stream, reply, printed = (os.path.join(self.tmp, n) for n in ("stream", "reply", "printed"))
        for path in (reply, printed):
            if os.path.exists(path):
                os.unlink(path)
        with open(stream, "wb") as f:
            f.write(data)
        env = dict(os.environ, DISPLAY=self.display, LANG="C", LC_ALL="C")
        argv = ["xterm", "+u8", "-ti", "vt220", "-tn", "vt220", "-geometry", "%dx%d" % (COLUMNS, ROWS),
                "-xrm", "XTerm*printerCommand: cat > " + printed, "-xrm", "XTerm*printAttributes: 0",
                "-xrm", "XTerm*printerAutoClose: true", "-e", "/usr/bin/python3", self.probe, stream, reply]
        try:
            subprocess.run(argv, env=env, timeout=15, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return None
        for _ in range(20):
            if os.path.exists(printed) and os.path.exists(reply):
                break
            time.sleep(0.05)
        try:
            rows = open(printed, "rb").read().decode("latin-1").split("\n")[:ROWS]
            cpr = open(reply, "rb").read().decode("latin-1")
        except OSError:
            return None
        row, column = cpr[2:-1].split(";")
        return Screen(rows + [""] * (ROWS - len(rows)) + ["0" * COLUMNS] * ROWS + ["%s %s" % (row, column), "-"])


class PyteScreen(pyte.Screen):
    def __init__(self):
        super().__init__(COLUMNS, ROWS)
        self.replies = ""

    def write_process_input(self, data):
        self.replies += data


def run_pyte(data):
    screen = PyteScreen()
    stream = pyte.Stream(screen)
    stream.use_utf8 = False
    try:
        stream.feed(data.decode("latin-1"))
    except (AttributeError, KeyError, TypeError, ValueError, IndexError):
        return None  # pyte failed on the stream: libvterm judges alone
    lines = [row for row in screen.display]
    for y in range(ROWS):
        line = ""
        for x in range(COLUMNS):
            ch = screen.buffer[y][x]
            line += "0123456789abcdef"[(1 if ch.bold else 0) | (2 if ch.underscore else 0) | (4 if ch.reverse else 0)]
        lines.append(line)
    lines.append("%d %d" % (screen.cursor.y + 1, min(screen.cursor.x + 1, COLUMNS)))
    lines.append(screen.replies.encode("latin-1").hex() or "-")
    return Screen(lines)


class Harness:
    def __init__(self, build):
        program = os.path.join(build, "tests", "vtdiff_program_runner")
        if not os.access(program, os.X_OK):
            sys.exit("no %s: build the tree first" % program)
        self.tmp = tempfile.TemporaryDirectory(prefix="vtdiff-")
        vterm = os.path.join(self.tmp.name, "vterm_runner")
        flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "vterm"], text=True).split()
        subprocess.check_call(["cc", "-O2", "-o", vterm, os.path.join(HERE, "vterm_runner.c")] + flags)
        self.program = PipeRunner([program])
        self.vterm = PipeRunner([vterm])
        self.xterm = None
        self.glyphs = self.line_drawing_glyphs()

    def line_drawing_glyphs(self):
        """The emulator draws the line-drawing set with its own (code page 437) shapes: the
        glyph pairs (program, reference) that stand for the same character of the set."""
        data = ("\x1b(0" + "".join(chr(c) for c in range(0x5F, 0x7F))).encode("latin-1")
        mine, theirs = self.program.run(data).rows[0], self.vterm.run(data).rows[0]
        return {(a, b) for a, b in zip(mine, theirs) if a != b}

    def same_glyph(self, mine, theirs):
        return mine == theirs or (mine, theirs) in self.glyphs

    def close(self):
        self.program.close()
        self.vterm.close()
        self.tmp.cleanup()

    def judge(self, steps):
        """(verdict, detail): 'agree', 'references-disagree' or 'mismatch'."""
        data = "".join(b for _, b in steps).encode("latin-1")
        want = self.vterm.run(data)
        if not any(k in PYTE_UNKNOWN for k, _ in steps):
            second = run_pyte(data)
            other = second and want.differs(second)
            if other:
                return "references-disagree", other
        got = self.program.run(data)
        diff = got.differs(want, self.same_glyph)
        return ("mismatch", diff) if diff else ("agree", None)

    def past_margin_before_last(self, steps):
        """True when the emulator's cursor is past the margin before the last step."""
        before = "".join(b for _, b in steps[:-1]).encode("latin-1")
        return len(steps) > 1 and self.program.run(before).past_margin

    def xterm_agrees(self, steps):
        """True when xterm shows the emulator's rows and cursor for the steps."""
        if not self.xterm:
            return False
        data = "".join(b for _, b in steps).encode("latin-1")
        theirs = self.xterm.run(data)
        if theirs is None:
            return False
        mine = self.program.run(data)
        origin = [k for k, _ in steps if k in ("origin-on", "origin-off")]
        # xterm reports the row within the region in origin mode; the runners give it whole.
        cursor_ok = mine.cursor == theirs.cursor or origin[-1:] == ["origin-on"]
        return [r.rstrip() for r in mine.rows] == [r.rstrip() for r in theirs.rows] and cursor_ok

    def shortest(self, steps):
        """Cuts steps away, larger pieces first, while the stream still mismatches."""
        size = max(len(steps) // 2, 1)
        while True:
            i, cut = 0, False
            while i < len(steps):
                trial = steps[:i] + steps[i + size:]
                if trial and self.judge(trial)[0] == "mismatch":
                    steps, cut = trial, True
                else:
                    i += size
            if size == 1 and not cut:
                return steps
            size = max(size // 2, 1)


# Classes told by the kinds of steps only loosely: xterm, when asked, has the first word.
LOOSE = {"save-restore-charsets", "vpa-origin", "past-margin"}


def classify(harness, steps):
    kinds = [k for k, _ in steps]
    for name, _, test in EXPECTED:
        if test(kinds, harness, steps):
            if name in LOOSE and harness.xterm_agrees(steps):
                break
            return name
    if harness.xterm_agrees(steps):
        return "xterm-agrees:" + "+".join(sorted(set(kinds)))
    return "unexpected:" + "+".join(sorted(set(kinds)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--streams", type=int, default=400)
    ap.add_argument("--steps", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--show", type=int, default=2, help="examples shown per class")
    ap.add_argument("--xterm", metavar="DISPLAY",
                    help="ask xterm on this X display about mismatches no known class explains")
    args = ap.parse_args()

    harness = Harness(args.build)
    if args.xterm:
        harness.xterm = XtermRunner(args.xterm, harness.tmp.name)
    counts = {"agree": 0, "references-disagree": 0, "mismatch": 0}
    classes = {}
    try:
        for s in range(args.streams):
            gen = Generator(args.seed * 1000003 + s)
            steps = [gen.step() for _ in range(args.steps)]
            verdict, _ = harness.judge(steps)
            counts[verdict] += 1
            if verdict != "mismatch":
                continue
            short = harness.shortest(steps)
            name = classify(harness, short)
            detail = harness.judge(short)[1]
            classes.setdefault(name, []).append((s, short, detail))
    finally:
        harness.close()

    print("streams %d: agree %d, references disagree %d, mismatch %d" %
          (args.streams, counts["agree"], counts["references-disagree"], counts["mismatch"]))
    reasons = {name: reason for name, reason, _ in EXPECTED}
    unexpected = False
    for name, found in sorted(classes.items(), key=lambda kv: -len(kv[1])):
        if name.startswith("xterm-agrees:"):
            reasons[name] = "the references differ from xterm here; the emulator shows what xterm shows"
        expected = name in reasons
        unexpected |= not expected
        print("\n%s %s: %d stream(s)%s" % ("expected  " if expected else "UNEXPECTED", name, len(found),
                                            "\n  " + reasons[name] if expected else ""))
        for s, short, detail in found[:args.show]:
            print("  stream %d: %s" % (s, " ".join(k for k, _ in short)))
            print("    bytes %s" % "".join(b for _, b in short).encode("latin-1").hex())
            print("    program / reference: %s" % detail)
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
