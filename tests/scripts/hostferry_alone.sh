#!/bin/bash
# hostferry.cpp is copied to hosts and built there on its own: it must build with a
# plain "c++ hostferry.cpp", and without a warning under -Wall -Wextra.
set -u
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/hostferry/hostferry.cpp" "$work/"
cd "$work"
c++ -std=c++17 -Wall -Wextra -Werror hostferry.cpp -o hostferry17 || { echo "does not build as C++17 without warnings"; exit 1; }
c++ hostferry.cpp || { echo "does not build with a plain c++"; exit 1; }
out=$(./a.out </dev/null 2>&1)
rc=$?
[ $rc -eq 1 ] || { echo "usage exit status $rc"; exit 1; }
[ "$(echo "$out" | head -1)" = "Format is: hostferry <unixfilename> [<pcfilename>]" ] || { echo "usage text: $out"; exit 1; }
echo "$out" | grep -q "read as text" || { echo "the usage text does not say it carries text: $out"; exit 1; }
echo ok
