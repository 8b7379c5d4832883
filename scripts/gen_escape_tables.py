#!/usr/bin/env python3
"""Writes terminal/emulation/TERMCAP_tables.inc from the escape-table notation.

The notation (terminal/emulation/escape_tables.txt, kept in the repo) lists each terminal table as a heading line
"NAME ... (N entries; ...)" followed by one line of entries
"1. ESC = -> 4 (1, 2, -31); 2. ESC a -> 4 (4, 2); ..." (the arrow is U+2192).
Patterns are blank-separated bytes: control names (NUL .. US), SP, DEL, xNN for a
byte given in hexadecimal, any other byte as its own character. The parenthesis holds
the parameter kind, then the count, then the signed offset; missing numbers are 0.

Usage: gen_escape_tables.py [output [notation]]
The output is checked in; the generator runs again only when the tables change.

Each table also gets its compiled matcher: for every ESC x the entry the table's own search
decides it with; and for a table with control sequences (ESC [ ... final) a state table over
the bytes between ESC [ and the final byte (the entries' literal parameter and intermediate
bytes compiled in as states of a tree, plus for each of them a state for "went past it"),
with, for each state and final byte, the deciding entry. A decision is an entry, none, or
"leave it to the search" where that entry's outcome is not a plain decode (more bytes to
wait for, parameters of another kind, mapped attribute bits). The deciding entry is found by
running the search itself over one sequence of the class: each class holds the sequences
that agree with the same patterns over the same lengths, so every sequence of it decides
alike.
"""
import re
import sys

TABLES = ["N7900", "VIEWPOINT", "WYSE", "C332", "VT", "TV965"]
CONTROL_NAMES = ["NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                 "VT", "FF", "CR", "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                 "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"]
BYTE_NAMES = {name: code for code, name in enumerate(CONTROL_NAMES)}
BYTE_NAMES["SP"] = 0x20
BYTE_NAMES["DEL"] = 0x7F
ARROW = "\u2192"
HEADING = re.compile(r"^(\w+)\b.*\((\d+) entries;")
# Corrections to the notation, applied after reading it; each says why. The .inc marks them.
CORRECTIONS = {
    ("TV965", 100): {"kind": 5, "why": "ESC [ n S scrolls up n lines: the count is a decimal parameter"},
    ("TV965", 101): {"kind": 5, "why": "ESC [ n T scrolls down n lines: the count is a decimal parameter"},
    ("TV965", 130): {"notation": "ESC [ L",
                     "why": "insert lines is ESC [ n L (ESC [ n l resets a mode)"},
}
ENTRY = re.compile(r"^(\d+)\.\s+(.+?)\s+" + ARROW + r"\s+(\d+)(?:\s+\(([^)]*)\))?$")


def fail(message):
    sys.exit("gen_escape_tables: " + message)


def pattern_bytes(text):
    out = []
    for word in text.split():
        if word in BYTE_NAMES:
            out.append(BYTE_NAMES[word])
        elif re.fullmatch(r"x[0-9A-Fa-f]{2}", word):
            out.append(int(word[1:], 16))
        elif len(word) == 1:
            out.append(ord(word))
        else:
            fail("unknown byte name %r in %r" % (word, text))
    if not 1 <= len(out) <= 8:
        fail("pattern %r must hold 1 to 8 bytes" % text)
    return out


def parse_entry(text, table, expected_number):
    m = ENTRY.match(text.strip())
    if not m:
        fail("%s: cannot read entry %r" % (table, text))
    number, pattern, token, extra = m.groups()
    if int(number) != expected_number:
        fail("%s: entry %s out of order (expected %d)" % (table, number, expected_number))
    numbers = [int(v) for v in extra.split(",")] if extra else []
    if len(numbers) > 3:
        fail("%s entry %s: too many numbers" % (table, number))
    kind, count, offset = (numbers + [0, 0, 0])[:3]
    if not (0 <= kind <= 7 and 0 <= count <= 6 and -128 <= offset <= 127 and 0 <= int(token) <= 255):
        fail("%s entry %s: value out of range" % (table, number))
    return {"pattern": pattern_bytes(pattern), "notation": pattern, "token": int(token),
            "kind": kind, "count": count, "offset": offset}


