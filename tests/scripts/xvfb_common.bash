# Shared by the windowed scripts (sourced, not a test itself): a work folder removed at
# the end together with every process listed in pids, and an Xvfb on a free display.
# A caller's before_cleanup runs first.
work=$(mktemp -d)
pids=()
before_cleanup() { :; }
cleanup() {
  before_cleanup
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# start_xvfb FIRST LAST: an Xvfb on the first free display number of the range; sets
# DISPLAY and xvfb (its pid). Ends the script when none is free.
start_xvfb() {
  local display="" n
  for n in $(seq "$1" "$2"); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
    display=:$n
    break
  done
  [ -n "$display" ] || { echo "no free display"; exit 1; }
  Xvfb $display -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=($xvfb)
  export DISPLAY=$display
  for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
}
