#!/bin/bash
# The real GTK window under Xvfb on a telnet line: the title names the host while
# connected; when the host closes the connection and is gone (RECONNECT ON: the program
# stays and tries again), the title says "NOT CONNECTED".
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/window_session.sh" "$1" 294 295 xprop python3
fail=0

# The host: takes one connection, sends a prompt, and closes everything when told.
python3 -c '
import os, socket, sys, time
host = socket.socket()
host.bind(("127.0.0.1", 0))
host.listen(1)
print(host.getsockname()[1], flush=True)
line, _ = host.accept()
line.sendall(b"login: ")
while not os.path.exists(sys.argv[1]):
    time.sleep(0.1)
line.close()
host.close()
' "$work/close" >"$work/port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done

"$prog" NONE 127.0.0.1 "$(cat "$work/port")" /TT >"$work/out" 2>&1 &
prog_pid=$!
pids+=($prog_pid)
find_orvex_window
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool windowfocus --sync "$window"
title() { xprop -id "$window" _NET_WM_NAME; }
sleep 1
xdotool key F6
sleep 0.5
xdotool type --delay 40 "RECONNECT ON"
xdotool key Return
sleep 1
case "$(title)" in *127.0.0.1*) ;; *) echo "title while connected: $(title)"; fail=1 ;; esac

touch "$work/close"
for _ in $(seq 100); do
  case "$(title)" in *"NOT CONNECTED"*) break ;; esac
  kill -0 "$prog_pid" 2>/dev/null || break
  sleep 0.1
done
case "$(title 2>/dev/null)" in *"NOT CONNECTED"*) ;; *) echo "title after the host closed: $(title 2>&1)"; fail=1 ;; esac
end_orvex || { echo "no end on SIGTERM"; fail=1; }
[ $fail -eq 0 ] && echo ok
exit $fail
