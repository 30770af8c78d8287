"""Writes a small FAT12 file system image with a volume label, without any file system tool and
without the code under test, so that the label reader can be checked against blkid. Usage:

    make_fat_image.py IMAGE LABEL        a fresh 1.44 MB image labelled LABEL
    make_fat_image.py IMAGE LABEL relabel   only rewrites the label of an image made before

The label is kept in both places a FAT volume holds it: the boot sector and the root folder's
volume-label entry."""

import struct
import sys

SECTOR = 512
TOTAL = 2880
RESERVED = 1
FATS = 2
FAT_SECTORS = 9
ROOT_ENTRIES = 224
ROOT_OFFSET = (RESERVED + FATS * FAT_SECTORS) * SECTOR


def label_field(label):
    data = label.encode("ascii")
    if len(data) > 11:
        raise SystemExit("a FAT label has at most 11 characters")
    return data.ljust(11, b" ")


def write_label(image, label):
    image[43:54] = label_field(label)
    entry = label_field(label) + bytes([0x08]) + bytes(20)
    image[ROOT_OFFSET:ROOT_OFFSET + 32] = entry


def fresh_image():
    image = bytearray(TOTAL * SECTOR)
    boot = struct.pack("<3s8sHBHBHHBHHHII", b"\xEB\x3C\x90", b"SOLVANE ", SECTOR, 1, RESERVED, FATS,
                       ROOT_ENTRIES, TOTAL, 0xF0, FAT_SECTORS, 18, 2, 0, 0)
    boot += struct.pack("<BBBI", 0, 0, 0x29, 0x12345678)
    image[0:len(boot)] = boot
    image[54:62] = b"FAT12   "
    image[510:512] = b"\x55\xAA"
    for fat in range(FATS):
        start = (RESERVED + fat * FAT_SECTORS) * SECTOR
        image[start:start + 3] = b"\xF0\xFF\xFF"
    return image


def main():
    path, label = sys.argv[1], sys.argv[2]
    relabel = len(sys.argv) > 3 and sys.argv[3] == "relabel"
    if relabel:
        with open(path, "rb") as f:
            image = bytearray(f.read())
    else:
        image = fresh_image()
    write_label(image, label)
    with open(path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
