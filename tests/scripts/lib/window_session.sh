# Sourced by the tests that drive the real GTK window under Xvfb:
#   source lib/window_session.sh BUILD_DIR FIRST_DISPLAY LAST_DISPLAY [TOOL...]
# Skips the test when a tool is missing; makes $work (removed at exit, with every process
# in $pids stopped); starts Xvfb on a free display of the range; links a socat pty pair
# ($work/line is the program's COM1, $work/host the test's end); exports what orvex32d
# needs; and defines start ARGS..., which runs orvex32d ARGS /TS from the current folder and
# sets $prog_pid and $window.
build=$(cd "$1" && pwd)
prog=$build/terminal/orvex32d
first_display=$2
last_display=$3
shift 3
for tool in Xvfb xdotool xprop socat "$@"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq "$first_display" "$last_display"); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  display=:$n
  break
done
[ -n "$display" ] || { echo "no free display"; exit 1; }
Xvfb $display -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done

socat pty,raw,echo=0,link="$work/line" pty,raw,echo=0,link="$work/host" >"$work/socat.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/host" ] && break; sleep 0.1; done

unset ORVEX_DISPLAY TOVRIK_DISPLAY
export NO_AT_BRIDGE=1  # no accessibility bus under Xvfb
export ORVEX_CONFIG_DIR=$work/config HOME=$work ORVEX_COM1=$work/line ORVEX_SCREEN_DUMP=$work/dump.txt

start() {
  "$prog" "$@" /TS >"$work/out" 2>&1 &
  prog_pid=$!
  pids+=($prog_pid)
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name OrvexWin 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window"; cat "$work/out"; exit 1; }
}
