# Sourced by the tests that drive the real GTK window under Xvfb:
#   source lib/window_session.sh BUILD_DIR FIRST_DISPLAY LAST_DISPLAY [TOOL...]
# Skips the test when a tool is missing, then sets up the session of xvfb_session.bash
# (work folder, Xvfb on a free display of the range, the socat pty pair, the environment)
# and defines start ARGS..., which runs orvex32d ARGS /TS and sets $prog_pid and $window.
build=$(cd "$1" && pwd)
prog=$build/terminal/orvex32d
first_display=$2
last_display=$3
shift 3
for tool in Xvfb xdotool xprop socat "$@"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
. "$(dirname "${BASH_SOURCE[0]}")/../xvfb_session.bash"
xvfb_session "$first_display" "$last_display"
start() { start_orvex "$@" /TS; }
