#!/usr/bin/python3
"""Draws the still picture of exported videos (the project's own picture): a dark vertical
gradient with a soft glowing disc and a ring, 1562 x 1562 RGBA, written as a PNG with the standard
library."""

import math
import sys

from make_default_cover import write_png

SIZE = 1562


def row(y):
    out = bytearray([0])
    t = y / SIZE
    base = (int(18 + 22 * t), int(20 + 18 * t), int(34 + 46 * t))
    cy = SIZE / 2
    for x in range(SIZE):
        r = math.hypot(x - SIZE / 2, y - cy) / (SIZE / 2)
        disc = max(0.0, 1.0 - r / 0.55) ** 2
        ring = math.exp(-((r - 0.62) / 0.012) ** 2)
        out.extend((min(255, int(base[0] + 70 * disc + 180 * ring)),
                    min(255, int(base[1] + 50 * disc + 120 * ring)),
                    min(255, int(base[2] + 30 * disc + 60 * ring)),
                    255))
    return out


def main(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.extend(row(y))
    write_png(path, SIZE, 6, rows)


if __name__ == "__main__":
    main(sys.argv[1])