def parse(lines):
    tables = {}
    current = None
    for line in lines:
        line = line.rstrip("\n")
        heading = HEADING.match(line)
        if heading and heading.group(1) in TABLES:
            current = heading.group(1)
            tables[current] = {"expected": int(heading.group(2)), "entries": [],
                               "ansi": "no `AnsiSyntax`" not in line}
            continue
        if current and re.match(r"^1\.\s", line):
            parts = re.split(r";\s+(?=\d+\.\s)", line.strip())
            for i, part in enumerate(parts, start=1):
                tables[current]["entries"].append(parse_entry(part, current, i))
            if len(parts) != tables[current]["expected"]:
                fail("%s: %d entries, heading says %d" % (current, len(parts), tables[current]["expected"]))
            current = None
    missing = [t for t in TABLES if t not in tables or not tables[t]["entries"]]
    if missing:
        fail("tables not found: " + ", ".join(missing))
    for (table, number), fix in CORRECTIONS.items():
        entry = tables[table]["entries"][number - 1]
        if "notation" in fix:
            entry["notation"] = fix["notation"]
            entry["pattern"] = pattern_bytes(fix["notation"])
        if "kind" in fix:
            entry["kind"] = fix["kind"]
        entry["why"] = fix["why"]
    return tables


def c_byte(b):
    return "0x%02X" % b


def render(tables):
    out = ["// Escape entries of the six capability tables, in search order (the matcher takes",
           "// the first entry that matches). Generated by scripts/gen_escape_tables.py from the",
           "// escape-table notation; edit the notation and run the generator, not this file.",
           "// Fields: token, pattern length, pattern bytes, parameter kind, count, offset.",
           ""]
    for name in TABLES:
        entries = tables[name]["entries"]
        out.append("inline constexpr EscapeEntry kEscapes%s[%d] = {" % (name, len(entries)))
        for number, e in enumerate(entries, start=1):
            pattern = ", ".join(c_byte(b) for b in e["pattern"])
            note = "  (corrected: %s)" % e["why"] if "why" in e else ""
            out.append("    {%d, %d, {%s}, %d, %d, %d},  // %d. %s%s" % (
                e["token"], len(e["pattern"]), pattern, e["kind"], e["count"], e["offset"],
                number, e["notation"].replace("\\", "BACKSLASH"), note))
        out.append("};")
        out.append("")
    for name in TABLES:
        out.extend(render_automaton(name, tables[name]))
    return "\n".join(out)


# ---- The compiled control-sequence matcher ----

ESC, CSI_OPEN = 0x1B, 0x5B
INNER = range(0x20, 0x40)    # parameter and intermediate bytes
FINALS = range(0x40, 0x7F)   # final bytes
NO_ENTRY, DEFER = 0, 255
# Parameters mapped after decoding: the pattern-tree matcher maps them, the others leave
# them to the search.
MAPPED_TOKENS = {47, 48, 49, 50, 59}


def is_csi_pattern(p):
    return len(p) >= 2 and p[0] == ESC and p[1] == CSI_OPEN


def agreeing_prefix(s, p):
    """1 + the number of leading bytes that agree (as the matcher counts)."""
    n, f = min(len(s), len(p)), 0
    while f < n and s[f] == p[f]:
        f += 1
    return f + 1


def final_bytes(entries, ansi):
    """The bytes that end a sequence (the matcher's FinalByteSet) and, for each, the first
    entry ending in it (where an ANSI table's search for a control sequence starts)."""
    final_set, start = set(), {}
    for number, e in enumerate(entries, start=1):
        p = e["pattern"]
        if (is_csi_pattern(p) if ansi else e["kind"] == 7) and p[-1] not in final_set:
            final_set.add(p[-1])
            start[p[-1]] = number
    return final_set, start


