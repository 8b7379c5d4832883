# Sourced by the window tests (not a test itself): a work folder removed at exit, Xvfb on
# a free display of the caller's range, a socat pty pair ($work/line for orvex32d,
# $work/host for the test's end of the line), and the environment orvex32d runs in there.
#   xvfb_session FIRST LAST
# Sets work, display and DISPLAY; pids lists what is stopped at exit (callers add theirs),
# and a caller's before_cleanup runs first.
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.bash"

xvfb_session() {
  start_xvfb "$1" "$2"
  display=$DISPLAY

  socat pty,raw,echo=0,link="$work/line" pty,raw,echo=0,link="$work/host" >"$work/socat.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/host" ] && break; sleep 0.1; done

  cd "$work"
  unset ORVEX_DISPLAY TOVRIK_DISPLAY
  export NO_AT_BRIDGE=1  # no accessibility bus under Xvfb
  export ORVEX_CONFIG_DIR=$work/config HOME=$work ORVEX_COM1=$work/line ORVEX_SCREEN_DUMP=$work/dump.txt
}

# Answers a dialog of that title with Return (its default button), typing $3 first when
# given; false when none shows within $2 tenths of a second (200).
answer() {
  local dialog=""
  for _ in $(seq ${2:-200}); do
    dialog=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || return 1
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  [ -n "${3:-}" ] && { sleep 0.7; xdotool type --delay 60 "$3"; sleep 0.3; }
  xdotool key Return
}

# Finds the terminal window (its title begins "OrvexWin  -"), answering the first-run
# dialog when one shows first: sets window. A machine busy with other tests can take a
# while to map a GTK window, so it waits up to 30 s.
find_orvex_window() {
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --name 'OrvexWin  -' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    local welcome
    welcome=$(xdotool search --name 'Welcome to OrvexWin' 2>/dev/null | head -1)
    [ -n "$welcome" ] && answer 'Welcome to OrvexWin' 1
    sleep 0.1
  done
  [ -n "$window" ] || {
    echo "no window; the open windows:"
    xdotool search --name '.' getwindowname %@ 2>/dev/null
    kill -0 "${prog_pid:-0}" 2>/dev/null || echo "(the program has ended)"
    cat "$work/out"
    exit 1
  }
}

# Starts $prog with the arguments and finds its window: sets prog_pid and window.
start_orvex() {
  "$prog" "$@" >"$work/out" 2>&1 &
  prog_pid=$!
  pids+=($prog_pid)
  find_orvex_window
}

# Ends $prog_pid as the desktop does: SIGTERM, and a second one when the exit question
# waits for a user; false (and a kill) when it is still running after that.
end_orvex() {
  local round
  for round in 1 2; do
    kill $prog_pid 2>/dev/null
    for _ in $(seq 50); do kill -0 $prog_pid 2>/dev/null || { wait $prog_pid 2>/dev/null; return 0; }; sleep 0.1; done
  done
  kill -9 $prog_pid 2>/dev/null
  return 1
}
