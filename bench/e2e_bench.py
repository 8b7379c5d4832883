#!/usr/bin/env python3
"""End-to-end throughput of orvex32d as a user runs it.

Generated streams of the vtebench kinds go to the real program:
  headless: over a loopback telnet host and over a pty serial line, against libvterm fed
            the same bytes from memory;
  window:   under Xvfb over the telnet host, against st and xterm running `cat` of the
            same file (each is left out when it is not installed).
Every terminal is timed the same way, from inside it: a cursor position request is asked
and answered first (the terminal is up and has settled for half a second), then the clock
starts, the stream goes out (`cat` inside st and xterm; the host's socket or pty for
orvex32d), a cursor position request follows, and the clock stops at its answer, so every
byte has been taken in and interpreted. No terminal's start-up or exit is counted.
Then the idle wake-ups a second, private memory (smaps_rollup) and start-up to the first
mapped window, beside st's and xterm's, and the transfer benchmarks (Zmodem against lrzsz,
Kermit against C-Kermit) when they are built.

Key latency under flood: while a host floods the window with scrolling text, xdotool types a
key and the time runs until its byte reaches the host (st: a flooding program inside st that
reads its own terminal).

Usage: bench/e2e_bench.py [--build DIR] [--size BYTES] [--display :181] [--only kind,...]
                          [--parts streams,latency,idle,startup,transfers]
Build DIR should be a Release or RelWithDebInfo build of orvex32d.
"""
import argparse
import os
import pty
import random
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CSI = "\x1b["


# ---- the streams ----

def words(rng, n):
    return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz    ") for _ in range(n))


def repeat(size, piece):
    """Pieces until the stream holds size bytes of UTF-8."""
    out, n = [], 0
    while n < size:
        text = piece()
        out.append(text)
        n += len(text.encode())
    return "".join(out)


def text_line(rng, alphabet=None, longest=79):
    if alphabet:
        return "".join(rng.choice(alphabet) for _ in range(rng.randint(5, longest))) + "\r\n"
    return words(rng, rng.randint(5, longest)) + "\r\n"


def gen_scrolling(rng, size):
    return repeat(size, lambda: text_line(rng))


def gen_region(top, rng, size):
    # a 10-row region at the top or bottom, each line feed scrolls it
    region = CSI + ("1;10r" if top else "14;23r") + CSI + ("10;1H" if top else "23;1H")
    return CSI + "2J" + region + repeat(size, lambda: text_line(rng)) + CSI + "r"