def esc_starts(entries):
    """Where the search of a table without control sequences starts for ESC x (the first
    entry of ESC x, as the matcher's index keeps it)."""
    start = {}
    for number, e in enumerate(entries, start=1):
        p = e["pattern"]
        if len(p) >= 2 and p[0] == ESC and 32 <= p[1] <= 126 and start.get(p[1], 1) == 1:
            start[p[1]] = number
    return start


def search_decides(entries, start, s, final_set, ansi):
    """The entry search over the sequence s, from entry start on, up to the entry that
    decides: ("match", number), ("incomplete",) or ("none",)."""
    L, c, text_ended = len(s), s[-1], False
    for number in range(start, len(entries) + 1):
        e = entries[number - 1]
        p, kind = e["pattern"], e["kind"]
        n, f = len(p), agreeing_prefix(s, e["pattern"])
        if kind == 6 and L < n and f > L:
            return ("incomplete",)
        if kind == 7 and f > n - 1 and L >= n - 1:
            if L < n or c not in final_set:
                return ("incomplete",)
            text_ended = True
        test_a = (ansi and kind != 6) or kind == 7  # the pattern's last byte ends the sequence
        if (test_a and c == p[n - 1] and f > n - 1 and L >= n - 1) or (f > n and L >= n):
            return ("match", number)
    if text_ended or (L == 1 and s[0] == ESC) or (ansi and L >= 2 and s[0] == ESC and s[1] == ord("P")):
        return ("incomplete",)
    return ("none",)


def compiled_decision(entries, outcome, decodes, maps=False):
    """The entry number of a match whose parameters the compiled matcher gives (decodes: the
    kinds it decodes; maps: it maps the attribute tokens' bits), 0 for no match, DEFER for
    anything else."""
    if outcome[0] == "none":
        return NO_ENTRY
    if outcome[0] != "match":
        return DEFER
    e = entries[outcome[1] - 1]
    plain = e["count"] == 0 and e["kind"] not in (5, 7) or e["kind"] in decodes
    return outcome[1] if plain and (maps or e["token"] not in MAPPED_TOKENS) else DEFER


def compile_esc(entries, ansi):
    """For each byte x, the entry deciding ESC x."""
    final_set, _ = final_bytes(entries, ansi)
    start = {} if ansi else esc_starts(entries)
    return [compiled_decision(entries, search_decides(entries, start.get(x, 1), bytes([ESC, x]), final_set, ansi), ())
            for x in range(256)]


def pattern_tree(sequences):
    """Byte sequences as a tree: a list of (bytes, children by byte), the root first."""
    nodes, index = [(b"", {})], {b"": 0}
    for sequence in sequences:
        at = b""
        for b in sequence:
            child = at + bytes([b])
            if child not in index:
                index[child] = len(nodes)
                nodes.append((child, {}))
                nodes[index[at]][1][b] = index[child]
            at = child
    return nodes


def csi_tree(entries):
    """The literal inner bytes of the control-sequence patterns as a tree."""
    inners = []
    for e in entries:
        p = e["pattern"]
        if is_csi_pattern(p):
            inner = list(p[2:])
            end = next((i for i, b in enumerate(inner) if b not in INNER), len(inner))
            inners.append(inner[:end])
    return pattern_tree(inners)


def compile_csi(entries):
    """States 0..K-1: the inner bytes so far are exactly node k's; K+k: they began with node
    k's and went on past every pattern, and stay so whatever inner byte follows (the matcher
    stops stepping there). Returns (names, steps, decisions)."""
    final_set, start = final_bytes(entries, True)
    nodes = csi_tree(entries)
    k = len(nodes)
    if 2 * k > DEFER:
        fail("the control-sequence tree has %d nodes: too many states" % k)
    names, steps, decisions = [], [], []
    for past in (False, True):
        for number, (inner, children) in enumerate(nodes):
            names.append(notation_of(inner) + (" ..." if past else ""))
            steps.append([k + number if past else children.get(b, k + number) for b in INNER])
            gap = next((b for b in INNER if b not in children), None)
            row = []
            for c in FINALS:
                if c not in final_set:
                    row.append(NO_ENTRY)  # no entry ends in it
                elif past and gap is None:
                    row.append(DEFER)  # no sequence is of this class
                else:
                    sample = bytes([ESC, CSI_OPEN]) + inner + (bytes([gap]) if past else b"") + bytes([c])
                    outcome = search_decides(entries, start[c], sample, final_set, True)
                    row.append(compiled_decision(entries, outcome, (5,)))
            decisions.append(row)
    return names, steps, decisions


