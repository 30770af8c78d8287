#!/usr/bin/env python3
"""What CTest's "Passed" does not tell of the GoogleTest shards: the cases skipped, and which
kernel forms (lane widths) ran.

Every shard writes its GoogleTest XML report as <shard name>.xml into one folder (the shards'
GTEST_OUTPUT, see solvane_add_test_variant). This prints, for each shard with skipped cases, the
cases and the reason each gave; then, for each suite whose cases run once per kernel form (names
ending in /avx2 or /scalar, see tests/engine/LaneWidthTest.h), how many of each form ran and how
many were skipped, per variant of the suite ("scalar:" the runs with the scalar form forced).

    shard_report.py FOLDER
exits 0 whatever it finds (the shards' own results are CTest's), 2 when FOLDER holds no report.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

LANE_FORMS = ("avx2", "scalar")
SHARD_SUFFIX = re.compile(r"\.shard\d+$")


def cases_of(path):
    """(case name, state, reason) for every case the report lists: state "run", "skipped" or
    "failed"; the reason a skipped case gave (its message less the file:line line)."""
    cases = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = f"{case.get('classname')}.{case.get('name')}"
        skipped = case.find("skipped")
        if skipped is not None or case.get("result") == "skipped":
            message = skipped.get("message", "") if skipped is not None else ""
            reason = message.strip().splitlines()[-1] if message.strip() else "no reason given"
            cases.append((name, "skipped", reason))
        elif case.find("failure") is not None:
            cases.append((name, "failed", ""))
        elif case.get("status", "run") == "run":
            cases.append((name, "run", ""))
    return cases


def lane_form(name):
    form = name.rsplit("/", 1)[-1] if "/" in name else ""
    return form if form in LANE_FORMS else None


def report(folder):
    """The report's lines for the XML files in `folder`; None when there is none."""
    shards = sorted(name[:-len(".xml")] for name in os.listdir(folder) if name.endswith(".xml"))
    if not shards:
        return None

    skipped_lines = []
    forms = {}           # suite (with its variant's prefix) -> form -> [ran, skipped]
    skipped_total = 0
    for shard in shards:
        try:
            cases = cases_of(os.path.join(folder, shard + ".xml"))
        except ElementTree.ParseError as error:
            skipped_lines.append(f"  {shard}: its report cannot be read ({error})")
            continue
        skipped = [(name, reason) for name, state, reason in cases if state == "skipped"]
        if skipped:
            skipped_total += len(skipped)
            skipped_lines.append(f"  {shard}: {len(skipped)} of {len(cases)} cases skipped")
            skipped_lines.extend(f"    {name}: {reason}" for name, reason in skipped)
        suite = SHARD_SUFFIX.sub("", shard)
        for name, state, _ in cases:
            form = lane_form(name)
            if form is not None:
                counts = forms.setdefault(suite, {}).setdefault(form, [0, 0])
                counts[0 if state != "skipped" else 1] += 1

    lines = [f"shard_report: {len(shards)} shards, {skipped_total} cases skipped"]
    lines.extend(skipped_lines)
    if forms:
        lines.append("shard_report: kernel forms (lane widths) run and skipped")
        for suite in sorted(forms):
            parts = []
            for form in LANE_FORMS:
                ran, skipped = forms[suite].get(form, [0, 0])
                if ran or skipped:
                    parts.append(f"{form} {ran} run, {skipped} skipped")
                else:
                    parts.append(f"{form} not in this variant")
            lines.append(f"  {suite}: " + "; ".join(parts))
    return lines


def main(arguments):
    if len(arguments) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    lines = report(arguments[0]) if os.path.isdir(arguments[0]) else None
    if lines is None:
        print(f"shard_report: no shard reports in {arguments[0]}", file=sys.stderr)
        return 2
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
