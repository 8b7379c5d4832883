#!/bin/bash
# RUN from the real GTK window under Xvfb: the program gets a terminal window of its own
# (the desktop's x-terminal-emulator, xterm here), RUN/S waits for it and answers its exit
# code; a missing program answers -2 and opens no window; RUN waits for Enter in the
# program's window, then the emulator goes on at once.
set -u
source "$(dirname "$0")/lib/window_session.sh" "$1" 311 319 x-terminal-emulator xterm
exec 3<>"$work/host"
unset ORVEX_CONSOLE

# The program: tells whether it had a terminal, prints, and takes a moment before it ends.
cat >"$work/prints" <<EOF
#!/bin/sh
if [ -t 1 ]; then echo terminal >"$work/ran"; else echo none >"$work/ran"; fi
echo "PRINTED BY RUN \$1"
sleep 1
exit \$2
EOF
chmod +x "$work/prints"

start NONE
fail=0
terminals() { xdotool search --class xterm 2>/dev/null | wc -l; }
# The host's reply to a function line: what the line carries back, CR removed.
host_asks() {
  : >"$work/reply"
  timeout "$2" cat <&3 >"$work/reply" &
  local reader=$!
  printf '\034%s\035' "$1" >&3
  for _ in $(seq $(($2 * 10))); do grep -q $'\r' "$work/reply" && break; sleep 0.1; done
  kill $reader 2>/dev/null
  wait $reader 2>/dev/null
  tr -d '\r' <"$work/reply"
}

# RUN/S: a terminal window shows while the program runs; the reply is its exit code.
host_asks "RUN/S $work/prints one 3" 30 >"$work/answer" &
asker=$!
seen=0
for _ in $(seq 100); do [ "$(terminals)" -gt 0 ] && { seen=1; break; }; sleep 0.1; done
[ $seen -eq 1 ] || { echo "no terminal window while RUN/S ran"; fail=1; }
wait $asker
[ "$(cat "$work/answer")" = "3" ] || { echo "RUN/S answered: $(od -c "$work/answer" | head -2)"; fail=1; }
[ "$(cat "$work/ran" 2>/dev/null)" = "terminal" ] || { echo "the program had no terminal"; fail=1; }
for _ in $(seq 50); do [ "$(terminals)" -eq 0 ] && break; sleep 0.1; done
[ "$(terminals)" -eq 0 ] || { echo "the terminal window stayed"; fail=1; }

# A missing program: -2, and no window.
answer=$(host_asks "RUN/S $work/no-such-program" 10)
[ "$answer" = "-2" ] || { echo "missing program answered: $answer"; fail=1; }
[ "$(terminals)" -eq 0 ] || { echo "a window opened for a missing program"; fail=1; }

# RUN: the program's window asks for Enter before it closes, then RUN ends without asking again.
rm -f "$work/ran"
printf '\034RUN %s two 0\035' "$work/prints" >&3
terminal=""
for _ in $(seq 100); do terminal=$(xdotool search --class xterm 2>/dev/null | head -1); [ -n "$terminal" ] && break; sleep 0.1; done
[ -n "$terminal" ] || { echo "no terminal window for RUN"; fail=1; }
for _ in $(seq 50); do [ -s "$work/ran" ] && break; sleep 0.1; done
sleep 1.5  # the program has ended; its window waits for Enter
[ "$(terminals)" -gt 0 ] || { echo "RUN's window closed without Enter"; fail=1; }
if [ -n "$terminal" ]; then
  [ -n "${ORVEX_RUN_SHOT:-}" ] && import -window root "$ORVEX_RUN_SHOT"
  xdotool windowfocus --sync "$terminal" 2>/dev/null
  xdotool key Return
fi
for _ in $(seq 50); do [ "$(terminals)" -eq 0 ] && break; sleep 0.1; done
[ "$(terminals)" -eq 0 ] || { echo "Enter did not close RUN's window"; fail=1; }
# The emulator is back at once: the host's next function is answered.
answer=$(host_asks "RUN/S $work/prints three 0" 30)
[ "$answer" = "0" ] || { echo "after RUN the next RUN/S answered: $answer"; fail=1; }

end_orvex || { echo "orvex32d did not end"; fail=1; }
[ $fail -eq 0 ] && echo ok
exit $fail
