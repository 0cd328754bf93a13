#!/usr/bin/env python3
"""Writes the tables behind universal character names and extended
identifiers: ucn-identifiers.h (the identifier character table and the
composition context pairs) and ucn-names.h (the character-name tree).

Usage: gen-ucn-tables.py UCD-DIR ANNEX-FILE OUT-DIR

UCD-DIR holds the Unicode 15.1 Character Database: UnicodeData,
DerivedCoreProperties, DerivedNormalizationProps, NameAliases and Jamo, either as
the plain .txt files or as the .json encoding of them that some package
registries carry.  ANNEX-FILE is identifier-annexes.txt, the identifier lists
of C99, C++98 and C11.  The build cannot reach the Unicode data, so the
output is committed beside this script; rerun it only to move to another
version.
"""

import json
import os
import sys

LAST_CODE_POINT = 0x10FFFF

# Flags of the identifier character table.
UCN_C99 = 0x001
UCN_C99_NOT_START = 0x002
UCN_CXX98 = 0x004
UCN_C11 = 0x008
UCN_C11_NOT_START = 0x010
UCN_XID_CONTINUE = 0x020
UCN_NOT_XID_START = 0x040
UCN_ID_NORMALIZED = 0x080
UCN_NFC = 0x100
UCN_NFKC = 0x200
UCN_CONTEXT = 0x400
FLAG_NAMES = [
    ("UCN_C99", UCN_C99), ("UCN_C99_NOT_START", UCN_C99_NOT_START),
    ("UCN_CXX98", UCN_CXX98), ("UCN_C11", UCN_C11),
    ("UCN_C11_NOT_START", UCN_C11_NOT_START),
    ("UCN_XID_CONTINUE", UCN_XID_CONTINUE),
    ("UCN_NOT_XID_START", UCN_NOT_XID_START),
    ("UCN_ID_NORMALIZED", UCN_ID_NORMALIZED), ("UCN_NFC", UCN_NFC),
    ("UCN_NFKC", UCN_NFKC), ("UCN_CONTEXT", UCN_CONTEXT),
]

# Hangul syllables and their jamo.
S_BASE, L_BASE, V_BASE, T_BASE = 0xAC00, 0x1100, 0x1161, 0x11A7
L_COUNT, V_COUNT, T_COUNT = 19, 21, 28
S_LAST = S_BASE + L_COUNT * V_COUNT * T_COUNT - 1

# Algorithmic name families: marker, prefix, and how UnicodeData shows them
# (a range named by its first and last rows, or rows named by the prefix).
FAMILIES = [
    (0xD800, "HANGUL SYLLABLE ", "<Hangul Syllable"),
    (0xD801, "CJK UNIFIED IDEOGRAPH-", "<CJK Ideograph"),
    (0xD802, "TANGUT IDEOGRAPH-", "<Tangut Ideograph"),
    (0xD803, "KHITAN SMALL SCRIPT CHARACTER-", None),
    (0xD804, "NUSHU CHARACTER-", None),
    (0xD805, "CJK COMPATIBILITY IDEOGRAPH-", None),
]
LONGEST_NAME = 88


def fail(message):
    sys.stderr.write("gen-ucn-tables.py: %s\n" % message)
    sys.exit(1)


def data_file(directory, stem):
    """Returns (path, is_json) of STEM's .txt or .json form."""
    for suffix, is_json in ((".txt", False), (".json", True)):
        path = os.path.join(directory, stem + suffix)
        if os.path.exists(path):
            return path, is_json
    fail("%s: neither %s.txt nor %s.json" % (directory, stem, stem))


