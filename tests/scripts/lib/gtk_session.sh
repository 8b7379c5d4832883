# Sourced by the scripts that run the GTK window under Xvfb: the tools they need, a work
# folder removed at exit with every process started (pids), an Xvfb on the first free
# display of a range, and a socat pty pair ($work/line for orvex32d as COM1, $work/host
# for the test).
# usage: . lib/gtk_session.sh FIRST_DISPLAY LAST_DISPLAY TOOL...
session_first=$1
session_last=$2
shift 2
for tool in Xvfb xprop socat "$@"; do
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
for n in $(seq "$session_first" "$session_last"); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  display=:$n
  break
done
[ -n "$display" ] || { echo "no free display among :$session_first-:$session_last"; exit 1; }
Xvfb $display -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done

socat pty,raw,echo=0,link="$work/line" pty,raw,echo=0,link="$work/host" >"$work/socat.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/host" ] && break; sleep 0.1; done

cd "$work"
unset ORVEX_DISPLAY TOVRIK_DISPLAY
export NO_AT_BRIDGE=1  # no accessibility bus under Xvfb
export GSETTINGS_BACKEND=memory  # the file chooser keeps its settings in memory, no dconf
export ORVEX_CONFIG_DIR=$work/config HOME=$work ORVEX_COM1=$work/line
