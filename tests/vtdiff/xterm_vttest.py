#!/usr/bin/python3
"""vttest on xterm with the keystrokes of tests/terminal/vttest_goldens_test.cpp: the same
pauses written in the goldens' form, and each pause compared with the golden.

  tests/vtdiff/xterm_vttest.py --display :NN [--out DIR] [--only menu2]

Needs an X server on the display (Xvfb), xterm, xdotool and vttest. xterm prints its screen
(the print() action, bound to F12, through printerCommand) at every poll; a pause is a
prompt on the screen and no change for a while, as in the test. Prints, per golden, the
pauses whose screens differ from xterm's (the reviewed list is DIFFERENCES.md beside the
goldens)."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDENS = os.path.join(HERE, "..", "terminal", "fixtures", "vttest")
MAIN_MENU = "Enter choice number (0 - 12)"
CHARSET_MENU = "Enter choice number (0 - 13)"
QUIET = 0.6


def scripts(vt220):
    charsets = [("3\r", "charset menu", ""), ("8\r", "vt100 character sets", ""), ("\r", "charset menu again", ""),
                ("9\r", "shift in shift out", ""), ("\r", "charset menu again", "")]
    if vt220:
        charsets += [("10\r", "vt220 locking shifts", CHARSET_MENU), ("11\r", "vt220 single shifts", CHARSET_MENU)]
    reports = [("6\r", "reports menu", ""), ("1\r", "answerback", ""), ("\r", "answerback read", ""),
               ("\r", "reports menu again", "")]
    for item in "3457":
        reports += [(item + "\r", "report " + item, ""), ("\r", "reports menu again", "")]
    return [("menu1_cursor", [("1\r", "cursor", MAIN_MENU)]),
            ("menu2_screen", [("2\r", "screen", MAIN_MENU)]),
            ("menu3_charsets", charsets),
            ("menu6_reports", reports),
            ("menu8_insdel", [("8\r", "insert delete", MAIN_MENU)])]


def printable(line):
    out = ""
    for ch in line:
        b = ord(ch)
        out += ch if 0x20 <= b < 0x7F and ch != "\\" else "\\x%02X" % (b & 0xFF)
    return out


def has_prompt(screen):
    return any(p in screen for p in ("Push <RETURN>", "Enter choice number", "Push the RETURN key", "with RETURN"))


class Xterm:
    def __init__(self, display, kind, tmp):
        self.display, self.tmp = display, tmp
        self.printed = os.path.join(tmp, "printed")
        env = dict(os.environ, DISPLAY=display, LANG="C", LC_ALL="C", TERM=kind)
        self.proc = subprocess.Popen(
            ["xterm", "+u8", "-ti", kind, "-tn", kind, "-geometry", "80x24", "-xrm", "XTerm*allowSendEvents: true",
             "-xrm", "XTerm*printerCommand: cat > " + self.printed, "-xrm", "XTerm*printAttributes: 0",
             "-xrm", "XTerm*printerAutoClose: true", "-xrm", "XTerm*printerExtent: true",
             "-xrm", "XTerm*VT100.translations: #override <Key>F12: print()",
             "-e", "vttest"], env=env, stderr=subprocess.DEVNULL)
        self.window = None
        for _ in range(100):
            out = self.xdotool("search", "--pid", str(self.proc.pid))
            if out.strip():
                self.window = out.split()[-1]
                break
            time.sleep(0.1)
        if not self.window:
            sys.exit("no xterm window")

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True).stdout

    def screen(self):
        if os.path.exists(self.printed):
            os.unlink(self.printed)
        self.xdotool("key", "--window", self.window, "F12")
        for _ in range(40):
            if os.path.exists(self.printed) and os.path.getsize(self.printed) > 0:
                time.sleep(0.05)
                break
            time.sleep(0.025)
        try:
            text = open(self.printed, "rb").read().decode("latin-1")
        except OSError:
            return ""
        rows = text.split("\n")[:24]
        rows += [""] * (24 - len(rows))
        return "".join(printable(r.rstrip(" ")) + "\n" for r in rows)

    def type(self, keys):
        for ch in keys:
            if ch == "\r":
                self.xdotool("key", "--window", self.window, "Return")
            else:
                self.xdotool("type", "--window", self.window, ch)

    def pause(self, old):
        """The screen once a prompt shows and nothing changed for a while."""
        last, since, limit = self.screen(), time.time(), time.time() + 15
        arrived = last != old
        while time.time() < limit:
            time.sleep(0.15)
            now = self.screen()
            if now != last:
                last, since, arrived = now, time.time(), True
                continue
            if arrived and time.time() - since >= QUIET and has_prompt(now):
                return now
        return last

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--display", required=True)
    ap.add_argument("--out", default=None, help="folder for xterm's transcripts (default: a temporary one)")
    ap.add_argument("--only", default="", help="menus to run, e.g. menu1,menu2")
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="xterm-vttest-")
    out = args.out or tmp
    os.makedirs(out, exist_ok=True)
    for kind in ("vt100", "vt220"):
        term = Xterm(args.display, kind, tmp)
        screen = term.pause("")
        for stem, steps in scripts(kind == "vt220"):
            if args.only and not any(o in stem for o in args.only.split(",")):
                continue
            transcript = ""
            for keys, name, until in steps:
                term.type(keys)
                screen = term.pause(screen)
                transcript += "==== %s 1 ====\n%s" % (name, screen)
                n = 2
                while until and until not in screen and n < 40:
                    term.type("\r")
                    screen = term.pause(screen)
                    transcript += "==== %s %d ====\n%s" % (name, n, screen)
                    n += 1
            if MAIN_MENU not in screen:
                term.type("0\r")
                screen = term.pause(screen)
            name = "%s_%s.txt" % (kind, stem)
            with open(os.path.join(out, name), "w") as f:
                f.write(transcript)
            report(name, transcript, os.path.join(GOLDENS, name))
        term.close()
    print("xterm's transcripts in", out)


def pauses(text):
    found, name = {}, None
    for line in text.splitlines():
        if line.startswith("==== "):
            name = line
            found[name] = []
        elif name:
            found[name].append(line)
    return found


def report(name, xterm_text, golden_path):
    golden = pauses(open(golden_path).read())
    theirs = pauses(xterm_text)
    differing = [p for p in golden if golden[p] != theirs.get(p)]
    print("%s: %d pauses, %d differ from xterm" % (name, len(golden), len(differing)))
    for p in differing:
        print("  " + p)
        want = theirs.get(p, [])
        for i, line in enumerate(golden[p]):
            other = want[i] if i < len(want) else "<none>"
            if line != other:
                print("    row %d golden: %s\n           xterm: %s" % (i + 1, line, other))


if __name__ == "__main__":
    main()
