#!/bin/bash
# The layers of the emulator, the keeper and the platform: no unit includes a header of a
# folder above its own (or of a platform area its area does not link), no library uses a
# symbol of a library above it, and no strong symbol is defined twice among the emulator's
# libraries and placeholders.
set -e
build=$1 src=$2
python3 "$src/scripts/check_layers.py" "$src" "$build"
