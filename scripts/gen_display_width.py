#!/usr/bin/env python3
"""Prints the code point width tables of src/console/display_width.cpp.

The widths are those the C library of this machine gives in its UTF-8
locale (wcwidth), which is what terminals on it use to lay out text: 0 for
combining marks and other zero-width characters, 2 for wide characters.
Code points it calls unprintable (unassigned ones) count 1. Run it after a
Unicode update and paste its output over the two tables.
"""
import ctypes

LC_CTYPE = 0
libc = ctypes.CDLL("libc.so.6")
if not libc.setlocale(LC_CTYPE, b"C.UTF-8"):
    raise SystemExit("the C.UTF-8 locale is missing")


def width(cp):
    if 0xD800 <= cp <= 0xDFFF or cp < 0x20 or 0x7F <= cp <= 0x9F:
        return 1  # not characters, or control codes: handled by the caller
    w = libc.wcwidth(ctypes.c_wchar(chr(cp)))
    return 1 if w < 0 else w


ranges = {0: [], 2: []}
for cp in range(0x110000):
    w = width(cp)
    if w in ranges:
        r = ranges[w]
        if r and r[-1][1] == cp - 1:
            r[-1][1] = cp
        else:
            r.append([cp, cp])

for w, name in ((0, "kZeroWidth"), (2, "kWide")):
    print(f"constexpr Range {name}[] = {{")
    line = "   "
    for a, b in ranges[w]:
        item = f" {{0x{a:04X}, 0x{b:04X}}},"
        if len(line) + len(item) > 100:
            print(line)
            line = "   "
        line += item
    print(line)
    print("};")
