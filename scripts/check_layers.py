#!/usr/bin/env python3
"""Checks the layering of terminal/ and keeper/: a unit includes only headers of its own
folder, of the folders below it (the order is terminal_layers in terminal/CMakeLists.txt,
keeper_layers in keeper/CMakeLists.txt) and of platform/; and of platform/: an area
includes only its own headers and those of the areas its library links (platform/CMakeLists.txt
and platform/deps.cmake), core lowest; that no unit of terminal/ or keeper/ assigns a global
another folder's header declares extern (a plain or compound assignment, a step, a subscript or a
field of it) or takes a non-const reference or pointer to it (a declaration bound to it, a
function returning it): the owner's routines change it; that no units of keeper/ (a header with
its source) include each other in a cycle. With a build folder, also that no
strong symbol is defined twice among the emulator's libraries and placeholders (a forgotten
placeholder would silently shadow the real unit), and that no library of the emulator or the
keeper uses a symbol defined in a library above it.

    check_layers.py SOURCE_DIR [BUILD_DIR]

Prints one line per fault and exits 1 when there is any."""
import re
import subprocess
import sys
from pathlib import Path

EXTERN = re.compile(r"^\s*extern\s+(?!\"C\")[^;()]*?\b(\w+)\s*(?:\[[^\]]*\]\s*)*(?:=[^;]*)?;", re.M)
COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# A global's name, any subscripts and fields, then an assignment or a step; or a step before it.
ASSIGNED = r"(?<![\w.>:])(?:::)?{name}\b(?:\s*(?:\[[^\]\n]*\]|(?:\.|->)\s*\w+))*\s*(?:[-+*/%&|^]|<<|>>)?=(?!=)"
STEPPED = r"(?:\+\+|--)\s*(?:::)?{name}\b|(?<![\w.>:])(?:::)?{name}\b(?:\s*(?:\[[^\]\n]*\]|(?:\.|->)\s*\w+))*\s*(?:\+\+|--)"
# A global's name, any subscripts and fields, then a call of a member that changes it.
CHANGED = (r"(?<![\w.>:])(?:::)?{name}\b(?:\s*(?:\[[^\]\n]*\]|(?:\.|->)\s*\w+))*?\s*(?:\.|->)\s*"
           r"(?:clear|push_back|push_front|pop_back|pop_front|append|assign|resize|erase|insert|emplace|"
           r"emplace_back|swap|fill|Arm|Disarm)\s*\(")

# A reference or pointer declared to a global ("T& x = G...", "auto* p = &G...", a branch of a
# choice, "for (auto& x : G...)"): the name is checked against the globals, the type before it
# for const.
BOUND = r"(?:&&?|\*)\s*\w+\s*(?:=|:(?!:))\s*(?:[^;{{}}]*?[?:]\s*)?[&(\s]*(?:::)?{name}\b"
# A function whose result is a reference or pointer, from its name to its body's opening brace.
RETURNING = re.compile(r"(?:&&?|\*)\s*\w+\s*\((?:[^;{}()]|\([^()]*\))*\)[\s\w]*\{")
RETURNS = r"\breturn\s+[&(\s]*(?:::)?{name}\b"
DECLARED_TYPE = re.compile(r"\s*(?:[A-Za-z_][\w:]*(?:\s*<[^;{}()]*>)?\s*)+")
STATEMENT_START = re.compile(r"[;{}()]|(?<!:):(?!:)")


def global_homes(tree, folders):
    """Each global a layer folder's headers declare extern, by name: the folder."""
    homes = {}
    for folder in folders:
        for header in sorted((tree / folder).rglob("*.h")):
            for name in EXTERN.findall(COMMENT_OR_TEXT.sub(" ", header.read_text(errors="replace"))):
                homes.setdefault(name, folder)
    return homes


def blank(match):
    """Comments and quoted text give way to spaces, their lines kept."""
    return re.sub(r"[^\n]", " ", match.group(0))


