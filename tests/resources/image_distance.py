#!/usr/bin/python3
"""How far apart the pictures of a folder are, pair by pair, read with Python's own zlib and numpy
(not with the program's image code).

    image_distance.py FOLDER

Prints one line per pair: the two file names, the share of pixels whose colour differs by more
than 48 of 255 in some channel, and the Hamming distance of their 64-bit perceptual hashes (the
signs of the lowest 8 x 8 DCT coefficients of the 32 x 32 grey picture against their median), tab
separated. Pictures are compared at 256 x 256: a larger one whose side is a multiple of 256 is
averaged down first.
"""
import os
import struct
import sys
import zlib

import numpy as np

SIDE = 256
COLOUR_STEP = 48


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(path + ": only 8-bit RGB or RGBA without interlacing is read")
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    raw = zlib.decompress(idat)
    image = bytearray(height * stride)
    prior = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        out = bytearray(stride)
        for i in range(stride):
            left = out[i - bpp] if i >= bpp else 0
            if kind == 0:
                predictor = 0
            elif kind == 1:
                predictor = left
            elif kind == 2:
                predictor = prior[i]
            elif kind == 3:
                predictor = (left + prior[i]) >> 1
            else:
                up = prior[i]
                upleft = prior[i - bpp] if i >= bpp else 0
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
            out[i] = (line[i] + predictor) & 0xFF
        image[y * stride:(y + 1) * stride] = out
        prior = out
    return np.frombuffer(bytes(image), dtype=np.uint8).reshape(height, width, bpp)[:, :, :3].astype(np.float64)


def at_side(pixels):
    height, width = pixels.shape[:2]
    if height % SIDE or width % SIDE:
        raise ValueError("a picture of %d x %d" % (width, height))
    fy, fx = height // SIDE, width // SIDE
    return pixels.reshape(SIDE, fy, SIDE, fx, 3).mean(axis=(1, 3))


def perceptual_hash(pixels):
    grey = pixels @ np.array([0.299, 0.587, 0.114])
    small = grey.reshape(32, SIDE // 32, 32, SIDE // 32).mean(axis=(1, 3))
    n = np.arange(32)
    dct = np.cos(np.pi * (2 * n[None, :] + 1) * n[:, None] / 64.0)
    low = (dct @ small @ dct.T)[:8, :8].reshape(-1)
    return low > np.median(low[1:])


def main():
    folder = sys.argv[1]
    names = sorted(f for f in os.listdir(folder) if f.lower().endswith(".png"))
    pictures = {name: at_side(read_png(os.path.join(folder, name))) for name in names}
    hashes = {name: perceptual_hash(p) for name, p in pictures.items()}
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            differing = (np.abs(pictures[a] - pictures[b]).max(axis=2) > COLOUR_STEP).mean()
            print("%s\t%s\t%.4f\t%d" % (a, b, differing, int(np.count_nonzero(hashes[a] != hashes[b]))))


if __name__ == "__main__":
    main()
