#!/bin/bash
# The emulator's layers: no unit includes a header of a folder above its own, and no
# strong symbol is defined twice among its libraries and placeholders.
set -e
build=$1 src=$2
python3 "$src/scripts/check_layers.py" "$src" "$build"