def notation_of(inner):
    words = ["ESC", "["]
    for b in inner:
        words.append("SP" if b == 0x20 else "x%02X" % b if b in (0x22, 0x40, 0x60) else chr(b))
    return " ".join(words).replace("\\", "BACKSLASH")


# ---- The compiled matcher of a table without control sequences ----

MAX_PAST = 7        # bytes after the last pattern byte agreed with that the states still count
INCOMPLETE = 254    # the sequence waits for more bytes
FIXED_KINDS = (0, 1, 2, 3, 6)  # parameters of one byte each, at fixed places


def prefix_tree(entries):
    """Every pattern's bytes as a tree."""
    return pattern_tree(e["pattern"] for e in entries)


def prefix_decision(entries, s, final_set, starts):
    start = starts.get(s[1], 1) if len(s) >= 2 and s[0] == ESC and 32 <= s[1] <= 126 else 1
    outcome = search_decides(entries, start, s, final_set, False)
    if outcome[0] == "incomplete":
        return INCOMPLETE
    if outcome[0] == "match":
        e = entries[outcome[1] - 1]
        if e["kind"] not in FIXED_KINDS:
            return DEFER
    return compiled_decision(entries, outcome, FIXED_KINDS, maps=True)


def compile_prefix(entries):
    """For a table without control sequences. The states: the bytes so far agree with a node
    of the pattern tree (its decision alone), or they agreed with a node and went on by 1 to
    MAX_PAST bytes (a decision for each count and class of the last byte: the bytes some
    entry's text ends in, each a class, and the rest)."""
    final_set, _ = final_bytes(entries, False)
    classes = sorted(final_set)
    starts = esc_starts(entries)
    nodes = prefix_tree(entries)
    exact, past = [], []
    for at, children in nodes:
        exact.append(prefix_decision(entries, at, final_set, starts) if at else DEFER)
        gaps = [b for b in range(256) if b not in children]
        row = []
        for k in range(1, MAX_PAST + 1):
            for cls in [None] + classes:
                ends = [b for b in (gaps if k == 1 else range(256)) if (b == cls if cls is not None else b not in final_set)]
                if not gaps or not ends:
                    row.append(DEFER)  # no sequence is of this class
                    continue
                middle = bytes([gaps[0]]) + bytes([0x20]) * (k - 2) if k >= 2 else b""
                row.append(prefix_decision(entries, at + middle + bytes([ends[0]]), final_set, starts))
        past.append(row)
    return nodes, classes, exact, past


def render_prefix(name, entries):
    nodes, classes, exact, past = compile_prefix(entries)
    edges, first = [], []
    for _, children in nodes:
        first.append(len(edges))
        edges.extend(sorted(children.items()))
    first.append(len(edges))
    class_of = [classes.index(b) + 1 if b in classes else 0 for b in range(256)]
    width = MAX_PAST * (len(classes) + 1)
    out = ["// Any other sequence: the tree of the patterns' bytes (%d nodes; each node's edges, a" % len(nodes),
           "// byte and the node it leads to, from its first edge to the next node's), each node's",
           "// decision for a sequence ending there, and for a sequence that went on 1 to %d bytes past" % MAX_PAST,
           "// it, the decision for that count and the class of its last byte (254: wait for more).",
           ]
    out += c_array("uint16_t", "kPrefixFirstEdge" + name, first)
    out += c_array("uint8_t", "kPrefixEdgeByte" + name, [b for b, _ in edges])
    out += c_array("uint16_t", "kPrefixEdgeNode" + name, [n for _, n in edges])
    out += c_array("uint8_t", "kPrefixClass" + name, class_of)
    out += c_array("uint8_t", "kPrefixExact" + name, exact)
    out.append("inline constexpr uint8_t kPrefixPast%s[%d][%d] = {" % (name, len(past), width))
    for number, row in enumerate(past):
        out.append("    {%s},  // %d. %s" % (", ".join(str(v) for v in row), number, byte_notation(nodes[number][0])))
    out.append("};")
    out.append("inline constexpr PrefixAutomaton kPrefix%s = {" % name)
    out.append("    %d, %d, %d, kPrefixFirstEdge%s, kPrefixEdgeByte%s, kPrefixEdgeNode%s, kPrefixClass%s, kPrefixExact%s," % (
        len(nodes), len(classes) + 1, MAX_PAST, name, name, name, name, name))
    out.append("    kPrefixPast%s[0]};" % name)
    return out