def text_rows(path):
    """The ';'-separated fields of each data line, comments dropped."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def read_unicode_data(directory):
    """Returns [(first, last, name, combining class, canonical
    decomposition or None)], one entry a row or a First/Last range."""
    path, is_json = data_file(directory, "UnicodeData")
    if is_json:
        with open(path, encoding="utf-8") as f:
            raw = [(row["codepoint"], row["name"],
                    row["canonicalCombiningClass"],
                    row.get("characterDecompositionMapping", ""))
                   for row in json.load(f)["UnicodeData"]]
    else:
        raw = [(fields[0], fields[1], fields[3], fields[5])
               for fields in text_rows(path)]
    entries = []
    first = None
    for cp, name, ccc, decomposition in raw:
        cp = int(cp, 16)
        if name.endswith(", First>"):
            first = cp
            continue
        lo = first if name.endswith(", Last>") else cp
        first = None
        canonical = None
        if decomposition and not decomposition.startswith("<"):
            canonical = [int(x, 16) for x in decomposition.split()]
        entries.append((lo, cp, name, int(ccc), canonical))
    return entries


def read_properties(directory, stem):
    """Returns {property: {code point: value}} of a derived property file;
    the value is None for binary properties."""
    path, is_json = data_file(directory, stem)
    if is_json:
        with open(path, encoding="utf-8") as f:
            raw = [(row["range"][0], row["range"][-1], row["property"],
                    row.get("normalized"))
                   for row in json.load(f)[stem]]
    else:
        raw = []
        for fields in text_rows(path):
            ends = fields[0].split("..")
            raw.append((ends[0], ends[-1], fields[1],
                        fields[2] if len(fields) > 2 else None))
    props = {}
    for lo, hi, prop, value in raw:
        values = props.setdefault(prop, {})
        for cp in range(int(lo, 16), int(hi, 16) + 1):
            values[cp] = value
    return props


def read_name_aliases(directory):
    """Returns [(alias, code point)] of the types looked up by name."""
    path, is_json = data_file(directory, "NameAliases")
    if is_json:
        with open(path, encoding="utf-8") as f:
            raw = [(row["codepoint"], row["alias"], row["type"])
                   for row in json.load(f)["NameAliases"]]
    else:
        raw = [tuple(fields[:3]) for fields in text_rows(path)]
    return [(alias, int(cp, 16)) for cp, alias, kind in raw
            if kind in ("correction", "control", "alternate")]


def read_jamo(directory):
    """Returns the short names of the leading, vowel and trailing jamo, the
    trailing list beginning with the empty name of no trailing jamo."""
    path, is_json = data_file(directory, "Jamo")
    if is_json:
        with open(path, encoding="utf-8") as f:
            raw = json.load(f)["Jamo"].items()
    else:
        raw = [(fields[0], fields[1]) for fields in text_rows(path)]
    # The JSON form leaves out the one empty name, of U+110B.
    short = {int(cp, 16): name for cp, name in raw}
    lists = ([short.get(L_BASE + i, "") for i in range(L_COUNT)],
             [short.get(V_BASE + i, "") for i in range(V_COUNT)],
             [""] + [short.get(T_BASE + i, "") for i in range(1, T_COUNT)])
    if sum(name == "" for names in lists for name in names) != 2:
        fail("%s: jamo short names missing" % path)
    return lists


def read_annexes(path):
    """Returns {(list, category): set of code points}."""
    lists = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 4 or fields[0] not in ("C99", "CXX98", "C11"):
                fail("%s:%d: not LIST CATEGORY FIRST LAST" % (path, number))
            name, category, lo, hi = fields
            if name == "CXX98":
                category = ""
            lists.setdefault((name, category), set()).update(
                range(int(lo, 16), int(hi, 16) + 1))
    for key in (("C99", "letter"), ("C99", "digit"), ("CXX98", ""),
                ("C11", "allowed"), ("C11", "not-initially")):
        if key not in lists:
            fail("%s: no %s %s ranges" % (path, key[0], key[1]))
    return lists


class database:
    def __init__(self, ucd_dir):
        self.entries = read_unicode_data(ucd_dir)
        self.ccc = [0] * (LAST_CODE_POINT + 1)
        self.decomposition = {}
        for lo, hi, _, ccc, canonical in self.entries:
            for cp in range(lo, hi + 1):
                self.ccc[cp] = ccc
            if canonical:
                self.decomposition[lo] = canonical
        core = read_properties(ucd_dir, "DerivedCoreProperties")
        self.xid_start = set(core["XID_Start"])
        self.xid_continue = set(core["XID_Continue"])
        norm = read_properties(ucd_dir, "DerivedNormalizationProps")
        self.nfc_qc = norm["NFC_QC"]
        self.nfkc_qc = norm["NFKC_QC"]
        excluded = set(norm["Full_Composition_Exclusion"])
        # Primary composites: the pairs that canonical composition joins.
        self.compose = {}
        for cp, pair in self.decomposition.items():
            if len(pair) == 2 and cp not in excluded:
                self.compose[tuple(pair)] = cp
        self.aliases = read_name_aliases(ucd_dir)
        self.jamo = read_jamo(ucd_dir)

    def full_decomposition(self, cp):
        if S_BASE <= cp <= S_LAST:
            s = cp - S_BASE
            out = [L_BASE + s // (V_COUNT * T_COUNT),
                   V_BASE + s % (V_COUNT * T_COUNT) // T_COUNT]
            if s % T_COUNT:
                out.append(T_BASE + s % T_COUNT)
            return out
        if cp in self.decomposition:
            return [x for d in self.decomposition[cp]
                    for x in self.full_decomposition(d)]
        return [cp]

    def composite(self, first, second):
        if (L_BASE <= first < L_BASE + L_COUNT
                and V_BASE <= second < V_BASE + V_COUNT):
            return S_BASE + ((first - L_BASE) * V_COUNT
                             + second - V_BASE) * T_COUNT
        if (S_BASE <= first <= S_LAST and (first - S_BASE) % T_COUNT == 0
                and T_BASE < second < T_BASE + T_COUNT):
            return first + second - T_BASE
        return self.compose.get((first, second))

    def nfc(self, text):
        """Normalisation Form C of a list of code points."""
        chars = [x for cp in text for x in self.full_decomposition(cp)]
        # Canonical ordering: a stable sort of each run of non-starters.
        i = 0
        while i < len(chars):
            j = i
            while j < len(chars) and self.ccc[chars[j]] != 0:
                j += 1
            chars[i:j] = sorted(chars[i:j], key=lambda c: self.ccc[c])
            i = j + 1
        out = []
        starter = None
        last_class = -1
        for cp in chars:
            cls = self.ccc[cp]
            if starter is not None and (last_class < cls or (
                    last_class == 0 and len(out) == starter + 1)):
                joined = self.composite(out[starter], cp)
                if joined is not None:
                    out[starter] = joined
                    continue
            if cls == 0:
                starter = len(out)
            last_class = cls
            out.append(cp)
        return out


def identifier_rows(db, lists):
    """Returns the identifier character table as [(flags, class, last)]."""
    c99 = lists[("C99", "letter")] | lists[("C99", "digit")]
    c99_digits = lists[("C99", "digit")]
    cxx98 = lists[("CXX98", "")]
    c11 = lists[("C11", "allowed")]
    c11_not_start = lists[("C11", "not-initially")]
    if not c11_not_start <= c11:
        fail("C11 not-initially ranges outside the allowed ones")

    def identifier_char(cp):
        # Whether an NFC form could itself be written in an identifier: the
        # ASCII identifier characters and the C99 list.
        if cp < 0x80:
            return chr(cp).isalnum() or cp == 0x5F
        return cp in c99

    rows = []
    for cp in range(LAST_CODE_POINT + 1):
        if cp < 0x80:
            # ASCII is never accepted through the table.
            key = (UCN_ID_NORMALIZED | UCN_NFC | UCN_NFKC, 0)
        else:
            flags = 0
            if cp in c99:
                flags |= UCN_C99
            if cp in c99_digits:
                flags |= UCN_C99_NOT_START
            if cp in cxx98:
                flags |= UCN_CXX98
            if cp in c11:
                flags |= UCN_C11
            if cp in c11_not_start:
                flags |= UCN_C11_NOT_START
            if cp in db.xid_continue:
                flags |= UCN_XID_CONTINUE
                if cp not in db.xid_start:
                    flags |= UCN_NOT_XID_START
            if flags == 0:
                # No language allows it, so nothing else of it is read.
                key = (0, 0)
            else:
                nfc_qc = db.nfc_qc.get(cp, "Y")
                if nfc_qc != "N" or not all(
                        identifier_char(x) for x in db.nfc([cp])):
                    flags |= UCN_ID_NORMALIZED
                if nfc_qc != "N":
                    flags |= UCN_NFC
                if db.nfkc_qc.get(cp, "Y") != "N":
                    flags |= UCN_NFKC
                if nfc_qc == "M":
                    flags |= UCN_CONTEXT
                key = (flags, db.ccc[cp])
        if rows and rows[-1][:2] == key:
            rows[-1] = key + (cp,)
        else:
            rows.append(key + (cp,))
    return rows


def is_jamo_context(cp):
    return (V_BASE <= cp < V_BASE + V_COUNT
            or T_BASE < cp < T_BASE + T_COUNT)


def composition_pairs(db):
    """Returns the sorted [(second, first)] pairs that compose canonically,
    checking that they are exactly the NFC_QC=M characters' contexts."""
    pairs = sorted((second, first) for first, second in db.compose)
    seconds = {second for second, _ in pairs}
    maybe = {cp for cp, value in db.nfc_qc.items() if value == "M"}
    for cp in sorted(maybe - seconds):
        if not is_jamo_context(cp):
            fail("U+%04X may compose but has no composition pair" % cp)
    for cp in sorted(seconds - maybe):
        fail("U+%04X composes but is not NFC_QC=M" % cp)
    return pairs


