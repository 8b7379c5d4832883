"""hostferry alone on a pty, with this script playing the emulator.

The script reads hostferry's function lines from the pty master, answers "00" or
"01" as the emulator does, and sends a PC text file the way the emulator's TRANSMIT
sends it. It then checks the UNIX file, hostferry's messages and exit status, and
that the terminal settings are the same after the run as before.

Usage: hostferry_pty.py <hostferry binary>
"""
import os
import re
import select
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time

FS, GS = b"\x1c", b"\x1d"
END = b"\x04"
PROG = None
FAILURES = []


# ---- the PC side: how TRANSMIT reads a text file and puts it on the line ----

def pc_text_lines(data):
    """Lines of a PC text file: CR LF, LF or a lone CR end a line; ^Z ends the text."""
    data = data.split(b"\x1a", 1)[0]
    lines = re.split(rb"\r\n|\n|\r", data)
    if lines and lines[-1] == b"":
        lines.pop()  # the last line end closes the last line, it does not open one
    return lines


def transmit_stream(data):
    """Each line in pieces of at most 255 characters, CR after its last piece; ^D CR at the end."""
    out = bytearray()
    for line in pc_text_lines(data):
        pieces = [line[k:k + 255] for k in range(0, len(line), 255)] or [b""]
        for piece in pieces[:-1]:
            out += piece
        out += pieces[-1] + b"\r"
    return bytes(out) + END + b"\r"


def unix_file_for(data, icrnl=True):
    end = b"\n" if icrnl else b"\r"
    return b"".join(line + end for line in pc_text_lines(data))


def function_line(text, opost=True):
    return FS + text + GS + (b"\r\n" if opost else b"\n")


# ---- one hostferry run on a pty ----

