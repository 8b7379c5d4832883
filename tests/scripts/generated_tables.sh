#!/bin/bash
# Every checked-in table is what its generator makes today from the data in the repo.
set -e
src=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$src"
python3 scripts/gen_escape_tables.py "$out/TERMCAP_tables.inc"
diff -u terminal/emulation/TERMCAP_tables.inc "$out/TERMCAP_tables.inc"
python3 scripts/gen_xlate_tables.py "$out/Xlate_tables.inc"
diff -u terminal/charset/Xlate_tables.inc "$out/Xlate_tables.inc"
python3 scripts/gen_uni_files.py "$out/data" >/dev/null
# The MARC-8 and CCCII maps come from yaz; without it they go unchecked.
if command -v yaz-iconv >/dev/null; then
  python3 scripts/gen_marc_uni.py "$out/data"
else
  echo "yaz-iconv missing (scripts/install-deps): usmarc.uni and cccii.uni not checked"
  cp terminal/resources/data/usmarc.uni terminal/resources/data/cccii.uni "$out/data"
fi
python3 scripts/gen_key_files.py "$out/data" >/dev/null
# The data folder also ships the help file, which no generator makes.
diff -ru --exclude=ORVEX.HLP terminal/resources/data "$out/data"
mkdir -p "$out/tree/terminal/functions" "$out/tree/tests/terminal"
python3 scripts/gen_keywords.py "$out/tree" >/dev/null
diff -u terminal/functions/functions.inc "$out/tree/terminal/functions/functions.inc"
diff -u terminal/functions/funccodes.h "$out/tree/terminal/functions/funccodes.h"
diff -u tests/terminal/func_prefixes.inc "$out/tree/tests/terminal/func_prefixes.inc"
echo "tables match their generators"
