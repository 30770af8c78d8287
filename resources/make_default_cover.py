#!/usr/bin/python3
"""Draws the default cover image of songs and presets (the project's own picture): concentric
rings on a dark diagonal gradient, 512 x 512 RGB, written as a PNG with the standard library."""

import math
import struct
import sys
import zlib

SIZE = 512


def pixel(x, y):
    t = (x + y) / (2 * SIZE)
    base = (int(24 + 40 * t), int(28 + 30 * t), int(48 + 70 * t))
    r = math.hypot(x - SIZE / 2, y - SIZE / 2)
    ring = 0.5 + 0.5 * math.cos(r / 9.0)
    fade = max(0.0, 1.0 - r / (SIZE * 0.48))
    glow = ring * fade
    return tuple(min(255, int(c + glow * g)) for c, g in zip(base, (200, 120, 60)))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, rows, colour_type=2):
    """Writes filtered rows (a 0 before each row) of a SIZE x SIZE image: colour type 2 RGB, 6 RGBA."""
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, colour_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    write_png(path, rows)


if __name__ == "__main__":
    main(sys.argv[1])
