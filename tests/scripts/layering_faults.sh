#!/bin/bash
# The layering check finds an upward include in keeper/, platform/ and terminal/, units of
# keeper/ including each other in a cycle, and a unit assigning another folder's global or
# taking a non-const reference to it: a copy of the sources passes, then each planted fault is
# reported and fails the check.
set -e
src=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp -r "$src/terminal" "$src/keeper" "$src/platform" "$tree"
python3 "$src/scripts/check_layers.py" "$tree"

expect_fault() {  # file, line to add, text the report must hold
  cp "$tree/$1" "$tree/saved"
  echo "$2" >>"$tree/$1"
  if out=$(python3 "$src/scripts/check_layers.py" "$tree"); then
    echo "not caught: $2 in $1"
    exit 1
  fi
  grep -qF "$3" <<<"$out" || { echo "unexpected report for $1: $out"; exit 1; }
  mv "$tree/saved" "$tree/$1"
}

expect_fault keeper/base/view.h '#include "settings.h"' 'keeper/base/view.h: #include "settings.h": records/ is above base/'
expect_fault keeper/records/settings.cpp '#include "engine.h"' 'engine/ is above records/'
expect_fault keeper/engine/engine.cpp '#include "pages.h"' 'windows/ is above engine/'
expect_fault keeper/windows/mainwin.cpp '#include "app.h"' 'app/ is above windows/'
expect_fault keeper/base/clock.cpp '#include "keeper/base/view.h"' 'name keeper headers by file name only'
# Units of one folder including each other, through a header or a source.
expect_fault keeper/records/timelog.h '#include "settings.h"' 'units include each other in a cycle: records/settings, records/timelog'
expect_fault keeper/records/schedule.cpp '#include "records.h"' 'units include each other in a cycle: records/records, records/schedule'
expect_fault terminal/core/helpers.h '#include "term.h"' 'app/ is above core/'
expect_fault platform/core/loop.h '#include "platform/gui/display.h"' 'platform_core does not link platform_gui'
expect_fault platform/ras/ras.h '#include "platform/mfc/archive.h"' 'platform_ras does not link platform_mfc'
expect_fault platform/core/loop.cpp '#include "display.h"' "name other areas' headers by platform/<area>/ path"
# A unit assigns another folder's global: plainly, to a field, by compound assignment, a step
# or a member call that changes it.
expect_fault terminal/keys/KEYS.cpp 'void Planted() { StatusRefreshRequested = true; }' 'assigns StatusRefreshRequested of screen/'
expect_fault terminal/emulation/pacing.cpp 'void Planted() { ScreenModel.saved.row += 2; }' 'assigns ScreenModel of screen/'
expect_fault terminal/transfer/capture.cpp 'void Planted() { ++CrtMouse.row; }' 'assigns CrtMouse of screen/'
expect_fault terminal/ui/clipboard.cpp 'void Planted() { ScreenColors[3]--; }' 'assigns ScreenColors of screen/'
expect_fault terminal/app/term.cpp 'void Planted() { WaitForMatch.clear(); }' 'assigns WaitForMatch of core/'
expect_fault keeper/engine/engine.cpp 'void Planted() { timerStarted = false; }' 'assigns timerStarted of windows/'
# A unit takes a non-const reference or pointer to another folder's global: declared, in a
# branch of a choice, over its elements, or returned by an accessor.
expect_fault terminal/emulation/pacing.cpp 'void Planted() { auto& m = ScreenModel; m.row = 2; }' 'takes a non-const reference to ScreenModel of screen/'
expect_fault terminal/emulation/receive.cpp 'ScreenState& Planted() { return ScreenModel; }' 'takes a non-const reference to ScreenModel of screen/'
expect_fault terminal/ui/clipboard.cpp 'void Planted() { uint8_t* e = &ScreenColors[3]; *e = 1; }' 'takes a non-const reference to ScreenColors of screen/'
expect_fault terminal/transfer/capture.cpp 'void Planted() { HostPromptRecord& hp = HostPromptState; hp.HostReady = false; }' 'takes a non-const reference to HostPromptState of line/'
expect_fault terminal/print/myprintr.cpp 'void Planted(bool c) { int& r = c ? ScreenModel.row : ScreenModel.column; r = 1; }' 'takes a non-const reference to ScreenModel of screen/'
expect_fault terminal/app/term.cpp 'void Planted() { for (auto& b : gSettings.bytes) b = 0; }' 'takes a non-const reference to gSettings of core/'
expect_fault keeper/engine/engine.cpp 'void Planted() { bool* t = &timerStarted; *t = false; }' 'takes a non-const reference to timerStarted of windows/'
# Reading another folder's global, or assigning one's own, is no fault.
echo 'bool Planted() { return ScreenModel.row == 1 && ScreenModel.column <= 2 && ScreenModel.row != 3; }' >>"$tree/terminal/keys/KEYS.cpp"
echo 'void PlantedOwn() { StatusRefreshRequested = true; }' >>"$tree/terminal/screen/screen.cpp"
# Nor is a const reference or pointer to another folder's global, or a non-const one to its own.
echo 'const ScreenState& PlantedModel() { return ScreenModel; }' >>"$tree/terminal/keys/KEYS.cpp"
echo 'int PlantedRead() { const auto& m = ScreenModel; ScreenState const& n = ScreenModel; const uint8_t* c = &ScreenColors[1]; return m.row + n.column + *c; }' >>"$tree/terminal/keys/KEYS.cpp"
echo 'void PlantedOwnAlias() { ScreenState& m = ScreenModel; m.row = 1; }' >>"$tree/terminal/screen/screen.cpp"
python3 "$src/scripts/check_layers.py" "$tree"
# A link the area has makes the include right: sound links mfc.
echo '#include "platform/mfc/archive.h"' >>"$tree/platform/sound/sound.h"
python3 "$src/scripts/check_layers.py" "$tree"
touch "$tree/keeper/stray.cpp"
if out=$(python3 "$src/scripts/check_layers.py" "$tree"); then echo "stray unit not caught"; exit 1; fi
grep -qF "keeper/stray.cpp: a unit belongs in a layer folder" <<<"$out"
echo "upward includes, include cycles, foreign assignments and writable references are caught"
