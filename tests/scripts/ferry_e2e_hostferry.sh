#!/bin/bash
# hostferry end to end, as a user runs it: orvex32d's serial line is a socat pty with an
# interactive bash on the far side (the UNIX host); a start-key macro types
#   hostferry <unix file> <pc file>; echo RC=$?
# and the script waits until "RC=" shows on the emulator's screen (screen dumps through
# SIGUSR1), then compares the files. hostferry is the one this tree built. As root, the
# host shell runs as nobody so that an unwritable folder is unwritable.
set -u
build=$(cd "$1" && pwd)
prog=$build/terminal/orvex32d
ferry=$build/hostferry/hostferry
for f in "$prog" "$ferry"; do [ -x "$f" ] || { echo "missing $f"; exit 1; }; done
command -v socat >/dev/null || { echo "socat is not installed"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  sleep 0.2
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

pc=$work/pc        # the PC's files (the emulator reads them)
host=$work/host    # the UNIX host's working folder
mkdir -p "$pc" "$host" "$host/ro" "$work/bin" "$work/config"
cp "$ferry" "$work/bin/hostferry"
chmod 755 "$work/bin" "$work/bin/hostferry" "$pc"
chmod 777 "$host"
chmod 555 "$host/ro"
shell="bash --norc --noprofile -i"
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || { echo "setpriv is needed to run the host shell as nobody"; exit 1; }
  shell="setpriv --reuid=65534 --regid=65534 --clear-groups $shell"
fi

# shellcheck source=lib/signals.bash
. "$(dirname "$0")/lib/signals.bash"

failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }

# Runs one typed command line (it ends by echoing RC=...) in a fresh session; sets $screen
# to the last screen dump.
run_session() {
  local command=$1
  rm -f "$work/com1" "$work/screen.txt"
  socat PTY,link="$work/com1",raw,echo=0 EXEC:"$shell",pty,setsid,ctty,stderr,sane 2>/dev/null &
  local socat_pid=$!
  pids+=("$socat_pid")
  for _ in $(seq 100); do [ -e "$work/com1" ] && break; sleep 0.05; done
  # socat sets up the shell's side of the pair after the link appears; what the macro
  # types before that could be flushed with the terminal settings.
  sleep 1
  (cd "$host" && exec env ORVEX_DISPLAY=headless ORVEX_CONFIG_DIR="$work/config" HOME="$work" \
      ORVEX_COM1="$work/com1" ORVEX_SCREEN_DUMP="$work/screen.txt" \
      "$prog" NONE /TS /Dx "cd $host; PATH=$work/bin:\$PATH; $command|" x \
      >"$work/orvex.out" 2>&1) &
  local orvex_pid=$!
  pids+=("$orvex_pid")
  screen=""
  # SIGUSR1 before the program has set up its handler would end it: wait for the handler.
  wait_for_usr1_handler "$orvex_pid"
  for _ in $(seq 300); do
    sleep 0.1
    kill -USR1 "$orvex_pid" 2>/dev/null || break
    sleep 0.05
    screen=$(cat "$work/screen.txt" 2>/dev/null)
    grep -q 'RC=[0-9]' <<<"$screen" && break
  done
  kill -TERM "$orvex_pid" 2>/dev/null
  wait "$orvex_pid" 2>/dev/null
  kill -TERM "$socat_pid" 2>/dev/null
  wait "$socat_pid" 2>/dev/null
  grep -q 'RC=[0-9]' <<<"$screen" || { fail "no RC= on the screen"; printf '%s\n' "$screen" | tail -8; }
}

rc_shown() { grep -o 'RC=[0-9]*' <<<"$screen" | tail -1; }

expect_rc() {
  [ "$(rc_shown)" = "RC=$1" ] || { fail "expected RC=$1, screen shows $(rc_shown)"; printf '%s\n' "$screen" | tail -8; }
}

expect_text() {
  grep -qF -- "$1" <<<"$screen" || { fail "screen lacks \"$1\""; printf '%s\n' "$screen" | tail -8; }
}

# A PC text file and the UNIX file hostferry must make of it (lines end in LF).
transfer_case() {
  case=$1
  local pcfile=$pc/$2 expected=$work/expected
  printf '%b' "$3" >"$pcfile"
  printf '%b' "$4" >"$expected"
  rm -f "$host/out.txt" "$host/before" "$host/after"
  run_session "stty -g >before; hostferry out.txt $pcfile; echo RC=\$?; stty -g >after"
  expect_rc 0
  cmp -s "$expected" "$host/out.txt" || fail "out.txt differs: $(od -c "$host/out.txt" | head -3)"
  local lines bytes
  lines=$(tr -cd '\n' <"$expected" | wc -c)
  bytes=$(wc -c <"$expected")
  expect_text "Lines: $lines  Bytes: $bytes"
  cmp -s "$host/before" "$host/after" || fail "terminal settings changed: $(cat "$host/before") / $(cat "$host/after")"
}

transfer_case "three lines" three.txt 'one\r\ntwo\r\nthree\r\n' 'one\ntwo\nthree\n'
transfer_case "empty line" empty.txt 'a\r\n\r\nb\r\n' 'a\n\nb\n'
long=$(printf 'x%.0s' $(seq 300))
transfer_case "300-character line" long.txt "$long\\r\\n" "$long\\n"
big=""
for i in $(seq -w 100); do big+="line $i $(printf 'abcdefghij%.0s' $(seq 7))\\r\\n"; done
transfer_case "8000-byte file" big.txt "$big" "${big//\\r/}"
[ "$(wc -c <"$pc/big.txt")" -ge 8000 ] || fail "the big file is only $(wc -c <"$pc/big.txt") bytes"

case="missing PC file"
printf 'old contents\n' >"$host/keep.txt"
run_session "hostferry keep.txt $pc/nothing.txt; echo RC=\$?"
expect_rc 1
expect_text "Can't open PC file named"
[ "$(cat "$host/keep.txt")" = "old contents" ] || fail "the UNIX file changed"

case="full device"
run_session "hostferry /dev/full $pc/three.txt; echo RC=\$?"
expect_rc 1
expect_text "ENOSPC"

case="unwritable folder"
run_session "hostferry ro/out.txt $pc/three.txt; echo RC=\$?"
expect_rc 1
expect_text "Can not open ro/out.txt"
[ ! -e "$host/ro/out.txt" ] || fail "a file appeared in the unwritable folder"

[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo ok
