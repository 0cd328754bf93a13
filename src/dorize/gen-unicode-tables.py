#!/usr/bin/env python3
"""Writes unicode-tables.h, the three code point property tables behind
cpp_wcwidth, cpp_is_combining_char and cpp_is_printable_char.

Usage: gen-unicode-tables.py WIDTH-DIR PROPERTY-DIR > unicode-tables.h

WIDTH-DIR holds the Unicode 15.1 Character Database, PROPERTY-DIR the 12.1
one.  Each must have UnicodeData and EastAsianWidth, either as the plain
.txt files of the database or as the .json encoding of them that some
package registries carry.  The build cannot reach that data, so the output
is committed beside this script; rerun it only to move to other versions.

Each table is a list of ranges: an ascending array of range ends and a
parallel array of values, range k running from end k - 1 + 1 to end k.
"""

import json
import os
import sys

LAST_CODE_POINT = 0x10FFFF


def read_unicode_data(directory):
    """Returns {code point: (general category, combining class)}."""
    rows = []
    txt = os.path.join(directory, "UnicodeData.txt")
    if os.path.exists(txt):
        with open(txt, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split(";")
                if len(fields) < 4:
                    continue
                rows.append((int(fields[0], 16), fields[1], fields[2],
                             int(fields[3])))
    else:
        with open(os.path.join(directory, "UnicodeData.json"),
                  encoding="utf-8") as f:
            for row in json.load(f)["UnicodeData"]:
                rows.append((int(row["codepoint"], 16), row["name"],
                             row["category"],
                             int(row["canonicalCombiningClass"])))
    props = {}
    first = None
    for cp, name, category, ccc in rows:
        if name.endswith(", First>"):
            first = cp
            continue
        if name.endswith(", Last>"):
            # A range given by its two ends: every code point between has
            # the same properties.
            for c in range(first, cp + 1):
                props[c] = (category, ccc)
            first = None
            continue
        props[cp] = (category, ccc)
    return props


def read_east_asian_width(directory):
    """Returns {code point: width class} for the code points listed."""
    widths = {}
    txt = os.path.join(directory, "EastAsianWidth.txt")
    if os.path.exists(txt):
        with open(txt, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if not line:
                    continue
                span, value = (part.strip() for part in line.split(";"))
                ends = span.split("..")
                lo = int(ends[0], 16)
                hi = int(ends[-1], 16)
                for c in range(lo, hi + 1):
                    widths[c] = value
    else:
        with open(os.path.join(directory, "EastAsianWidth.json"),
                  encoding="utf-8") as f:
            for row in json.load(f)["EastAsianWidth"]:
                lo = int(row["range"][0], 16)
                hi = int(row["range"][-1], 16)
                for c in range(lo, hi + 1):
                    widths[c] = row["width"]
    return widths


# Format characters that still take a column: the soft hyphen and the
# prepended concatenation marks, which are shown.
WIDTH_ONE_FORMATS = {0x00AD, 0x0600, 0x0601, 0x0602, 0x0603, 0x0604, 0x0605,
                     0x06DD, 0x070F, 0x0890, 0x0891, 0x08E2, 0x110BD,
                     0x110CD}


def width_of(cp, props, widths):
    """Returns (width, source), the source naming the rule or data class
    that gave the width.  Runs of one width stay apart where the source
    changes (a nonspacing mark next to a format character, W next to F);
    the lookups answer the same either way."""
    category = props.get(cp, ("Cn", 0))[0]
    if cp in WIDTH_ONE_FORMATS:
        return 1, ""
    if category in ("Mn", "Me", "Cf"):
        return 0, category
    # Hangul Jamo medial vowels and final consonants join the preceding
    # initial consonant.
    if 0x1160 <= cp <= 0x11FF or 0xD7B0 <= cp <= 0xD7FF:
        return 0, "jamo"
    if widths.get(cp) in ("W", "F"):
        return 2, widths[cp]
    # Circled numbers on black squares, wide in practice.
    if 0x3248 <= cp <= 0x324F:
        return 2, "circled"
    return 1, ""


def combining_of(cp, props):
    return 1 if props.get(cp, ("Cn", 0))[1] != 0 else 0


def printable_of(cp, props):
    if cp not in props:
        return 0
    return 0 if props[cp][0] in ("Cc", "Cf", "Cs", "Co") else 1


def ranges(keys):
    """Collapses per-code-point keys into [end, value] runs.  A key is a
    value, or a (value, source) pair whose runs merge only within one
    source."""
    runs = []
    last = None
    for cp, key in enumerate(keys):
        if runs and key == last:
            runs[-1][0] = cp
        else:
            value = key[0] if isinstance(key, tuple) else key
            runs.append([cp, value])
            last = key
    return runs


def emit(name, runs, out):
    out.write("static const unsigned int %s_count = %d;\n" % (name, len(runs)))
    out.write("static const unsigned int %s_ends[%d] = {\n" % (name, len(runs)))
    for i in range(0, len(runs), 8):
        out.write("  " + ", ".join("0x%x" % end for end, _ in runs[i:i + 8])
                  + ",\n")
    out.write("};\n")
    out.write("static const unsigned char %s_values[%d] = {\n"
              % (name, len(runs)))
    for i in range(0, len(runs), 24):
        out.write("  " + ", ".join("%d" % v for _, v in runs[i:i + 24])
                  + ",\n")
    out.write("};\n\n")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    width_props = read_unicode_data(argv[1])
    width_classes = read_east_asian_width(argv[1])
    props = read_unicode_data(argv[2])

    # The width table stops where width 1 runs to the end of the code
    # space; the lookup answers 1 above its last range.
    width = ranges([width_of(cp, width_props, width_classes)
                    for cp in range(LAST_CODE_POINT + 1)])
    if width[-1][1] == 1:
        width.pop()
    # The property tables cover every code point but the last; the lookup
    # answers 0 above them.
    combining = ranges([combining_of(cp, props)
                        for cp in range(LAST_CODE_POINT)])
    printable = ranges([printable_of(cp, props)
                        for cp in range(LAST_CODE_POINT)])

    out = sys.stdout
    out.write("// Generated by dorize/gen-unicode-tables.py from the Unicode "
              "Character Database\n"
              "// (display width: 15.1; combining and printable: 12.1).  "
              "Do not edit.\n\n")
    emit("wcwidth_range", width, out)
    emit("combining_range", combining, out)
    emit("printable_range", printable, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