def c_array(c_type, name, values, per_line=32):
    out = ["inline constexpr %s %s[%d] = {" % (c_type, name, len(values))]
    for at in range(0, len(values), per_line):
        out.append("    " + ", ".join(str(v) for v in values[at:at + per_line]) + ",")
    out.append("};")
    return out


def byte_notation(seq):
    names = {v: k for k, v in BYTE_NAMES.items()}
    words = [names.get(b) or ("x%02X" % b if b >= 0x80 or b in (0x22, 0x40, 0x60) else chr(b)) for b in seq]
    return " ".join(words).replace("\\", "BACKSLASH") or "(start)"


def render_automaton(name, table):
    """The table's compiled matcher: the ESC x decisions, and for a table with control
    sequences their state table."""
    entries = table["entries"]
    if len(entries) >= INCOMPLETE:
        fail("%s: %d entries, too many for the compiled matcher's decisions" % (name, len(entries)))
    out = ["// The compiled matcher of the %s table. Decisions are entry numbers to decode, 0 for" % name,
           "// no match, 255 for a sequence left to the entry search.",
           "// ESC x: the decision for each byte x.",
           "inline constexpr uint8_t kEscDecide%s[256] = {" % name]
    esc = compile_esc(entries, table["ansi"])
    for row in range(0, 256, 32):
        out.append("    %s,  // x%02X-x%02X" % (", ".join(str(v) for v in esc[row:row + 32]), row, row + 31))
    out.append("};")
    if not table["ansi"]:
        out += render_prefix(name, entries)
        out.append("inline constexpr SequenceAutomaton kAutomaton%s = {kEscDecide%s, 0, nullptr, nullptr, &kPrefix%s};" % (
            name, name, name))
        out.append("")
        return out
    names, steps, decisions = compile_csi(entries)
    out += ["// ESC [ ... final: the state after each byte 0x20-0x3F between ESC [ and the final byte",
            "// (%d states), and the decision for each state and final byte 0x40-0x7E." % len(names),
            "inline constexpr uint8_t kCsiStep%s[%d][32] = {" % (name, len(names))]
    for state, row in enumerate(steps):
        out.append("    {%s},  // %d. %s" % (", ".join(str(v) for v in row), state, names[state]))
    out.append("};")
    out.append("inline constexpr uint8_t kCsiDecide%s[%d][63] = {" % (name, len(names)))
    for state, row in enumerate(decisions):
        out.append("    {%s},  // %d" % (", ".join(str(v) for v in row), state))
    out.append("};")
    out.append("inline constexpr SequenceAutomaton kAutomaton%s = {kEscDecide%s, %d, kCsiStep%s, kCsiDecide%s, nullptr};" % (
        name, name, len(names), name, name))
    out.append("")
    return out


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "terminal/emulation/TERMCAP_tables.inc"
    notation = sys.argv[2] if len(sys.argv) > 2 else "terminal/emulation/escape_tables.txt"
    with open(notation, encoding="utf-8") as f:
        text = render(parse([line for line in f if not line.startswith("#")]))
    with open(target, "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()
