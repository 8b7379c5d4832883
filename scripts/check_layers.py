#!/usr/bin/env python3
"""Checks the layering of terminal/: a unit includes only headers of its own folder, of the
folders below it (the order is terminal_layers in terminal/CMakeLists.txt) and of platform/;
with a build folder, also that no strong symbol is defined twice among the emulator's
libraries and placeholders (a forgotten placeholder would silently shadow the real unit),
and that no library uses a symbol defined in a library above it.

    check_layers.py SOURCE_DIR [BUILD_DIR]

Prints one line per fault and exits 1 when there is any."""
import re
import subprocess
import sys
from pathlib import Path

# "file[:member]:address kind symbol", the address blank for an undefined symbol.
NM_LINE = re.compile(r"^(.*?):?\s*([A-Za-z]) (.+)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_order(terminal):
    text = (terminal / "CMakeLists.txt").read_text()
    match = re.search(r"set\(terminal_layers ([^)]*)\)", text)
    return match.group(1).split()


def header_homes(terminal, layers):
    """Every header and table file of a layer folder (its subfolders included), by file name."""
    homes = {}
    for folder in layers + ["pending"]:
        for f in (terminal / folder).rglob("*"):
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
        for src in sorted((terminal / folder).rglob("*")):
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


def nm(path, *flags):
    """(owner, kind, symbol) for each line of nm; owner is the archive member or object."""
    out = subprocess.run(["nm", "-A", "-C", *flags, str(path)], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        match = NM_LINE.match(line)
        if match:
            where, kind, symbol = match.groups()
            yield where if kind == "U" else where.rsplit(":", 1)[0], kind, symbol


def symbol_faults(root, build, layers):
    lib_dir = build / "terminal"
    libs = {layer: lib_dir / f"libterminal_{layer}.a" for layer in layers}
    # A layer without sources builds no library: an archive left from an earlier build is stale.
    libs = {layer: lib for layer, lib in libs.items()
            if lib.exists() and any((root / "terminal" / layer).glob("*.cpp"))}
    if not libs:
        return [f"{lib_dir}: no emulator libraries built"]
    # The placeholders of today's sources only: an object left from a removed one is stale.
    pending_objs = lib_dir / "CMakeFiles" / "terminal_pending.dir" / "pending"
    files = list(libs.values())
    files += [pending_objs / (src.name + ".o") for src in sorted((root / "terminal" / "pending").glob("*.cpp"))]
    owners, layer_of = {}, {}
    for f in files:
        layer = next((name for name, lib in libs.items() if lib == f), "pending")
        for owner, kind, symbol in nm(f, "--defined-only", "-g"):
            if kind in "TDBR":
                owners.setdefault(symbol, set()).add(owner.replace(str(build) + "/", ""))
                layer_of.setdefault(symbol, layer)
    faults = [f"{sym}: defined in {', '.join(sorted(objs))}"
              for sym, objs in sorted(owners.items()) if len(objs) > 1]
    rank = {name: i for i, name in enumerate(layers)}
    for layer, lib in libs.items():
        for owner, _, symbol in nm(lib, "-u"):
            home = layer_of.get(symbol)
            if home in rank and rank[home] > rank[layer]:
                faults.append(f"{owner.replace(str(build) + '/', '')} uses {symbol} of {home}/ above {layer}/")
    return faults


def main():
    root = Path(sys.argv[1]).resolve()
    terminal = root / "terminal"
    layers = layer_order(terminal)
    faults = include_faults(root, terminal, layers)
    if len(sys.argv) > 2:
        faults += symbol_faults(root, Path(sys.argv[2]).resolve(), layers)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
