"""Writes an Intel HEX image for the reader's tests, from this script's own record writer, and the
segments it holds as JSON (address and hex bytes, ascending, runs without gaps merged). Usage:

    make_hex.py HEX JSON SEED [SIZE]

The image has gaps, runs across 64 KiB boundaries (each announced by a type 04 record), a type 05
start address and records of 16 and 32 bytes. SIZE (default 200000) is the number of data bytes.
With python3-intelhex installed, "check HEX JSON" loads the file with it and compares."""

import json
import random
import sys


def record(address, rtype, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\n"


def make(seed, size):
    rng = random.Random(seed)
    runs = []
    address = 0x08000000
    left = size
    while left > 0:
        length = min(left, rng.randint(1, 90000))
        runs.append((address, bytes(rng.getrandbits(8) for _ in range(length))))
        left -= length
        address += length + rng.choice([1, 7, 0x100, 0x10000 - 3])
    return runs


def write(path, runs, rng):
    lines = []
    upper = None
    for start, data in runs:
        offset = 0
        while offset < len(data):
            absolute = start + offset
            if absolute >> 16 != upper:
                upper = absolute >> 16
                lines.append(record(0, 4, [(upper >> 8) & 0xFF, upper & 0xFF]))
            width = rng.choice([16, 32])
            room = 0x10000 - (absolute & 0xFFFF)
            chunk = data[offset:offset + min(width, room)]
            lines.append(record(absolute & 0xFFFF, 0, chunk))
            offset += len(chunk)
    lines.append(record(0, 5, [0x08, 0x00, 0x01, 0x89]))
    lines.append(":00000001FF\n")
    with open(path, "w", newline="") as f:
        f.write("".join(lines).replace("\n", "\r\n"))


def segments_json(runs):
    return [{"address": a, "bytes": d.hex()} for a, d in runs]


def check(hex_path, json_path):
    import intelhex
    ih = intelhex.IntelHex(hex_path)
    got = [{"address": a, "bytes": bytes(ih.tobinarray(start=a, end=b - 1)).hex()} for a, b in ih.segments()]
    with open(json_path) as f:
        want = json.load(f)
    if got != want:
        print("intelhex reads other segments")
        return 1
    return 0


def main():
    if sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    hex_path, json_path, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
    size = int(sys.argv[4]) if len(sys.argv) > 4 else 200000
    runs = make(seed, size)
    write(hex_path, runs, random.Random(seed + 1))
    with open(json_path, "w") as f:
        json.dump(segments_json(runs), f)


if __name__ == "__main__":
    main()
