#!/usr/bin/env python3
"""Writes docs/floors.md from the build's library graph, or checks that it is up to date.

The build writes the graph to solvane_floors.txt (see include_floors.py); each library's line in
docs/floors.md takes its description from the comment above its add call in its CMakeLists.txt.

    floors_doc.py write --manifest M --source DIR --doc docs/floors.md
    floors_doc.py check --manifest M --source DIR --doc docs/floors.md
check fails, showing the difference, when the file is not what write would make of this build.
"""
import argparse
import difflib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from include_floors import SEAMS, read_manifest  # noqa: E402

ADD_CALL = re.compile(r"^\s*(solvane_add_library|add_library|juce_add_gui_app|add_executable)\(\s*([A-Za-z0-9_]+)")
# Lines that may stand between a library's comment and its add call.
SET_UP = re.compile(r"^\s*(find_package|pkg_check_modules|include)\(")
REGENERATE = "cmake --build <build folder> --target floors_doc"


def description(source_dir, folder, name):
    """The comment block above the target's add call, as one paragraph; empty when there is none."""
    cmake_file = os.path.join(source_dir, folder, "CMakeLists.txt")
    if not os.path.exists(cmake_file):
        return ""
    with open(cmake_file, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for index, line in enumerate(lines):
        match = ADD_CALL.match(line)
        if not match or match.group(2) != name:
            continue
        above = index - 1
        while above >= 0 and (not lines[above].strip() or SET_UP.match(lines[above])):
            above -= 1
        comment = []
        while above >= 0 and lines[above].lstrip().startswith("#"):
            comment.insert(0, lines[above].lstrip()[1:].strip())
            above -= 1
        return " ".join(part for part in comment if part)
    return ""


def floors(targets):
    """Each target's floor: 0 without links to libraries under source/, else one above the
    highest floor it links."""
    found = {}

    def floor_of(name, path=()):
        if name in found:
            return found[name]
        if name in path:
            raise SystemExit(f"the libraries link each other in a circle: {' -> '.join(path + (name,))}")
        inside = [d for d in targets[name]["deps"] if d in targets]
        found[name] = 1 + max((floor_of(d, path + (name,)) for d in inside), default=-1)
        return found[name]

    for name in targets:
        floor_of(name)
    return found


def cell(text):
    return text.replace("|", "\\|")


def render(manifest, source_dir):
    targets = read_manifest(manifest)
    floor = floors(targets)
    order = sorted(targets, key=lambda n: (floor[n], n))

    out = [
        "# Floors",
        "",
        "The libraries under source/ from the bottom up, as the build links them. This file is",
        "written from the build by tests/build/floors_doc.py:",
        "",
        f"    {REGENERATE}",
        "",
        "and the test IncludeFloors.doc fails while it and the build differ. To change it, change a",
        "library's links or the comment above its add call in its CMakeLists.txt, and write it again.",
        "",
        "A library's floor is one above the highest floor among the libraries it links. A file may",
        "include only from its own library and the ones that library reaches through its links, and",
        "not across the seams below: the include check (IncludeFloors.check) holds both. Links marked",
        "(private) are not passed on to whoever links the library. \"Outside\" names what the library",
        "links from elsewhere: JUCE's modules (solvane_juce_*), the embedded resources and system",
        "libraries.",
        "",
        "## By floor",
        "",
        "| Floor | Library | Folder | Links | Outside | What it is |",
        "| --- | --- | --- | --- | --- | --- |",
    ]
    for name in order:
        t = targets[name]
        # Generator expressions are JUCE's own conditional links, empty in this build.
        t = dict(t, public=[d for d in t["public"] if not d.startswith("$<")],
                 private=[d for d in t["private"] if not d.startswith("$<")])
        inside = [d for d in t["public"] if d in targets] + [d + " (private)" for d in t["private"] if d in targets]
        outside = [d for d in t["public"] if d not in targets] + [d + " (private)" for d in t["private"] if d not in targets]
        out.append(f"| {floor[name]} | {name} | {t['folder']}/ | {cell(', '.join(inside)) or '-'} | "
                   f"{cell(', '.join(outside)) or '-'} | {cell(description(source_dir, t['folder'], name)) or '-'} |")

    out += [
        "",
        "## By folder",
        "",
        "A library's folder is at the top level, or inside the folder of the subsystem it belongs",
        "to (the link's state and protocol under comm/, the engine's signal processing under",
        "engine/), where it may stand on a floor above or below the parent folder's library.",
        "",
        "| Folder | Library | Floor |",
        "| --- | --- | --- |",
    ]
    for name in sorted(targets, key=lambda n: (targets[n]["folder"], n)):
        out.append(f"| {targets[name]['folder']}/ | {name} | {floor[name]} |")

    out += ["", "## Seams", "",
            "Includes the links alone would allow, which the include check refuses all the same:", ""]
    for above, below, why, _, _ in SEAMS:
        out.append(f"- Nothing under {above} includes from {below}: {why}.")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["write", "check"])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--doc", required=True)
    args = parser.parse_args()
    text = render(args.manifest, os.path.abspath(args.source))

    if args.mode == "write":
        with open(args.doc, "w", encoding="utf-8") as f:
            f.write(text)
        print(f"wrote {args.doc}")
        return 0

    current = open(args.doc, encoding="utf-8").read() if os.path.exists(args.doc) else ""
    if current == text:
        print(f"{args.doc} matches the build")
        return 0
    sys.stdout.writelines(difflib.unified_diff(current.splitlines(True), text.splitlines(True),
                                               args.doc, "from the build"))
    print(f"{args.doc} is out of date: run {REGENERATE}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
