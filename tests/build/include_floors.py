#!/usr/bin/env python3
"""Holds every #include "x/..." under source/ to the CMake link graph.

The build writes a manifest (solvane_floors.txt): one line per target built from source/, as
    name|dependency;dependency|source;source
with sources relative to source/. A file belongs to the target that builds it; a header to the
target that builds its .cpp, else to the target whose folder is the longest prefix of its own.
An include is allowed when the included file belongs to the including file's target or to a
target that one reaches through the link graph (public and private links alike). Everything
else points up or sideways and fails, with one line per include.

    include_floors.py check --manifest M --source DIR
    include_floors.py self-test --manifest M --source DIR
self-test copies the tree, plants an include of the top floor into the shell, and passes only
when check refuses it (and accepts the untouched copy).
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


def read_manifest(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, deps, sources = line.split("|")
            targets[name] = {
                "deps": [d for d in deps.split(";") if d],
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
        planted = os.path.join(copy, "shell", "ValueTreeWrapper.h")
        with open(planted, encoding="utf-8") as f:
            text = f.read()
        with open(planted, "w", encoding="utf-8") as f:
            f.write(text.replace("#pragma once\n", "#pragma once\n#include \"app/MainComponent.h\"\n", 1))
        refused = subprocess.run(me + [copy], capture_output=True, text=True)
        expected = "shell/ValueTreeWrapper.h:2: \"app/MainComponent.h\" belongs to solvane_main_window"
        if refused.returncode == 0 or expected not in refused.stdout:
            print("the planted upward include was not refused as expected:\n" + refused.stdout)
            return 1
    print("the check refuses a planted upward include")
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