class Session:
    def __init__(self, args, cwd, env=None, tty=None, typeahead=b""):
        self.master, self.slave = os.openpty()
        attrs = termios.tcgetattr(self.slave)
        if tty:
            tty(attrs)
            termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.before = termios.tcgetattr(self.slave)
        self.stty_before = self.stty()
        if typeahead:
            os.write(self.master, typeahead)
            while select.select([self.master], [], [], 0.2)[0]:
                os.read(self.master, 4096)  # its echo came before the command started
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.out = bytearray()
        self.lock = threading.Condition()
        self.stop = False
        self.paused = False
        self.proc = subprocess.Popen([PROG] + args, stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, cwd=cwd, env=full_env,
                                     start_new_session=True, umask=0o022)
        self.reader = threading.Thread(target=self.read_master, daemon=True)
        self.reader.start()

    def stty(self):
        return subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True,
                              check=True).stdout.strip()

    def read_master(self):
        while not self.stop:
            if self.paused:
                time.sleep(0.05)
                continue
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.out += data
                self.lock.notify_all()

    def expect(self, needle, timeout=5.0):
        deadline = time.time() + timeout
        with self.lock:
            while needle not in self.out:
                left = deadline - time.time()
                if left <= 0:
                    raise AssertionError(f"waited for {needle!r}, got {bytes(self.out)!r}")
                self.lock.wait(left)

    def send(self, data):
        for k in range(0, len(data), 1024):
            os.write(self.master, data[k:k + 1024])

    def finish(self, timeout=10.0):
        """Exit status; also checks that the terminal is as it was."""
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"hostferry did not end; output {bytes(self.output())!r}")
        time.sleep(0.1)
        after = termios.tcgetattr(self.slave)
        check(after == self.before, f"terminal settings changed: {self.before} -> {after}")
        check(self.stty() == self.stty_before, "stty -g differs after the run")
        return rc

    def leftover_input(self):
        """What a shell would read next from the terminal."""
        attrs = termios.tcgetattr(self.slave)
        raw = list(attrs)
        raw[3] &= ~termios.ICANON
        raw[6] = list(attrs[6])
        raw[6][termios.VMIN] = 0
        raw[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        try:
            return os.read(self.slave, 65536)
        except BlockingIOError:
            return b""
        finally:
            termios.tcsetattr(self.slave, termios.TCSANOW, attrs)

    def stop_reading_and_fill(self):
        """The emulator stops reading: nothing more leaves the terminal's output queue,
        which is filled up to the brim."""
        self.paused = True
        time.sleep(0.1)
        fd = os.open(os.ttyname(self.slave), os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
        try:
            while True:
                os.write(fd, b"x" * 1024)
        except BlockingIOError:
            pass
        finally:
            os.close(fd)

    def output(self):
        with self.lock:
            return bytes(self.out)

    def close(self):
        self.stop = True
        self.reader.join()
        os.close(self.master)
        os.close(self.slave)


def check(cond, text):
    if not cond:
        raise AssertionError(text)


def no_temp_files(folder):
    left = [n for n in os.listdir(folder) if n.startswith(".hostferry.")]
    check(not left, f"temporary files left: {left}")


def folder_with_file(work, contents):
    """A fresh folder, with out.txt holding contents unless they are None."""
    folder = tempfile.mkdtemp(dir=work)
    path = os.path.join(folder, "out.txt")
    if contents is not None:
        with open(path, "wb") as f:
            f.write(contents)
    return folder, path


def open_dialogue(s, pc, reply=b"00\r", opost=True):
    """Checks the opening function lines, answers, and waits for TRANSMIT when answered 00."""
    s.expect(b"OPENI/S")
    s.expect(GS, 2)
    head = function_line(b"CLOSEI", opost) + function_line(b"OPENI/S " + pc, opost)
    s.expect(head)
    check(s.output().startswith(head), f"first bytes {s.output()!r}")
    s.send(reply)
    if reply.startswith(b"00"):
        s.expect(function_line(b"TRANSMIT TRAILER " + END, opost))


# ---- cases ----

def lines_of(n, width):
    return b"".join(bytes([0x41 + k % 26]) * width + b"\r\n" for k in range(n))


def set_flag(field, flag, on):
    def tweak(attrs):
        attrs[field] = attrs[field] | flag if on else attrs[field] & ~flag
    return tweak


# name, PC file contents, tty tweak, reply, icrnl, opost
TRANSFERS = [
    ("three lines", b"first line\r\nsecond\r\nthird\r\n", None, b"00\r", True, True),
    ("an empty line", b"AB\r\n\r\nC\r\n", None, b"00\r", True, True),
    ("a 300-character line", b"x" * 300 + b"\r\n", None, b"00\r", True, True),
    ("an 8000-byte file", lines_of(100, 78), None, b"00\r", True, True),
    ("20000 bytes, several full buffers", lines_of(250, 79), None, b"00\r", True, True),
    ("last line without line end", b"one\r\ntwo", None, b"00\r", True, True),
    ("lone CR and ^Z in the PC text", b"A\rB\r\nC\r\n\x1aNOT SENT\r\n", None, b"00\r", True, True),
    ("empty file", b"", None, b"00\r", True, True),
    ("answer with a line feed after CR", b"AB\r\nCD\r\n", None, b"00\r\n", True, True),
    ("no CR-to-NL mapping", b"AB\r\nCD\r\n", set_flag(0, termios.ICRNL, False), b"00\r", False, True),
    ("output without post-processing", b"AB\r\n", set_flag(1, termios.OPOST, False), b"00\r", True, False),
]


def run_transfer(work, name, content, tty, reply, icrnl, opost):
    folder = tempfile.mkdtemp(dir=work)
    s = Session(["out.txt", "pc.txt"], folder, tty=tty)
    try:
        open_dialogue(s, b"pc.txt", reply, opost)
        s.send(transmit_stream(content))
        rc = s.finish()
        want = unix_file_for(content, icrnl)
        got = open(os.path.join(folder, "out.txt"), "rb").read()
        check(got == want, f"file {got[:80]!r}... ({len(got)}) != {want[:80]!r}... ({len(want)})")
        nl = b"\r\n" if opost else b"\n"
        summary = b"Lines: %d  Bytes: %d" % (want.count(b"\n"), len(want)) + nl
        check(rc == 0, f"exit status {rc}, output {s.output()[-200:]!r}")
        check(s.output().endswith(summary), f"output ends {s.output()[-80:]!r}, want {summary!r}")
        tail = s.output().split(function_line(b"TRANSMIT TRAILER " + END, opost), 1)[1]
        check(b"\x07" in tail, "no BEL at the end marker")
        check(b"transmit off" not in s.output(), "transmit off after a good transfer")
        mode = stat.S_IMODE(os.stat(os.path.join(folder, "out.txt")).st_mode)
        check(mode == 0o644, f"new file mode {oct(mode)}")
        no_temp_files(folder)
    finally:
        s.close()


def case_one_argument(work):
    folder = tempfile.mkdtemp(dir=work)
    s = Session(["same.txt"], folder)
    try:
        open_dialogue(s, b"same.txt")
        s.send(transmit_stream(b"x\r\n"))
        check(s.finish() == 0, "exit status")
        check(open(os.path.join(folder, "same.txt"), "rb").read() == b"x\n", "file")
    finally:
        s.close()


def case_control_bytes_are_data(work):
    """Signal, flow-control and editing keys inside the data are stored, not obeyed."""
    folder = tempfile.mkdtemp(dir=work)
    data = b"a\x03b\x1cc\x1ad\x13e\x11f\x16g\x0fh\x7fi\x15j\x17k\x12l"
    s = Session(["out.txt", "pc.txt"], folder)
    try:
        open_dialogue(s, b"pc.txt")
        s.send(data + b"\r" + END + b"\r")
        rc = s.finish()
        check(rc == 0, f"exit status {rc}, output {s.output()!r}")
        got = open(os.path.join(folder, "out.txt"), "rb").read()
        check(got == data + b"\n", f"file {got!r}")
    finally:
        s.close()


def case_after_end_marker(work):
    """The first ^D ends the file; what follows is neither stored nor left to the shell."""
    folder = tempfile.mkdtemp(dir=work)
    s = Session(["out.txt", "pc.txt"], folder)
    try:
        open_dialogue(s, b"pc.txt")
        s.send(b"AB\r" + END + b"\rrm -rf junk\r")
        time.sleep(0.1)  # more of the text arrives after the marker has been read
        s.send(b"rm -rf more\r" + END + b"\r")
        rc = s.finish()
        check(rc == 0, f"exit status {rc}")
        check(open(os.path.join(folder, "out.txt"), "rb").read() == b"AB\n", "file")
        check(s.output().endswith(b"Lines: 1  Bytes: 3\r\n"), f"output {s.output()[-60:]!r}")
        left = s.leftover_input()
        check(left == b"", f"left for the shell: {left!r}")
    finally:
        s.close()


def case_typeahead(work):
    """Keys typed before the command started are not taken for the answer."""
    folder = tempfile.mkdtemp(dir=work)
    s = Session(["out.txt", "pc.txt"], folder, typeahead=b"01\r")
    try:
        open_dialogue(s, b"pc.txt")
        s.send(transmit_stream(b"ok\r\n"))
        check(s.finish() == 0, f"exit status, output {s.output()!r}")
        check(open(os.path.join(folder, "out.txt"), "rb").read() == b"ok\n", "file")
    finally:
        s.close()


def case_existing_file_replaced(work):
    """A complete transfer replaces the file and keeps its permissions."""
    folder, path = folder_with_file(work, b"old contents, longer than the new ones\n")
    os.chmod(path, 0o600)
    s = Session(["out.txt", "pc.txt"], folder)
    try:
        open_dialogue(s, b"pc.txt")
        s.send(transmit_stream(b"new\r\n"))
        check(s.finish() == 0, "exit status")
        check(open(path, "rb").read() == b"new\n", "file")
        check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "mode not kept")
        no_temp_files(folder)
    finally:
        s.close()


def case_missing_pc_file(work):
    for existing in (b"old contents\n", None):
        folder, path = folder_with_file(work, existing)
        s = Session(["out.txt", "missing.txt"], folder)
        try:
            open_dialogue(s, b"missing.txt", b"01\r")
            rc = s.finish()
            check(rc == 1, f"exit status {rc}")
            out = s.output()
            check(out.endswith(b"Can't open PC file named missing.txt\r\n"), f"output {out!r}")
            check(b"TRANSMIT" not in out and b"transmit off" not in out, f"output {out!r}")
            if existing is None:
                check(not os.path.exists(path), "UNIX file created for a missing PC file")
            else:
                check(open(path, "rb").read() == existing, "UNIX file changed")
            no_temp_files(folder)
        finally:
            s.close()


def case_dev_full(work):
    """A full disk: ENOSPC, the emulator is told to stop, status 1."""
    for size in (3, 20000):  # at the end marker, and from a full buffer
        content = lines_of(size // 80 or 1, 78) if size > 3 else b"AB\r\n"
        s = Session(["/dev/full", "pc.txt"], work)
        try:
            open_dialogue(s, b"pc.txt")
            s.send(transmit_stream(content))
            rc = s.finish()
            out = s.output()
            check(rc == 1, f"exit status {rc}")
            check(b"ENOSPC" in out, f"output {out[-200:]!r}")
            check(function_line(b"transmit off") in out.split(b"ENOSPC", 1)[1], "no transmit off")
            check(b"Lines:" not in out, "summary after a failure")
        finally:
            s.close()


def case_cannot_open(work):
    names = ["no/such/folder/out.txt", "/proc/hostferry-test.txt"]
    if os.geteuid() != 0:  # root writes into read-only folders anyway
        locked = tempfile.mkdtemp(dir=work)
        os.chmod(locked, 0o555)
        names.append(os.path.join(locked, "out.txt"))
    for name in names:
        s = Session([name, "pc.txt"], work)
        try:
            rc = s.finish()
            out = s.output()
            check(rc == 1, f"exit status {rc}")
            check(out == b"Can not open " + name.encode() + b"\r\n", f"output {out!r}")
        finally:
            s.close()


def case_usage(work):
    for args in ([], ["out.txt", "p" * 300], ["out.txt", "a\x1db"]):
        s = Session(args, work)
        try:
            rc = s.finish()
            check(rc == 1, f"exit status {rc}")
            check(s.output().startswith(b"Format is: hostferry <unixfilename> [<pcfilename>]\r\n\r\n")
                  and b"read as text" in s.output(), f"output {s.output()!r}")
        finally:
            s.close()
    check(not os.path.exists(os.path.join(work, "out.txt")), "file created for a usage error")


def case_silence(work):
    """No answer, or a transfer that stops: status 1 after the set silence."""
    env = {"HOSTFERRY_TIMEOUT": "1"}
    for stage in ("answer", "data"):
        folder, path = folder_with_file(work, b"old\n")
        s = Session(["out.txt", "pc.txt"], folder, env=env)
        try:
            if stage == "answer":
                s.expect(b"OPENI/S pc.txt" + GS)
            else:
                open_dialogue(s, b"pc.txt")
                s.send(b"partial line\rand more")
            start = time.time()
            rc = s.finish(timeout=15)
            check(rc == 1, f"exit status {rc}")
            check(time.time() - start < 6, "gave up too late")
            out = s.output()
            check(b"No data from PC for 1 seconds" in out, f"output {out!r}")
            if stage == "data":
                check(function_line(b"transmit off") in out, "no transmit off")
            else:
                check(out.count(function_line(b"CLOSEI")) == 2, "no CLOSEI after the silent answer")
            check(open(path, "rb").read() == b"old\n", "UNIX file changed")
            no_temp_files(folder)
        finally:
            s.close()


def case_input_ends(work):
    """The line ends before the end marker (here a pipe, not a terminal): status 1."""
    folder, path = folder_with_file(work, b"old\n")
    run = subprocess.run([PROG, "out.txt", "pc.txt"], input=b"00\rhalf a file\r", cwd=folder,
                         capture_output=True, timeout=10)
    check(run.returncode == 1, f"exit status {run.returncode}")
    check(run.stdout.endswith(function_line(b"transmit off", False)), f"output {run.stdout!r}")
    check(open(path, "rb").read() == b"old\n", "UNIX file changed")
    no_temp_files(folder)


def case_signal(work):
    """A signal in the middle of a transfer restores the terminal and keeps the old file."""
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        folder, path = folder_with_file(work, b"old\n")
        s = Session(["out.txt", "pc.txt"], folder)
        try:
            open_dialogue(s, b"pc.txt")
            s.send(b"partial\r")
            s.expect(b"partial")
            s.proc.send_signal(sig)
            rc = s.finish()
            check(rc == 1, f"exit status {rc} after {sig!r}")
            check(function_line(b"transmit off") in s.output(), "no transmit off")
            check(open(path, "rb").read() == b"old\n", "UNIX file changed")
            no_temp_files(folder)
        finally:
            s.close()


def case_signal_while_the_emulator_stops_reading(work):
    """SIGTERM and SIGINT end the transfer within a second even when nothing reads the
    terminal any more, and the terminal settings come back."""
    for sig in (signal.SIGTERM, signal.SIGINT):
        folder, path = folder_with_file(work, b"old\n")
        s = Session(["out.txt", "pc.txt"], folder)
        try:
            open_dialogue(s, b"pc.txt")
            s.stop_reading_and_fill()
            started = time.time()
            s.proc.send_signal(sig)
            rc = s.finish(timeout=1.0)
            check(time.time() - started < 1.0, f"{sig!r} took {time.time() - started:.1f} s")
            check(rc == 1, f"exit status {rc} after {sig!r}")
            check(open(path, "rb").read() == b"old\n", "UNIX file changed")
            no_temp_files(folder)
        finally:
            s.paused = False
            s.close()


def main():
    global PROG
    PROG = os.path.abspath(sys.argv[1])
    cases = [(name, lambda w, c=c: run_transfer(w, *c)) for c in TRANSFERS for name in [c[0]]]
    cases += [(f.__name__[5:].replace("_", " "), f) for f in (
        case_one_argument, case_control_bytes_are_data, case_after_end_marker, case_typeahead,
        case_existing_file_replaced, case_missing_pc_file, case_dev_full, case_cannot_open,
        case_usage, case_silence, case_input_ends, case_signal,
        case_signal_while_the_emulator_stops_reading)]
    with tempfile.TemporaryDirectory() as work:
        for name, case in cases:
            try:
                case(work)
                print(f"ok    {name}")
            except AssertionError as e:
                FAILURES.append(name)
                print(f"FAIL  {name}: {e}")
    if FAILURES:
        print(f"{len(FAILURES)} failed: {', '.join(FAILURES)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
