#!/usr/bin/env python3
"""Checks the layering of terminal/: a unit includes only headers of its own folder, of the
folders below it (the order is terminal_layers in terminal/CMakeLists.txt) and of platform/;
with a build folder, also that no strong symbol is defined twice among the emulator's
libraries and placeholders (a forgotten placeholder would silently shadow the real unit).

    check_layers.py SOURCE_DIR [BUILD_DIR]

Prints one line per fault and exits 1 when there is any."""
import re
import subprocess
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_order(terminal):
    text = (terminal / "CMakeLists.txt").read_text()
    match = re.search(r"set\(terminal_layers ([^)]*)\)", text)
    return match.group(1).split()


def header_homes(terminal, layers):
    """Every header and table file of a layer folder, by file name."""
    homes = {}
    for folder in layers + ["pending"]:
        for f in (terminal / folder).glob("*"):
            if f.suffix in (".h", ".inc"):
                homes.setdefault(f.name, []).append(folder)
    return homes


def include_faults(root, terminal, layers):
    rank = {name: i for i, name in enumerate(layers)}
    rank["pending"] = len(layers)  # placeholders stand above every layer
    homes = header_homes(terminal, layers)
    faults = []
    for f in sorted(terminal.iterdir()):
        if f.is_file() and f.name != "CMakeLists.txt":
            faults.append(f"{f.relative_to(root)}: a unit belongs in a layer folder")
    for folder in layers + ["pending"]:
        for src in sorted((terminal / folder).glob("*")):
            if src.suffix not in (".cpp", ".h", ".inc"):
                continue
            for name in INCLUDE.findall(src.read_text(errors="replace")):
                where = f"{src.relative_to(root)}: #include \"{name}\""
                if name.startswith("platform/"):
                    continue
                if name.startswith("terminal/"):
                    faults.append(f"{where}: name terminal headers by file name only")
                    continue
                found = homes.get(Path(name).name) if "/" not in name else None
                if not found:
                    if (terminal / "resources" / name).exists():
                        continue
                    faults.append(f"{where}: not a header of any layer")
                    continue
                if len(found) > 1:
                    faults.append(f"{where}: the name is in more than one folder ({', '.join(found)})")
                home = found[0]
                if rank[home] > rank[folder]:
                    faults.append(f"{where}: {home}/ is above {folder}/")
    return faults


def symbol_faults(build):
    lib_dir = build / "terminal"
    files = sorted(lib_dir.glob("libterminal_*.a"))
    files += sorted((lib_dir / "CMakeFiles" / "terminal_pending.dir").rglob("*.o"))
    if not files:
        return [f"{lib_dir}: no emulator libraries built"]
    owners = {}
    for f in files:
        out = subprocess.run(["nm", "-A", "-C", "--defined-only", "-g", str(f)],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            where, _, rest = line.partition(": ") if ": " in line else line.rpartition(":")
            parts = line.split(" ", 2)
            if len(parts) < 3 or parts[1] not in "TDBR":
                continue
            obj = parts[0].rstrip(":").split(":")[-1] or f.name
            owners.setdefault(parts[2], set()).add(obj)
    return [f"{sym}: defined in {', '.join(sorted(objs))}"
            for sym, objs in sorted(owners.items()) if len(objs) > 1]


def main():
    root = Path(sys.argv[1]).resolve()
    terminal = root / "terminal"
    layers = layer_order(terminal)
    faults = include_faults(root, terminal, layers)
    if len(sys.argv) > 2:
        faults += symbol_faults(Path(sys.argv[2]).resolve())
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
