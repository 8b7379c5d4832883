#!/bin/bash
# hostferry alone on a pty, with a Python script playing the emulator: function lines,
# answers, the transmitted file, messages, exit statuses and the terminal settings.
set -u
build=$1
src=$2
py=/usr/bin/python3
[ -x "$py" ] || py=python3
exec "$py" "$src/tests/scripts/hostferry_pty.py" "$build/hostferry/hostferry"
