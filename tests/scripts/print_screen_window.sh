#!/bin/bash
# Print Screen in the real GTK window under Xvfb, with a private cupsd whose default queue
# writes PDF: the host's text is on the screen, Alt+P prints it (the print wizard fits it to
# the page) and the flush timer ends the job, so the page holds the screen's rows.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
prog=$build/terminal/orvex32d
for tool in Xvfb xdotool xprop socat cupsd lpadmin pdftotext; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
. "$(dirname "$0")/xvfb_session.bash"
xvfb_session 260 269
. "$src/tests/scripts/cups_session.bash"

start_orvex NONE /TS

fail=0
printf 'FIRST ROW OF THE SCREEN\r\n\tTABBED SECOND ROW\r\n' >"$work/host"
for _ in $(seq 50); do
  kill -USR1 $prog_pid
  sleep 0.1
  grep -q 'TABBED SECOND ROW' "$work/dump.txt" 2>/dev/null && break
done
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" alt+p
for _ in $(seq 200); do grep -q '%%EOF' "$pdf" 2>/dev/null && break; sleep 0.1; done
text=$(pdftotext -layout "$pdf" - 2>/dev/null)
case "$text" in
  *"FIRST ROW OF THE SCREEN"*"TABBED SECOND ROW"*) ;;
  *) echo "printed: $text"; cat "$work/out"; fail=1 ;;
esac
end_orvex || { echo "the program did not end on SIGTERM"; fail=1; }

[ $fail -eq 0 ] && echo ok
exit $fail