def global_write_faults(root, tree, layers):
    """Each assignment of a unit to a global another folder declares: that folder's own
    routines change its state, so its invariants stay in one place."""
    homes = global_homes(tree, layers)
    faults = []
    for folder in layers:
        foreign = [name for name, home in homes.items() if home != folder]
        if not foreign:
            continue
        names = "(?:" + "|".join(sorted(foreign, key=len, reverse=True)) + ")"
        writes = re.compile("|".join(p.format(name=names) for p in (ASSIGNED, STEPPED, CHANGED)))
        first_name = re.compile(rf"\b{names}\b")
        for src in sorted((tree / folder).rglob("*")):
            if src.suffix not in (".cpp", ".h", ".inc"):
                continue
            text = COMMENT_OR_TEXT.sub(blank, src.read_text(errors="replace"))
            unit = src.relative_to(root)
            for match in writes.finditer(text):
                name = first_name.search(match.group(0)).group(0)
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{unit}:{line}: assigns {name} of {homes[name]}/; use a routine of {homes[name]}/")
            for where, name in writable_aliases(text, names):
                line = text.count("\n", 0, where) + 1
                faults.append(f"{unit}:{line}: takes a non-const reference to {name} of {homes[name]}/; "
                              f"read through a const one, change it through a routine of {homes[name]}/")
    return faults


def mutable_type(text, start, line_start=False):
    """Whether the text before a '&' or '*' at start declares a type without const: the
    declaration begins after the statement's start (or the line's, for a function)."""
    head = text.rfind("\n", 0, start) + 1
    if not line_start:
        head = max([head] + [m.end() for m in STATEMENT_START.finditer(text, head, start)])
    kind = text[head:start]
    return bool(kind.strip()) and DECLARED_TYPE.fullmatch(kind) and not re.search(r"\bconst\b", kind)


def body_end(text, start):
    """The position of the brace closing the block opened at start."""
    depth = 0
    for i in range(start, len(text)):
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        if depth == 0:
            return i
    return len(text)


def writable_aliases(text, names):
    """(position, global) of each non-const reference or pointer a unit takes to a global: a
    declaration bound to it, or a function (a file-level accessor) that returns it. Writes
    through one would pass the assignment checks unseen."""
    found = []
    name = re.compile(rf"\b{names}\b")
    for match in re.finditer(BOUND.format(name=names), text):
        if mutable_type(text, match.start()):
            found.append((match.start(), name.findall(match.group(0))[-1]))  # the one bound
    returns = re.compile(RETURNS.format(name=names))
    for match in RETURNING.finditer(text):
        if not mutable_type(text, match.start(), line_start=True):
            continue
        body = text[match.end() - 1:body_end(text, match.end() - 1)]
        returned = returns.search(body)
        if returned:
            found.append((match.start(), name.findall(returned.group(0))[-1]))
    return found