def family_ranges(db):
    """Returns {marker: [(first, last)]} of the algorithmic names, and the
    set of code points whose names they make."""
    ranges = {}
    covered = set()
    for marker, prefix, range_name in FAMILIES:
        spans = []
        for lo, hi, name, _, _ in db.entries:
            if range_name is not None:
                hit = lo != hi and name.startswith(range_name)
            else:
                hit = name.startswith(prefix)
                if hit and name != prefix + "%04X" % lo:
                    fail("%s does not name U+%04X" % (name, lo))
            if not hit:
                continue
            if spans and spans[-1][1] + 1 == lo:
                spans[-1] = (spans[-1][0], hi)
            else:
                spans.append((lo, hi))
            covered.update(range(lo, hi + 1))
        if not spans:
            fail("no characters named %s..." % prefix)
        ranges[marker] = sorted(spans)
    return ranges, covered


def character_names(db, covered):
    """Returns {name: code point} of the names stored in the tree."""
    names = {}
    for lo, hi, name, _, _ in db.entries:
        if name.startswith("<") or lo in covered:
            continue
        names[name] = lo
    for alias, cp in db.aliases:
        if alias in names:
            fail("alias %s names two characters" % alias)
        names[alias] = cp
    for name in names:
        if len(name) > LONGEST_NAME:
            fail("%s is longer than %d characters" % (name, LONGEST_NAME))
        for _, prefix, _ in FAMILIES:
            if name.startswith(prefix.rstrip(" -")):
                fail("%s would hide the names of %s..." % (name, prefix))
    for marker, prefix, _ in FAMILIES:
        names[prefix] = marker
    return names


