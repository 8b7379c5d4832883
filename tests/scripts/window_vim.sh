#!/bin/bash
# vim on the serial line of the real window under Xvfb (a pty of 24 x 80 rows with
# TERM=vt220 and the 8-bit C locale of a VT220) opening a small file: its start-up asks how the terminal takes a device
# control string (ESC P zz ESC \) and where the cursor is, then draws its first screen. The
# screen dump must show that screen as an independent VT model (python3-pyte) shows vim's
# own output of the same start: no text of the string, nothing garbled, without a redraw.
# (A file, not the intro screen, whose text vim picks by the clock.)
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/window_session.sh" "$1" 331 339 vim
/usr/bin/python3 -c 'import pyte' 2>/dev/null || { echo "skipped: python3-pyte missing"; exit 0; }
fail=0
printf 'first line of the file\n\tindented with a tab\nlast line\n' >"$work/sample.txt"
vim_args=(-u NONE -N -i NONE sample.txt)

# The oracle: vim's output of its start on a pty of the same size, fed to pyte.
/usr/bin/python3 - "$work/vim.out" "${vim_args[@]}" <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time
pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "vt220"
    os.environ["LC_ALL"] = "C"
    os.execvp("vim", ["vim"] + sys.argv[2:])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
out, end = b"", time.time() + 2
while time.time() < end:
    if select.select([fd], [], [], 0.1)[0]:
        try:
            out += os.read(fd, 65536)
        except OSError:
            break
os.write(fd, b"\x1b:qa!\r")
time.sleep(0.3)
os.kill(pid, 9)
open(sys.argv[1], "wb").write(out)
PY
/usr/bin/python3 "$here/pyte_screen.py" "$work/vim.out" 80 24 | head -24 | sed 's/ *$//' >"$work/expected"
grep -q "^last line" "$work/expected" || { echo "the oracle shows no vim screen:"; cat "$work/expected"; exit 1; }

start
stty rows 24 cols 80 <"$work/host"
TERM=vt220 LC_ALL=C vim "${vim_args[@]}" <"$work/host" >"$work/host" 2>&1 &
pids+=($!)
# The first screen is complete when the dump shows its last line of text.
for _ in $(seq 50); do
  sleep 0.2
  rm -f "$work/dump.txt"
  kill -USR1 "$prog_pid"
  for _ in $(seq 20); do [ -s "$work/dump.txt" ] && break; sleep 0.05; done
  grep -q '^"sample.txt"' "$work/dump.txt" 2>/dev/null && grep -q "^last line" "$work/dump.txt" && break
done
head -24 "$work/dump.txt" >"$work/shown"
if ! diff "$work/expected" "$work/shown" >"$work/diff"; then
  echo "vim's first screen differs from the VT model (< model, > window):"
  cat "$work/diff"
  fail=1
fi
grep -q "zz" "$work/shown" && { echo "the control string shows"; fail=1; }
[ -n "${ORVEX_SHOT:-}" ] && import -window root "$ORVEX_SHOT"
end_orvex || { echo "no end on SIGTERM"; fail=1; }
[ $fail -eq 0 ] && echo ok
exit $fail
