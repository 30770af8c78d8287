#!/usr/bin/python3
"""Draws the application icon (the project's own picture): four rounded pads on a dark rounded
square, 512 x 512 RGBA, written as a PNG with the standard library."""

import sys

from make_default_cover import write_png

SIZE = 512
PAD_COLOURS = ((236, 112, 64), (240, 196, 72), (84, 188, 140), (88, 148, 232))


def inside_rounded(x, y, left, top, size, radius):
    cx = min(max(x, left + radius), left + size - radius)
    cy = min(max(y, top + radius), top + size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def pixel(x, y):
    if not inside_rounded(x, y, 16, 16, SIZE - 32, 96):
        return (0, 0, 0, 0)
    t = (x + y) / (2 * SIZE)
    colour = (int(26 + 24 * t), int(30 + 20 * t), int(44 + 40 * t), 255)
    for index, pad_colour in enumerate(PAD_COLOURS):
        left = 96 + (index % 2) * 176
        top = 96 + (index // 2) * 176
        if inside_rounded(x, y, left, top, 144, 28):
            colour = pad_colour + (255,)
    return colour


def main(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x + 0.5, y + 0.5))
    write_png(path, rows, colour_type=6)


if __name__ == "__main__":
    main(sys.argv[1])