class tree_node:
    def __init__(self):
        self.value = None
        self.edges = []  # (label, node)


def build_tree(items):
    """A radix tree of sorted (text, value) items."""
    node = tree_node()
    i = 0
    while i < len(items):
        text, value = items[i]
        if text == "":
            node.value = value
            i += 1
            continue
        j = i
        while j < len(items) and items[j][0][:1] == text[0]:
            j += 1
        group = items[i:j]
        common = os.path.commonprefix([t for t, _ in group])
        node.edges.append((common, build_tree([(t[len(common):], v)
                                               for t, v in group])))
        i = j
    return node


def labels_of(node, out):
    for label, child in node.edges:
        out.add(label)
        labels_of(child, out)
    return out


def make_dictionary(labels):
    """One string that holds every label, longer labels first so that
    shorter ones are found inside them."""
    text = ""
    offsets = {}
    for label in sorted(labels, key=lambda l: (-len(l), l)):
        at = text.find(label)
        if at < 0:
            at = len(text)
            text += label
        offsets[label] = at
    return text, offsets


def varint(n):
    out = []
    while n >= 0x80:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    out.append(n)
    return out


def encode_node(node, offsets):
    """A node: a header byte (0x80 when a value follows, the count of edges
    below), the value in three bytes, then per edge the label as offset << 7
    | length in three bytes, the child's size as a varint and the child."""
    if len(node.edges) >= 0x80:
        fail("a name tree node with %d edges" % len(node.edges))
    out = [(0x80 if node.value is not None else 0) | len(node.edges)]
    if node.value is not None:
        out += [node.value >> 16, (node.value >> 8) & 0xFF,
                node.value & 0xFF]
    for label, child in node.edges:
        if len(label) >= 0x80 or offsets[label] >= 1 << 17:
            fail("a name tree label does not fit in three bytes")
        ref = offsets[label] << 7 | len(label)
        body = encode_node(child, offsets)
        out += [ref >> 16, (ref >> 8) & 0xFF, ref & 0xFF]
        out += varint(len(body))
        out += body
    return out


def emit_bytes(name, data, out):
    out.write("static const unsigned char %s[%d] = {\n" % (name, len(data)))
    for i in range(0, len(data), 24):
        out.write("  " + ",".join("%d" % b for b in data[i:i + 24]) + ",\n")
    out.write("};\n\n")


