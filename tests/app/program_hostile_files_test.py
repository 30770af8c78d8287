"""Starts the real program with one hostile file at a time among its library and settings files, and
checks that it still starts (its window shows within 10 s), takes in the good preset beside the bad
file, leaves the bad file byte for byte as it was (a settings file moved aside, kept whole), names
the bad file in its log, and quits on SIGTERM within 5 s."""

import hashlib
import os
import stat
import subprocess
import sys
import tempfile
import time

from program_checks import Program, check, finish, read, wait_for

program, xmllint = sys.argv[1], sys.argv[2]

GOOD_UUID = "6f1c2d3e4a5b46c7890a1b2c3d4e5f60"
BAD_UUID = "0123456789abcdef0123456789abcdef"
PRESETS = "Documents/Veltrano/Common/Presets/Drum"
POOLS = "Documents/Veltrano/Common/SamplePools/User"
SETTINGS = "Documents/Veltrano/Kiru/app.properties"


def preset(name, uuid, inner=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PresetEntry uuid="{uuid}" name="{name}" mode="Drums">'
            f"{inner}</PresetEntry>\r\n").encode()


def nested(levels):
    return preset("Deep", BAD_UUID, "<a>" * levels + "</a>" * levels)


def laughs(root="PresetEntry"):
    entities = '<!ENTITY a "&&&a;">' if root == "PersistentRoot" else \
        '<!ENTITY l0 "lol">' + "".join(f'<!ENTITY l{i} "{("&l" + str(i - 1) + ";") * 10}">' for i in range(1, 10))
    return (f'<?xml version="1.0"?>\n<!DOCTYPE r [{entities}]>\n'
            f'<{root} uuid="{BAD_UUID}" name="&l9;" mode="Drums" v="&a;"/>\n').encode()


def settings_nested(levels):
    return ("<PersistentRoot>" + "<a>" * levels + "</a>" * levels + "</PersistentRoot>").encode()


# name, where the bad thing goes, what it is: bytes, "fifo", or ("link", target); whether it is a
# settings file (moved aside and kept rather than left in place)
CASES = [
    ("preset nested 100000 levels", f"{PRESETS}/Deep_{BAD_UUID}.veltpreset", nested(100000), False),
    ("preset nested 40000 levels", f"{PRESETS}/Deep_{BAD_UUID}.veltpreset", nested(40000), False),
    ("preset with entity expansion", f"{PRESETS}/Laughs_{BAD_UUID}.veltpreset", laughs(), False),
    ("preset with text after an instruction", f"{PRESETS}/Stuck_{BAD_UUID}.veltpreset",
     preset("Stuck", BAD_UUID, "<?x?>text"), False),
    ("preset too large", f"{PRESETS}/Large_{BAD_UUID}.veltpreset",
     preset("Large", BAD_UUID, "<a v='" + "x" * (17 * 1024 * 1024) + "'/>"), False),
    ("link to /dev/zero as preset", f"{PRESETS}/Zero_{BAD_UUID}.veltpreset", ("link", "/dev/zero"), False),
    ("link to /dev/zero as WAV", f"{POOLS}/Zero_{BAD_UUID}.wav", ("link", "/dev/zero"), False),
    ("FIFO as preset", f"{PRESETS}/Pipe_{BAD_UUID}.veltpreset", "fifo", False),
    ("settings with an internal entity", SETTINGS, laughs("PersistentRoot"), True),
    ("settings of another root", SETTINGS, b'<?xml version="1.0"?>\n<Other volume="7"><GUI/></Other>\n', True),
    ("settings nested 100000 levels", SETTINGS, settings_nested(100000), True),
]


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def window_shown(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() != ""


def make_bad(path, bad):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if bad == "fifo":
        os.mkfifo(path)
    elif isinstance(bad, tuple):
        os.symlink(bad[1], path)
    else:
        with open(path, "wb") as f:
            f.write(bad)


def run_case(name, relative, bad, is_settings, root):
    good = os.path.join(root, PRESETS, f"Good_{GOOD_UUID}.veltpreset")
    os.makedirs(os.path.dirname(good), exist_ok=True)
    os.makedirs(os.path.join(root, POOLS), exist_ok=True)
    with open(good, "wb") as f:
        f.write(preset("Good", GOOD_UUID))
    path = os.path.join(root, relative)
    make_bad(path, bad)
    before = digest(path) if isinstance(bad, bytes) else None

    started = time.monotonic()
    app = Program(program, xmllint, root, [], os.path.join(root, "no-such-port"))
    shown = wait_for(lambda: window_shown(app.process.pid) or app.process.poll() is not None, 10) \
        and app.process.poll() is None
    check(shown, f"{name}: the window shows within 10 s (after {time.monotonic() - started:.1f} s)")
    check(wait_for(lambda: path in app.log() or app.process.poll() is not None, 30),
          f"{name}: the log names the bad file; it ends:\n{app.log()[-2000:]}")
    # The scan found the good preset: its location is kept with the settings.
    check(wait_for(lambda: f"Good_{GOOD_UUID}.veltpreset" in read(app.settings_path) or app.process.poll() is not None, 30),
          f"{name}: the good preset was taken in")

    if app.process.poll() is None:
        sent = time.monotonic()
        app.quit(name)
        elapsed = time.monotonic() - sent
        check(elapsed < 5, f"{name}: quit on SIGTERM within 5 s (took {elapsed:.1f} s)")
    else:
        check(False, f"{name}: the program ended by itself with {app.process.returncode}:\n{app.text()[-3000:]}")

    if is_settings:
        aside = os.path.join(root, SETTINGS) + ".corrupt-1"
        check(os.path.exists(aside) and digest(aside) == before, f"{name}: the settings file is moved aside whole")
    elif bad == "fifo":
        check(stat.S_ISFIFO(os.lstat(path).st_mode), f"{name}: the FIFO stays")
    elif isinstance(bad, tuple):
        check(os.path.islink(path) and os.readlink(path) == bad[1], f"{name}: the link stays as it was")
    else:
        check(digest(path) == before, f"{name}: the bad file is byte for byte as it was")


with tempfile.TemporaryDirectory(prefix="solvane-hostile-") as scratch:
    only = sys.argv[3:]   # names of cases to run, for a quick look at one
    for i, (name, relative, bad, is_settings) in enumerate(CASES):
        if not only or name in only:
            run_case(name, relative, bad, is_settings, os.path.join(scratch, str(i)))

finish()