# "file[:member]:address kind symbol", the address blank for an undefined symbol.
NM_LINE = re.compile(r"^(.*?):?\s*([A-Za-z]) (.+)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def stray_units(root, tree, kind):
    """Files lying in the tree's own folder, where only its build files belong."""
    return [f"{f.relative_to(root)}: a unit belongs in {kind} folder" for f in sorted(tree.iterdir())
            if f.is_file() and f.name not in ("CMakeLists.txt", "deps.cmake")]


def includes(root, folder):
    """(source, included name, where to report) for each quoted include of the folder's units."""
    for src in sorted(folder.rglob("*")):
        if src.suffix in (".cpp", ".h", ".inc"):
            for name in INCLUDE.findall(src.read_text(errors="replace")):
                yield src, name, f"{src.relative_to(root)}: #include \"{name}\""


def layer_order(tree):
    text = (tree / "CMakeLists.txt").read_text()
    match = re.search(rf"set\({tree.name}_layers ([^)]*)\)", text)
    return match.group(1).split()


def header_homes(tree, folders):
    """Every header and table file of a layer folder (its subfolders included), by file name."""
    homes = {}
    for folder in folders:
        for f in (tree / folder).rglob("*"):
            if f.suffix in (".h", ".inc"):
                homes.setdefault(f.name, []).append(folder)
    return homes


def include_faults(root, tree, layers):
    """The includes of terminal/ or keeper/; terminal's placeholders (pending/) stand above
    every layer."""
    folders = layers + (["pending"] if (tree / "pending").is_dir() else [])
    rank = {name: i for i, name in enumerate(folders)}
    homes = header_homes(tree, folders)
    faults = stray_units(root, tree, "a layer")
    for folder in folders:
        for _, name, where in includes(root, tree / folder):
            if name.startswith("platform/"):
                continue
            if name.startswith(f"{tree.name}/"):
                faults.append(f"{where}: name {tree.name} headers by file name only")
                continue
            found = homes.get(Path(name).name) if "/" not in name else None
            if not found:
                if (tree / "resources" / name).is_file():
                    continue
                faults.append(f"{where}: not a header of any layer")
                continue
            if len(found) > 1:
                faults.append(f"{where}: the name is in more than one folder ({', '.join(found)})")
            home = found[0]
            if rank[home] > rank[folder]:
                faults.append(f"{where}: {home}/ is above {folder}/")
    return faults


def unit_graph(tree, folders):
    """Each unit (a header with its source, named folder/stem) and the units it includes,
    includes resolved by file name inside the tree."""
    files = [f for folder in folders for f in sorted((tree / folder).rglob("*")) if f.suffix in (".cpp", ".h")]
    unit_of = {}
    for f in files:
        unit_of.setdefault(f.name, set()).add(str(f.relative_to(tree).with_suffix("")))
    graph = {}
    for f in files:
        edges = graph.setdefault(str(f.relative_to(tree).with_suffix("")), set())
        for name in INCLUDE.findall(f.read_text(errors="replace")):
            found = unit_of.get(Path(name).name, set())
            if len(found) == 1:
                edges |= found
    return graph


def strong_components(graph):
    """The strongly connected components of the graph (Tarjan's algorithm)."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            components.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return components


def unit_cycle_faults(root, tree, layers):
    """Units of keeper/ that include each other in a cycle: each unit must be buildable and
    testable with only the units it includes."""
    return [f"{tree.relative_to(root)}: units include each other in a cycle: {', '.join(c)}"
            for c in strong_components(unit_graph(tree, layers)) if len(c) > 1]


def platform_links(platform):
    """Each area's platform areas it links, directly or through another area."""
    areas = sorted(d.name for d in platform.iterdir() if d.is_dir())
    direct = {area: set() for area in areas}
    for cmake in ("CMakeLists.txt", "deps.cmake"):
        path = platform / cmake
        text = path.read_text() if path.exists() else ""
        for lib, args in re.findall(r"target_link_libraries\(platform_(\w+)\s+([^)]*)\)", text):
            direct.setdefault(lib, set()).update(re.findall(r"\bplatform_(\w+)", args))
    closure = {}
    for area in direct:
        seen, todo = set(), list(direct[area])
        while todo:
            dep = todo.pop()
            if dep not in seen:
                seen.add(dep)
                todo.extend(direct.get(dep, ()))
        closure[area] = seen
    return closure


def platform_faults(root, platform):
    links = platform_links(platform)
    faults = stray_units(root, platform, "an area")
    for area in sorted(links):
        for src, name, where in includes(root, platform / area):
            parts = name.split("/")
            if parts[0] != "platform":
                if not (src.parent / name).is_file():
                    faults.append(f"{where}: name other areas' headers by platform/<area>/ path")
                continue
            if len(parts) < 3 or not (root / name).is_file():
                faults.append(f"{where}: not a header of any area")
            elif parts[1] != area and parts[1] not in links[area]:
                faults.append(f"{where}: platform_{area} does not link platform_{parts[1]}")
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
    return faults + upward_symbol_faults(build, libs, layer_of, layers)


def upward_symbol_faults(build, libs, layer_of, layers):
    """Each library's undefined symbols that a library above it defines."""
    rank = {name: i for i, name in enumerate(layers)}
    faults = []
    for layer, lib in libs.items():
        for owner, _, symbol in nm(lib, "-u"):
            home = layer_of.get(symbol)
            if home in rank and rank[home] > rank[layer]:
                faults.append(f"{owner.replace(str(build) + '/', '')} uses {symbol} of {home}/ above {layer}/")
    return faults


def keeper_symbol_faults(root, build, layers):
    libs = {layer: build / "keeper" / f"libkeeper_{layer}.a" for layer in layers}
    libs = {layer: lib for layer, lib in libs.items() if lib.exists()}
    if not libs:
        return [f"{build / 'keeper'}: no keeper libraries built"]
    layer_of = {}
    for layer, lib in libs.items():
        for _, kind, symbol in nm(lib, "--defined-only", "-g"):
            if kind in "TDBR":
                layer_of.setdefault(symbol, layer)
    return upward_symbol_faults(build, libs, layer_of, layers)


def main():
    root = Path(sys.argv[1]).resolve()
    terminal, keeper = root / "terminal", root / "keeper"
    layers, keeper_layers = layer_order(terminal), layer_order(keeper)
    faults = include_faults(root, terminal, layers)
    faults += include_faults(root, keeper, keeper_layers)
    faults += unit_cycle_faults(root, keeper, keeper_layers)
    faults += platform_faults(root, root / "platform")
    faults += global_write_faults(root, terminal, layers)
    faults += global_write_faults(root, keeper, keeper_layers)
    if len(sys.argv) > 2:
        build = Path(sys.argv[2]).resolve()
        faults += symbol_faults(root, build, layers)
        faults += keeper_symbol_faults(root, build, keeper_layers)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