def dense_screen(rng):
    return CSI + "H" + "".join(CSI + "%d;%dm" % (30 + rng.randrange(8), 40 + rng.randrange(8)) + words(rng, 8)
                               for _ in range(24 * 80 // 8))


def gen_dense(rng, size):
    return repeat(size, lambda: dense_screen(rng)) + CSI + "0m"


def medium_screen(rng):
    # a colour or a rendition before every two or three characters, as an editor's syntax
    # colouring writes a screen
    pieces = ("%d" % (30 + rng.randrange(8)), "%d;%d" % (30 + rng.randrange(8), 40 + rng.randrange(8)), "1", "0", "7")
    return CSI + "H" + "".join(CSI + rng.choice(pieces) + "m" + words(rng, rng.randint(2, 3))
                               for _ in range(24 * 80 * 2 // 5))


def gen_medium(rng, size):
    return repeat(size, lambda: medium_screen(rng)) + CSI + "0m"


def gen_light(rng, size):
    return repeat(size, lambda: CSI + "H" + "".join(chr(rng.randint(0x21, 0x7E)) for _ in range(80 * 23)))


def gen_cursor(rng, size):
    return repeat(size, lambda: CSI + "%d;%dH%s" % (rng.randint(1, 24), rng.randint(1, 80), chr(rng.randint(0x21, 0x7E))))


def vim_screen(rng):
    s = CSI + "H" + CSI + "2J"
    for r in range(1, 24):
        s += CSI + "%d;1H" % r + CSI + "33m%4d " % r + CSI + "0m" + words(rng, rng.randint(0, 70)) + CSI + "K"
    s += CSI + "24;1H" + CSI + "7m-- INSERT --" + CSI + "0m" + CSI + "%d;%dH" % (rng.randint(1, 23), 6)
    return s + "".join(CSI + "@" + chr(rng.randint(0x61, 0x7A)) for _ in range(40))  # typing into a line


def gen_vim(rng, size):
    return repeat(size, lambda: vim_screen(rng))


def gen_utf8(rng, size):
    alphabet = "äöüßéèàçñøåÆÖЖЯжяλπΩ€—…“”‚¡¿→←↑↓█▒░abc  "
    return repeat(size, lambda: text_line(rng, alphabet, 70))


def gen_utf8_decoded(rng, size):
    # the same text with the host's characters decoded as UTF-8: CHARSET UTF8 through the
    # in-band function channel first (FS line GS)
    return "\x1cCHARSET UTF8\x1d" + gen_utf8(rng, size)


STREAMS = {
    "scrolling": gen_scrolling,
    "scroll_top_region": lambda r, s: gen_region(True, r, s),
    "scroll_bottom_region": lambda r, s: gen_region(False, r, s),
    "dense_cells": gen_dense,
    "medium_cells": gen_medium,
    "light_cells": gen_light,
    "cursor_motion": gen_cursor,
    "vim_session": gen_vim,
    "utf8_text": gen_utf8,
    "utf8_decoded": gen_utf8_decoded,
}


# ---- hosts ----

def serve_telnet():
    """A listening socket on loopback for one connection."""
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    return srv


SETTLE = b"\x1b[6n"  # asked and answered before the clock starts


def wait_for_report(fd, recv, timeout):
    """Reads until a cursor position report ends (its R); False on time-out."""
    tail, start = b"", time.monotonic()
    while time.monotonic() - start < timeout:
        r, _, _ = select.select([fd], [], [], 0.5)
        if r:
            try:
                tail = (tail + recv())[-64:]
            except (BlockingIOError, OSError):
                continue
            if b"R" in tail:
                return True
    return False


def send_all(send, fd, data, timeout):
    done, start = 0, time.monotonic()
    while done < len(data) and time.monotonic() - start < timeout:
        _, w, _ = select.select([], [fd], [], 1)
        if w:
            try:
                done += send(data[done:done + 65536])
            except BlockingIOError:
                pass
    return done == len(data)


def feed_and_wait(send, recv, fd, data, timeout=120):
    """Seconds from the first byte of data to the answer of the report that follows it, once
    the terminal has answered a first report and settled."""
    if not send_all(send, fd, SETTLE, 30) or not wait_for_report(fd, recv, 30):
        return None
    time.sleep(0.5)
    out = data + b"\x18\x1b[6n"  # CAN ends any sequence the stream left open
    start = time.monotonic()
    done = 0
    tail = b""
    while time.monotonic() - start < timeout:
        r, w, _ = select.select([fd], [fd] if done < len(out) else [], [], 1)
        if r:
            try:
                b = recv()
            except (BlockingIOError, OSError):
                b = b""
            if done >= len(out):
                tail = (tail + b)[-64:]
                if b"R" in tail:
                    return time.monotonic() - start
        if w:
            try:
                done += send(out[done:done + 65536])
            except BlockingIOError:
                pass
    return None


def orvex_env(cfg, display):
    env = dict(os.environ)
    env["ORVEX_CONFIG_DIR"] = cfg
    env["ORVEX_MSGBOX_ANSWERS"] = "no,no,no,no"
    if display:
        env["DISPLAY"] = display
        env["NO_AT_BRIDGE"] = "1"
        env.pop("ORVEX_DISPLAY", None)
    else:
        env["ORVEX_DISPLAY"] = "headless"
    return env


def answer_first_run(display, until):
    """In a window a start without settings shows the first-run dialog: Return answers it."""
    while not until.is_set():
        found = xdotool(display, "search", "--name", "Welcome to OrvexWin").split()
        if found:
            xdotool(display, "windowfocus", "--sync", found[0])
            time.sleep(0.3)
            xdotool(display, "key", "Return")
        until.wait(0.2)


def telnet_session(prog, display, work):
    """Starts orvex32d on a loopback host and runs work(connection, process) once it calls."""
    srv = serve_telnet()
    port = srv.getsockname()[1]
    result = None
    with tempfile.TemporaryDirectory() as cfg:
        p = subprocess.Popen([prog, "127.0.0.1", str(port)], env=orvex_env(cfg, display),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        srv.settimeout(20)
        connected = threading.Event()
        if display:
            threading.Thread(target=answer_first_run, args=(display, connected), daemon=True).start()
        try:
            c, _ = srv.accept()
            connected.set()
            result = work(c, p)
            c.close()
        except socket.timeout:
            pass
        connected.set()
        p.kill()
        p.wait()
    srv.close()
    return result


def run_orvex_telnet(prog, data, display):
    def feed(c, _):
        c.setblocking(False)
        return feed_and_wait(c.send, lambda: c.recv(65536), c, data)
    return telnet_session(prog, display, feed)


def run_orvex_serial(prog, data):
    master, slave = pty.openpty()
    os.set_blocking(master, False)
    import tty
    tty.setraw(slave)
    with tempfile.TemporaryDirectory() as cfg:
        env = orvex_env(cfg, None)
        env["ORVEX_COM1"] = os.ttyname(slave)
        p = subprocess.Popen([prog, "/TS"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        secs = feed_and_wait(lambda b: os.write(master, b), lambda: os.read(master, 65536), master, data)
        p.kill()
        p.wait()
    os.close(master)
    os.close(slave)
    return secs


VTERM_C = r"""
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vterm.h>
static int damage(VTermRect r, void* u) { (void)r; (void)u; return 1; }
int main(int argc, char** argv) {
  FILE* f = fopen(argv[1], "rb"); fseek(f, 0, SEEK_END); long n = ftell(f); rewind(f);
  char* buf = malloc(n); if (fread(buf, 1, n, f) != (size_t)n) return 1;
  VTerm* vt = vterm_new(24, 80); vterm_set_utf8(vt, 1);
  VTermScreen* s = vterm_obtain_screen(vt);
  static VTermScreenCallbacks cb = {.damage = damage};
  vterm_screen_set_callbacks(s, &cb, NULL); vterm_screen_reset(s, 1);
  struct timespec a, b; clock_gettime(CLOCK_MONOTONIC, &a);
  for (long i = 0; i < n; i += 4096) vterm_input_write(vt, buf + i, (size_t)(n - i < 4096 ? n - i : 4096));
  vterm_screen_flush_damage(s);
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%.6f\n", (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9);
  return 0;
}
"""


def build_vterm_feeder(work):
    src, exe = os.path.join(work, "vt.c"), os.path.join(work, "vt")
    open(src, "w").write(VTERM_C)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "vterm"], capture_output=True, text=True)
    if flags.returncode != 0:
        return None
    r = subprocess.run(["cc", "-O2", src, "-o", exe] + flags.stdout.split(), capture_output=True)
    return exe if r.returncode == 0 else None


def run_vterm(exe, path):
    r = subprocess.run([exe, path], capture_output=True, text=True)
    return float(r.stdout) if r.returncode == 0 else None


INSIDE_PY = r"""
import os, select, subprocess, sys, termios, time, tty
path, log = sys.argv[1], sys.argv[2]
fd = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(fd)
tty.setraw(fd)


def report():
    os.write(fd, b"\x1b[6n")
    tail, start = b"", time.monotonic()
    while time.monotonic() - start < 120:
        r, _, _ = select.select([fd], [], [], 0.5)
        if r:
            tail = (tail + os.read(fd, 64))[-64:]
            if b"R" in tail:
                return True
    return False


ok = report()
time.sleep(0.5)
start = time.monotonic()
ok = ok and subprocess.run(["cat", path]).returncode == 0
os.write(fd, b"\x18")
ok = ok and report()
secs = time.monotonic() - start
termios.tcsetattr(fd, termios.TCSANOW, saved)
with open(log, "w") as f:
    f.write("%.6f\n" % secs if ok else "failed\n")
"""


def run_in_terminal(cmd, path, display, work):
    """Seconds for `cat` of the file inside a terminal program, timed from inside it: from a
    settled terminal to the answer of a cursor position request after the stream."""
    script, log = os.path.join(work, "inside.py"), os.path.join(work, "inside.log")
    open(script, "w").write(INSIDE_PY)
    if os.path.exists(log):
        os.unlink(log)
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(cmd + ["-e", "/usr/bin/python3", script, path, log], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    try:
        text = open(log).read().strip()
        return float(text)
    except (OSError, ValueError):
        return None


def proc_status(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def private_mb(pid):
    """Private memory (clean and dirty pages of this process alone) in MB."""
    total = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    total += int(line.split()[1])
    except OSError:
        return 0.0
    return total / 1024.0


def idle_figures(pid, seconds=3.0):
    """Wake-ups a second (context switches), resident and private memory in MB after a quiet
    spell."""
    time.sleep(1.0)
    before = proc_status(pid, "voluntary_ctxt_switches") + proc_status(pid, "nonvoluntary_ctxt_switches")
    time.sleep(seconds)
    after = proc_status(pid, "voluntary_ctxt_switches") + proc_status(pid, "nonvoluntary_ctxt_switches")
    return (after - before) / seconds, proc_status(pid, "VmRSS") / 1024.0, private_mb(pid)


def idle_orvex(prog, display):
    def idle(c, p):
        c.send(b"login: ")
        return idle_figures(p.pid)
    return telnet_session(prog, display, idle) or (0.0, 0.0, 0.0)


def idle_terminal(cmd, display):
    env = dict(os.environ, DISPLAY=display)
    p = subprocess.Popen(cmd + ["-e", "sleep", "30"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    figures = idle_figures(p.pid)
    p.kill()
    p.wait()
    return figures


def first_window_seconds(cmd, display, env, timeout=30):
    """Seconds from starting a program to the first window of it that is mapped."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    secs = None
    try:
        while time.monotonic() - start < timeout:
            if xdotool(display, "search", "--onlyvisible", "--pid", str(p.pid)).split():
                secs = time.monotonic() - start
                break
            time.sleep(0.005)
    finally:
        p.kill()
        p.wait()
    return secs


def startup_orvex(prog, display):
    """orvex32d on a loopback host: the window opens with the host's first output."""
    srv = serve_telnet()
    port = srv.getsockname()[1]

    def greet():
        srv.settimeout(30)
        try:
            c, _ = srv.accept()
            c.send(b"login: ")
            time.sleep(5)
            c.close()
        except OSError:
            pass
    t = threading.Thread(target=greet, daemon=True)
    t.start()
    with tempfile.TemporaryDirectory() as cfg:
        env = orvex_env(cfg, display)
        secs = first_window_seconds([prog, "127.0.0.1", str(port)], display, env)
    srv.close()
    return secs


def startup_terminal(cmd, display):
    env = dict(os.environ, DISPLAY=display)
    return first_window_seconds(cmd + ["-e", "sleep", "30"], display, env)


def run_transfer_bench(build, name):
    """The output of a transfer benchmark of the build (Zmodem, Kermit), or why not."""
    exe = os.path.join(build, "bench", name)
    if not os.access(exe, os.X_OK):
        return "  %s: not built" % name
    r = subprocess.run([exe], capture_output=True, text=True, timeout=1800)
    return "\n".join("  " + line for line in r.stdout.splitlines())


FLOOD_PY = r"""
import os, select, sys, termios, time, tty
tty.setraw(0)
out, line, got = sys.argv[1], (b"flooding the terminal with a line of text " * 2)[:78] + b"\r\n", b""
with open(out, "w") as log:
    while True:
        os.write(1, line * 20)
        r, _, _ = select.select([0], [], [], 0)
        if r:
            got = os.read(0, 64)
            log.write("%.6f %s\n" % (time.clock_gettime(time.CLOCK_MONOTONIC), got.decode(errors="replace")))
            log.flush()
            if b"q" in got:
                break
"""


def xdotool(display, *args):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True, timeout=20).stdout


def find_window(display, name, timeout=20):
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        found = xdotool(display, "search", "--name", name).split()
        if found:
            return found[0]
        time.sleep(0.2)
    return None


def press_keys(display, window, arrived, presses=25):
    """Median and worst milliseconds from xdotool's key press to arrived() seeing the byte."""
    xdotool(display, "windowfocus", "--sync", window)
    time.sleep(1.0)
    delays = []
    for i in range(presses):
        key = chr(ord("a") + i % 26)
        env = dict(os.environ, DISPLAY=display)
        start = time.monotonic()
        # xdotool runs beside the wait: its key press arrives well before it ends
        typer = subprocess.Popen(["xdotool", "key", key], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        at = arrived(key)
        typer.wait()
        if at:
            delays.append((at - start) * 1000)
        time.sleep(0.05)
    delays.sort()
    return (delays[len(delays) // 2], delays[-1]) if delays else None


def latency_orvex(prog, display):
    line = (b"flooding the terminal with a line of text " * 2)[:78] + b"\r\n"

    def work(c, p):
        c.setblocking(False)
        window = find_window(display, "OrvexWin  -")
        if not window:
            return None
        got = []

        def arrived(key):
            start = time.monotonic()
            while time.monotonic() - start < 5:
                _, w, _ = select.select([], [c], [], 0)
                if w:
                    try:
                        c.send(line * 20)
                    except BlockingIOError:
                        pass
                r, _, _ = select.select([c], [], [], 0.0005)
                if r:
                    data = c.recv(4096)
                    if key.encode() in data:
                        return time.monotonic()
            return None
        return press_keys(display, window, arrived)
    return telnet_session(prog, display, work)


def latency_terminal(cmd, display, work):
    log = os.path.join(work, "keys.log")
    script = os.path.join(work, "flood.py")
    open(script, "w").write(FLOOD_PY)
    open(log, "w").close()
    env = dict(os.environ, DISPLAY=display)
    title = ["-T" if cmd[0] == "xterm" else "-t", "floodterm"]
    p = subprocess.Popen(cmd + title + ["-e", "python3", script, log], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = find_window(display, "floodterm")
        if not window:
            return None
        seen = [0]

        def arrived(key):
            start = time.monotonic()
            while time.monotonic() - start < 5:
                lines = open(log).read().splitlines()
                for entry in lines[seen[0]:]:
                    seen[0] += 1
                    at, _, text = entry.partition(" ")
                    if key in text:
                        return float(at)
                time.sleep(0.0005)
            return None
        return press_keys(display, window, arrived)
    finally:
        p.kill()
        p.wait()


def fmt_latency(figures):
    return "median %6.1f ms  worst %6.1f ms" % figures if figures else "failed"


def fmt_rate(size, secs):
    return "%8.2f MB/s" % (size / secs / 1e6) if secs else "    failed  "


def ratio(a, b):
    return "%7.2f" % (b / a) if a and b else "    -  "


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build-release"))
    ap.add_argument("--size", type=int, default=1_000_000)
    ap.add_argument("--display", default=":181")
    ap.add_argument("--only", default="")
    ap.add_argument("--parts", default="streams,latency,idle,startup,transfers")
    args = ap.parse_args()
    parts = args.parts.split(",")
    prog = os.path.join(args.build, "terminal", "orvex32d")
    if not os.access(prog, os.X_OK):
        sys.exit("no orvex32d in %s (build it: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release)" % args.build)
    kinds = [k for k in STREAMS if not args.only or k in args.only.split(",")]
    work = tempfile.mkdtemp(prefix="orvex-e2e-")
    xvfb = None
    try:
        vt = build_vterm_feeder(work)
        xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        terms = [(name, cmd) for name, cmd in (("st", ["st"]), ("xterm", ["xterm", "-geometry", "80x24"]))
                 if shutil.which(cmd[0])]
        if "streams" in parts:
            print("stream                 size | headless telnet   serial      libvterm   ratio | window      "
                  + "  ".join("%-10s ratio" % n for n, _ in terms))
        for kind in kinds if "streams" in parts else []:
            text = STREAMS[kind](random.Random(kind), args.size)
            data = text.encode()
            path = os.path.join(work, kind + ".txt")
            open(path, "wb").write(data)
            size = len(data)
            tel = run_orvex_telnet(prog, data, None)
            ser = run_orvex_serial(prog, data)
            lib = run_vterm(vt, path) if vt else None
            win = run_orvex_telnet(prog, data, args.display)
            row = "%-20s %7d | %s %s %s %s | %s" % (kind, size, fmt_rate(size, tel), fmt_rate(size, ser),
                                                   fmt_rate(size, lib), ratio(tel, lib), fmt_rate(size, win))
            for _, cmd in terms:
                t = run_in_terminal(cmd, path, args.display, work)
                row += " %s %s" % (fmt_rate(size, t), ratio(win, t))
            print(row, flush=True)
        if "latency" in parts and shutil.which("xdotool"):
            print("\nkey to host while output floods the window")
            print("  orvex32d            %s" % fmt_latency(latency_orvex(prog, args.display)), flush=True)
            for name, cmd in terms:
                print("  %-18s  %s" % (name, fmt_latency(latency_terminal(cmd, args.display, work))), flush=True)
        if "idle" in parts:
            print("\nidle at a prompt: wake-ups a second, resident MB, private MB")
            print("  orvex32d headless   %6.1f  %6.1f  %6.1f" % idle_orvex(prog, None))
            print("  orvex32d window     %6.1f  %6.1f  %6.1f" % idle_orvex(prog, args.display))
            for name, cmd in terms:
                print("  %-18s  %6.1f  %6.1f  %6.1f" % ((name,) + idle_terminal(cmd, args.display)))
        if "startup" in parts and shutil.which("xdotool"):
            print("\nstart-up to the first mapped window, seconds")
            secs = startup_orvex(prog, args.display)
            print("  orvex32d            %s" % ("%6.3f" % secs if secs else "failed"))
            for name, cmd in terms:
                secs = startup_terminal(cmd, args.display)
                print("  %-18s  %s" % (name, "%6.3f" % secs if secs else "failed"), flush=True)
        if "transfers" in parts:
            print("\nZmodem receive and send against lrzsz (bench_zmodem_bench)")
            print(run_transfer_bench(args.build, "bench_zmodem_bench"), flush=True)
            print("\nKermit against C-Kermit (bench_kermit_bench)")
            print(run_transfer_bench(args.build, "bench_kermit_bench"), flush=True)
        print("(ratio: orvex32d's speed over the other's; at least 1.00 meets the goal)")
    finally:
        if xvfb:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
