#!/bin/bash
# Printing in the real GTK window under Xvfb, with a private cupsd whose default queue writes
# PDF: the host prints through the terminal (printer-on, text, printer-off) and the flush
# timer ends the job, so the report arrives in the PDF while the window shows only what came
# around it. Print Screen (Alt+P) then prints the screen's rows. Then the print dialog is
# worked with keys (its test in test_platform).
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
prog=$build/terminal/orvex32d
for tool in Xvfb xdotool xprop socat; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
. "$(dirname "$0")/xvfb_session.bash"
xvfb_session 101 109
. "$src/tests/scripts/cups_session.bash"

start_orvex NONE /TS

fail=0
# The host prints a report between the VT printer-controller sequences.
printf 'BEFORE THE REPORT\r\n\033[5iMonthly report\r\nLine two of the report\r\n\033[4iAFTER THE REPORT\r\n' >"$work/host"
for _ in $(seq 200); do grep -q '%%EOF' "$pdf" 2>/dev/null && break; sleep 0.1; done
text=$(pdftotext -layout "$pdf" - 2>/dev/null)
case "$text" in
  *"Monthly report"*"Line two of the report"*) ;;
  *) echo "printed: $text"; cat "$work/out"; fail=1 ;;
esac
kill -USR1 $prog_pid
sleep 0.5
grep -q '^BEFORE THE REPORT' "$work/dump.txt" && grep -q '^AFTER THE REPORT' "$work/dump.txt" ||
  { echo "screen dump:"; cat "$work/dump.txt"; fail=1; }
grep -q 'Monthly report' "$work/dump.txt" && { echo "the report was shown"; fail=1; }

# Print Screen (Alt+P): the screen's rows, fitted to the page by the print wizard, reach the
# queue when the flush timer ends the job.
: >"$pdf"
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
  *) echo "screen printed: $text"; cat "$work/out"; fail=1 ;;
esac
end_orvex || { echo "the program did not end on SIGTERM"; fail=1; }

# The print dialog, worked with keys in the window.
ORVEX_TEST_GTK_DIALOG=1 "$build/tests/test_platform" --gtest_filter='PrintDialogWindow.*' >"$work/dialog.log" 2>&1 ||
  { cat "$work/dialog.log"; fail=1; }
grep -q "SKIPPED" "$work/dialog.log" && { cat "$work/dialog.log"; fail=1; }

[ $fail -eq 0 ] && echo ok
exit $fail
