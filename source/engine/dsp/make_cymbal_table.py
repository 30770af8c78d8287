#!/usr/bin/python3
"""Writes CymbalTable.cpp: 1,280 signed 8-bit samples of a metallic noise for the kit's cymbals.

The table is invented: a sum of inharmonic partials with a little noise, from a fixed seed, so
the same file comes out every time. It begins with the eight values the cymbal voice was tuned
with, every entry lies in -127..127, and the entries sum to exactly 640 (a mean of 0.5).
Run it from anywhere; it writes beside itself. Replace the table by editing this script."""
import math
import os
import random

SIZE = 1280
FIRST = [-73, -4, 99, 109, 43, -14, -49, -6]
TOTAL = 640


def make():
    rng = random.Random(20261215)
    # Partials at non-integer periods of the table: the ring of a struck plate, not a note.
    partials = [(rng.uniform(3.0, 210.0), rng.uniform(0.0, 2.0 * math.pi), rng.uniform(0.3, 1.0)) for _ in range(23)]
    raw = []
    for i in range(SIZE):
        v = sum(a * math.sin(2.0 * math.pi * f * i / SIZE + p) for f, p, a in partials)
        v += rng.gauss(0.0, 1.5)
        raw.append(v)
    peak = max(abs(v) for v in raw)
    table = [max(-127, min(127, int(round(v * 120.0 / peak)))) for v in raw]
    table[:len(FIRST)] = FIRST

    # Nudge entries after the fixed ones, one step each, until the sum is exact.
    rest = list(range(len(FIRST), SIZE))
    rng.shuffle(rest)
    k = 0
    while sum(table) != TOTAL:
        i = rest[k % len(rest)]
        step = 1 if sum(table) < TOTAL else -1
        if -127 <= table[i] + step <= 127:
            table[i] += step
        k += 1
    return table


def main():
    table = make()
    assert len(table) == SIZE and table[:8] == FIRST and sum(table) == TOTAL
    assert all(-127 <= v <= 127 for v in table)
    lines = []
    for row in range(0, SIZE, 16):
        lines.append("    " + ", ".join("%4d" % v for v in table[row:row + 16]) + ",")
    text = ("// Written by make_cymbal_table.py beside this file; edit the script, not the table.\n"
            "#include \"engine/dsp/CymbalTable.h\"\n\n"
            "const int8_t cymbalTable[cymbalTableSize] = {\n" + "\n".join(lines) + "\n};\n")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "CymbalTable.cpp")
    with open(path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
