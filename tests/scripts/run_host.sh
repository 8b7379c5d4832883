#!/bin/bash
# The README's run command with a host argument: after a saved set-up of a serial line,
# "scripts/run 127.0.0.1:PORT" reaches telnetd on that port (the launcher adds /TT), and
# the program runs in the home folder, where received files land. Headless.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
[ -x /usr/sbin/telnetd ] || { echo "skipped: telnetd missing"; exit 0; }
for tool in socat python3; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export ORVEX_DISPLAY=headless ORVEX_CONFIG_DIR=$work/config HOME=$work/home ORVEX_SCREEN_DUMP=$work/dump.txt
export ORVEX_BUILD_DIR=$build ORVEX_RUN_PREBUILT=1
mkdir -p "$HOME" "$work/here"
fail=0

# Waits up to 10 s for the program started by the launcher (a child of $1) and echoes its pid.
program_of() {
  local pid=""
  for _ in $(seq 100); do
    pid=$(pgrep -P "$1" -f terminal/orvex32d | head -1)
    [ -z "$pid" ] && [ "$(cat /proc/"$1"/comm 2>/dev/null)" = orvex32d ] && pid=$1  # exec'd
    [ -n "$pid" ] && break
    sleep 0.1
  done
  echo "$pid"
}
# Ends the program by SIGTERM (the exit check takes its default answers: the settings are
# saved) and waits for it.
end_program() {
  kill "$1" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null
  echo "no end on SIGTERM"
  fail=1
}

# 1. A set-up saved with a serial line (COM1 on a pty pair, the first run's answers).
socat pty,raw,echo=0,link="$work/line" pty,raw,echo=0,link="$work/far" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/far" ] && break; sleep 0.1; done
ORVEX_COM1=$work/line "$build/terminal/orvex32d" /TS >"$work/first.out" 2>&1 &
first=$!
pids+=($first)
sleep 1.5
end_program $first
[ -s "$work/config/ORVEXWIN.DEF" ] || { echo "no settings saved:"; cat "$work/first.out"; exit 1; }

# 2. A telnet host on a free loopback port; its session greets with the terminal type.
cat >"$work/session.sh" <<EOF
#!/bin/sh
echo "GREETING FROM TELNETD \$TERM"
exec sleep 30
EOF
cat >"$work/run-telnetd.sh" <<EOF
#!/bin/sh
exec /usr/sbin/telnetd -h -E "$work/session.sh"
EOF
chmod +x "$work/session.sh" "$work/run-telnetd.sh"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork EXEC:"$work/run-telnetd.sh" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null && break; sleep 0.1; done

# 3. The launcher with the host, started from another folder, with no serial line mapped.
unset ORVEX_COM1
(cd "$work/here" && exec "$src/scripts/run" "127.0.0.1:$port") >"$work/run.out" 2>&1 &
run=$!
pids+=($run)
prog=$(program_of $run)
[ -n "$prog" ] || { echo "the launcher started no program:"; cat "$work/run.out"; exit 1; }
pids+=($prog)
args=$(tr '\0' ' ' <"/proc/$prog/cmdline")
case "$args" in *" /TT "*) ;; *) echo "no /TT: $args"; fail=1 ;; esac
[ "$(readlink "/proc/$prog/cwd")" = "$HOME" ] || { echo "working folder: $(readlink "/proc/$prog/cwd")"; fail=1; }
# shellcheck source=lib/signals.bash
. "$src/tests/scripts/lib/signals.bash"
wait_for_usr1_handler "$prog"
greeted=""
for _ in $(seq 50); do
  kill -USR1 "$prog" 2>/dev/null
  sleep 0.2
  grep -q "GREETING FROM TELNETD vt220" "$work/dump.txt" 2>/dev/null && { greeted=1; break; }
done
[ -n "$greeted" ] || { echo "no greeting from telnetd:"; cat "$work/dump.txt" "$work/run.out" 2>/dev/null; fail=1; }
end_program "$prog"

[ $fail -eq 0 ] && echo ok
exit $fail
