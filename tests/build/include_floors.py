#!/usr/bin/env python3
"""Holds every #include "x/..." under source/ to the CMake link graph.

The build writes a manifest (solvane_floors.txt): one line per target built from source/, as
    name|folder|public;links|private;links|source;source
with the folder and the sources relative to source/ (the links: every library the target names,
those from outside source/ too). A file belongs to the target that builds it; a header to the
target that builds its .cpp, else to the target whose folder is the longest prefix of its own.
An include is allowed when the included file belongs to the including file's target or to a
target that one reaches through the link graph (public and private links alike). Everything
else points up or sideways and fails, with one line per include; so does an include across one
of the SEAMS below, which the link graph alone would let through. floors_doc.py writes the same
graph as docs/floors.md.

    include_floors.py check --manifest M --source DIR
    include_floors.py self-test --manifest M --source DIR
self-test copies the tree, plants an include of the top floor into the shell and one across
each seam, and passes only when check refuses each (and accepts the untouched copy).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".mm")

# Seams the link graph does not hold by itself, because a library above the seam reaches the one
# below through a third: (files under this folder, may not include files under this one, why,
# a file to plant the include into for the self-test, the header it plants).
SEAMS = [
    ("ui/", "firmware/service/",
     "the views reach the firmware update service only through FirmwareUpdateAccess, which the "
     "program (app/) implements",
     "ui/perform/FirmwareUpdateView.h", "firmware/service/FirmwareUpdaterService.h"),
]


def read_manifest(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, folder, public, private, sources = line.split("|")
            public = [d for d in public.split(";") if d]
            private = [d for d in private.split(";") if d]
            targets[name] = {
                "folder": folder,
                "public": public,
                "private": private,
                "deps": public + private,
                "sources": [s for s in sources.split(";") if s],
            }
    return targets


def reachable(targets, name):
    seen, stack = set(), [name]
    while stack:
        current = stack.pop()
        if current in seen or current not in targets:
            continue
        seen.add(current)
        stack.extend(targets[current]["deps"])
    return seen


def owners(targets):
    """Maps each source file to its targets, and each folder to the targets built in it."""
    by_file, by_folder = {}, {}
    for name, t in targets.items():
        for s in t["sources"]:
            by_file.setdefault(s, set()).add(name)
            by_folder.setdefault(os.path.dirname(s), set()).add(name)
    return by_file, by_folder


def owner_of(relative, by_file, by_folder):
    if relative in by_file:
        return by_file[relative]
    stem, _ = os.path.splitext(relative)
    for suffix in (".cpp", ".c", ".mm"):
        if stem + suffix in by_file:
            return by_file[stem + suffix]
    folder = os.path.dirname(relative)
    while True:
        if folder in by_folder:
            return by_folder[folder]
        if not folder:
            return set()
        folder = os.path.dirname(folder)


def check(manifest, source_dir):
    targets = read_manifest(manifest)
    by_file, by_folder = owners(targets)
    problems = []
    for root, _, files in os.walk(source_dir):
        for file_name in sorted(files):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, file_name)
            relative = os.path.relpath(path, source_dir)
            including = owner_of(relative, by_file, by_folder)
            if not including:
                problems.append(f"{relative}: belongs to no library")
                continue
            allowed = set().union(*(reachable(targets, t) for t in including))
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                if "/" not in included:
                    continue  # a neighbour in the same folder
                line = text.count("\n", 0, match.start()) + 1
                if not os.path.exists(os.path.join(source_dir, included)):
                    problems.append(f"{relative}:{line}: \"{included}\" is not a file under source/")
                    continue
                included_owners = owner_of(included, by_file, by_folder)
                if not included_owners & allowed:
                    problems.append(f"{relative}:{line}: \"{included}\" belongs to "
                                    f"{', '.join(sorted(included_owners)) or 'no library'}, which "
                                    f"{', '.join(sorted(including))} does not link")
                    continue
                for above, below, why, _, _ in SEAMS:
                    if relative.startswith(above) and included.startswith(below):
                        problems.append(f"{relative}:{line}: \"{included}\" crosses a seam: {why}")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) point up or sideways")
        return 1
    print("every include follows the library graph")
    return 0


def self_test(manifest, source_dir):
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "source")
        shutil.copytree(source_dir, copy)
        me = [sys.executable, os.path.abspath(__file__), "check", "--manifest", manifest, "--source"]
        clean = subprocess.run(me + [copy], capture_output=True, text=True)
        if clean.returncode != 0:
            print("the untouched copy was refused:\n" + clean.stdout)
            return 1
        plants = [("shell/ValueTreeWrapper.h", "app/MainComponent.h", "belongs to solvane_main_window")]
        plants += [(into, header, "crosses a seam") for _, _, _, into, header in SEAMS]
        for into, header, why in plants:
            planted = os.path.join(copy, into)
            with open(planted, encoding="utf-8") as f:
                text = f.read()
            with open(planted, "w", encoding="utf-8") as f:
                f.write(text.replace("#pragma once\n", f"#pragma once\n#include \"{header}\"\n", 1))
            refused = subprocess.run(me + [copy], capture_output=True, text=True)
            with open(planted, "w", encoding="utf-8") as f:
                f.write(text)
            expected = f"{into}:2: \"{header}\" {why}"
            if refused.returncode == 0 or expected not in refused.stdout:
                print(f"the include of {header} planted into {into} was not refused as expected:\n" + refused.stdout)
                return 1
    print(f"the check refuses a planted upward include and one across each of the {len(SEAMS)} seam(s)")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["check", "self-test"])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    run = check if args.mode == "check" else self_test
    return run(args.manifest, os.path.abspath(args.source))


if __name__ == "__main__":
    sys.exit(main())
