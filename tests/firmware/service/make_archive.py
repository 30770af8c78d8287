"""Writes a zip archive for the unpacking tests with Python's own zipfile module, so that the
archives do not come from the code under test. Usage:

    make_archive.py OUT ENTRY...

Each ENTRY is NAME=TEXT (a file, deflated), NAME~TEXT (the same, its recorded CRC-32 wrong in
both headers), NAME/ (a folder), NAME->TARGET (a symbolic link) or NAME#COUNT (COUNT zero bytes,
deflated, written in pieces).
Every entry is dated 2020-06-15 12:00:00."""

import re
import stat
import struct
import sys
import zipfile

DATE = (2020, 6, 15, 12, 0, 0)


def spoil_checksums(path, names):
    """Flips the CRC-32 of the named entries in their local and central headers."""
    data = bytearray(open(path, "rb").read())
    for signature, crc_at, name_length_at, name_at in ((b"PK\x03\x04", 14, 26, 30), (b"PK\x01\x02", 16, 28, 46)):
        at = data.find(signature)
        while at >= 0:
            (length,) = struct.unpack_from("<H", data, at + name_length_at)
            if bytes(data[at + name_at:at + name_at + length]).decode() in names:
                (crc,) = struct.unpack_from("<I", data, at + crc_at)
                struct.pack_into("<I", data, at + crc_at, crc ^ 0x5A5A5A5A)
            at = data.find(signature, at + 4)
    open(path, "wb").write(bytes(data))


def main():
    out, entries = sys.argv[1], sys.argv[2:]
    spoiled = set()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for entry in entries:
            if "~" in entry and "=" not in entry:
                name, text = entry.split("~", 1)
                info = zipfile.ZipInfo(name, DATE)
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, text)
                spoiled.add(name)
            elif "->" in entry:
                name, target = entry.split("->", 1)
                info = zipfile.ZipInfo(name, DATE)
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                archive.writestr(info, target)
            elif re.fullmatch(r"[^=]+#\d+", entry):
                name, count = entry.split("#", 1)
                info = zipfile.ZipInfo(name, DATE)
                info.compress_type = zipfile.ZIP_DEFLATED
                left = int(count)
                piece = bytes(1 << 20)
                with archive.open(info, "w", force_zip64=True) as stream:
                    while left > 0:
                        stream.write(piece[:min(left, len(piece))])
                        left -= min(left, len(piece))
            elif entry.endswith("/"):
                info = zipfile.ZipInfo(entry, DATE)
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                archive.writestr(info, b"")
            else:
                name, text = entry.split("=", 1)
                info = zipfile.ZipInfo(name, DATE)
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, text)
    spoil_checksums(out, spoiled)


if __name__ == "__main__":
    main()