def emit_table(ctype, name, inner, count_name, row_format, rows, out):
    """A constant array of rows, four a line, and its count."""
    out.write("static const unsigned int %s = %d;\n" % (count_name, len(rows)))
    out.write("static const %s %s[%d]%s = {\n" % (ctype, name, len(rows), inner))
    for i in range(0, len(rows), 4):
        out.write("  " + " ".join(row_format % row for row in rows[i:i + 4])
                  + "\n")
    out.write("};\n\n")


def write_identifiers(path, rows, pairs):
    with open(path, "w", encoding="utf-8") as out:
        out.write("// Generated by dorize/gen-ucn-tables.py from the Unicode "
                  "15.1 Character Database\n"
                  "// and identifier-annexes.txt.  Do not edit.\n\n")
        for name, bit in FLAG_NAMES:
            out.write("#define %s 0x%03x\n" % (name, bit))
        out.write("\n// Each row runs from the previous row's last code point"
                  " + 1 to its own.\n"
                  "struct ucn_identifier_row\n{\n"
                  "  unsigned short flags;\n"
                  "  unsigned char combining_class;\n"
                  "  unsigned int last;\n};\n\n")
        emit_table("ucn_identifier_row", "ucn_identifier_rows", "",
                   "ucn_identifier_row_count", "{ 0x%03x, %d, 0x%x },", rows,
                   out)
        out.write("// The characters that compose canonically with the one "
                  "before them:\n"
                  "// { character, previous character }, sorted.\n")
        emit_table("unsigned int", "ucn_composition_pairs", "[2]",
                   "ucn_composition_pair_count", "{ 0x%x, 0x%x },", pairs,
                   out)


def write_names(path, names, ranges, jamo):
    root = build_tree(sorted(names.items()))
    dictionary, offsets = make_dictionary(labels_of(root, set()))
    tree = encode_node(root, offsets)
    with open(path, "w", encoding="utf-8") as out:
        out.write("// Generated by dorize/gen-ucn-tables.py from the Unicode "
                  "15.1 Character Database.\n"
                  "// Do not edit.\n\n")
        out.write("// %d names and aliases; %d characters at the most.\n"
                  % (len(names) - len(FAMILIES), LONGEST_NAME))
        out.write("static const unsigned int ucn_name_count = %d;\n"
                  % (len(names) - len(FAMILIES)))
        out.write("static const unsigned int ucn_name_longest = %d;\n\n"
                  % LONGEST_NAME)
        out.write("// The code points of each algorithmic family: { marker, "
                  "first, last }.\n")
        spans = [(marker, lo, hi) for marker in sorted(ranges)
                 for lo, hi in ranges[marker]]
        out.write("static const unsigned int ucn_family_ranges[%d][3] = {\n"
                  % len(spans))
        for marker, lo, hi in spans:
            out.write("  { 0x%x, 0x%x, 0x%x },\n" % (marker, lo, hi))
        out.write("};\n\n")
        out.write("// The short names of the leading, vowel and trailing jamo "
                  "that make the\n// names of Hangul syllables.\n")
        for name, names in zip(("leading", "vowel", "trailing"), jamo):
            out.write("static const char *const ucn_jamo_%s[%d] = {\n"
                      % (name, len(names)))
            out.write("  " + ", ".join('"%s"' % n for n in names) + ",\n")
            out.write("};\n")
        out.write("\n")
        out.write("// The edge labels of the tree, as character codes.\n")
        emit_bytes("ucn_name_dictionary", [ord(c) for c in dictionary], out)
        out.write("// The tree: a header byte (0x80 when a code point "
                  "follows in three bytes, the\n"
                  "// count of edges below), then per edge its label "
                  "(dictionary offset << 7 |\n"
                  "// length, three bytes), the size of the child as a "
                  "varint, and the child.\n")
        emit_bytes("ucn_name_tree", tree, out)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    db = database(argv[1])
    lists = read_annexes(argv[2])
    rows = identifier_rows(db, lists)
    pairs = composition_pairs(db)
    ranges, covered = family_ranges(db)
    names = character_names(db, covered)
    write_identifiers(os.path.join(argv[3], "ucn-identifiers.h"), rows,
                      pairs)
    write_names(os.path.join(argv[3], "ucn-names.h"), names, ranges,
                db.jamo)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
