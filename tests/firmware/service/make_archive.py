"""Writes a zip archive for the unpacking tests with Python's own zipfile module, so that the
archives do not come from the code under test. Usage:

    make_archive.py OUT ENTRY...

Each ENTRY is NAME=TEXT (a file, deflated), NAME/ (a folder), NAME->TARGET (a symbolic link) or
NAME#COUNT (COUNT zero bytes, deflated, written in pieces).
Every entry is dated 2020-06-15 12:00:00."""

import re
import stat
import sys
import zipfile

DATE = (2020, 6, 15, 12, 0, 0)


def main():
    out, entries = sys.argv[1], sys.argv[2:]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for entry in entries:
            if "->" in entry:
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
                with archive.open(info, "w", force_zip64=True) as out:
                    while left > 0:
                        out.write(piece[:min(left, len(piece))])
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


if __name__ == "__main__":
    main()
