"""The library pages of the real program, driven through its window against the device peer, with
a generated local library of 500 songs and 2,000 presets: the presets the device holds show its
mark; the Device pill leaves only those; a mode button turns the page and its title, and the
page turned to keeps the filter its header shows; the search button and "dr" narrow it further.
From the explore page, "View all songs" opens the song page.

Two suites, one program start each: --part presets, --part explore."""

import glob
import os
import shutil
import subprocess
import sys

from e2e_harness import Session, arguments
from program_checks import check, finish, read, wait_for

part = "presets"
if "--part" in sys.argv:
    at = sys.argv.index("--part")
    part = sys.argv[at + 1]
    del sys.argv[at:at + 2]
program, xmllint, peer_script, output = arguments(sys.argv)
GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "library", "make_library.py")

# Window coordinates at the first size (983 x 699), with all four pills shown.
DEVICE_PILL = (271, 87)
SEARCH_BUTTON = (958, 28)
BASS_BUTTON = (367, 659)
# Ten wheel steps down the explore page bring "View all songs" into view here.
EXPLORE_SCROLL = (500, 400, 10)
VIEW_ALL_SONGS = (487, 660)

# Generated presets the device also holds (their tiles get the device mark), and presets only the
# device holds: the Device pill keeps those whose entry is the device's copy. Of the two Bass ones
# only "Drift Bass" starts with "dr".
DEVICE_COPIES = {"Lead": ("00001", "00005", "00009")}
DEVICE_ONLY = {"Lead": ("Device Lead",), "Bass": ("Drift Bass", "Device Bass")}


def fill(session, presets, songs):
    subprocess.run([sys.executable, GENERATOR, session.common, "--presets", str(presets), "--songs", str(songs),
                    "--varied"], check=True)
    for folder in ("Lead", "Bass"):
        os.makedirs(os.path.join(session.store, "Presets", folder), exist_ok=True)
    for folder, numbers in DEVICE_COPIES.items():
        for number in numbers:
            shutil.copy(glob.glob(os.path.join(session.common, "Presets", folder, f"Preset {number}_*"))[0],
                        os.path.join(session.store, "Presets", folder))
    for folder, names in DEVICE_ONLY.items():
        for index, name in enumerate(names):
            # One uuid per file: the device's names are read by uuid.
            digits = "%032x" % (0xD0000 + 16 * list(DEVICE_ONLY).index(folder) + index)
            with open(os.path.join(session.store, "Presets", folder, f"{name}_{digits}.veltpreset"), "w") as f:
                f.write(f'<PresetEntry uuid="{digits}" name="{name}" mode="{folder}"><SoundPreset/></PresetEntry>\n')
    os.makedirs(os.path.join(session.store, "Songs"), exist_ok=True)
    shutil.copy(glob.glob(os.path.join(session.common, "Songs", "Song 00001_*"))[0], os.path.join(session.store, "Songs"))


def open_first(session, view, presets, songs):
    """The program with its library and the peer, showing `view` first, once the device is found."""
    fill(session, presets, songs)
    session.start_peer()
    window = session.start_program(SOLVANE_START_VIEW=view)
    session.expect_device()
    # The scan of the local library has landed once "app.properties" records a file of each entry.
    scanned = wait_for(lambda: read(session.program.settings_path).count("file:") >= presets + songs, 180)
    check(scanned, f"{session.name}: the {presets} presets and {songs} songs of the local library are recorded")
    return window


def walk(session, window, steps):
    """Each step: an input (or none), then the screen it must lead to, and a log line when given."""
    for act, golden, logged in steps:
        if act is not None:
            act(window)
        if logged is not None:
            check(session.wait_logged(logged, 30), f"{session.name}: logged '{logged}' after the input")
        session.expect_screen(golden, timeout=90)


def presets_run():
    with Session("library-presets", program, xmllint, peer_script, output) as session:
        window = open_first(session, "PRESETS", 2000, 500)
        walk(session, window, [
            # The local library and the device's listing together: all four pills, the device's
            # copies of local presets marked, every tile by name.
            (None, "presets-lead", None),
            (lambda w: w.click(*DEVICE_PILL), "presets-lead-device", None),
            (lambda w: w.click(*BASS_BUTTON), "presets-bass-device", None),
            (lambda w: (w.click(*SEARCH_BUTTON), w.type("dr")), "presets-bass-device-dr", None),
        ])
        session.program.quit("presets", window.request_close)


def explore_run():
    with Session("library-explore", program, xmllint, peer_script, output) as session:
        window = open_first(session, "EXPLORE", 40, 20)
        walk(session, window, [
            (None, "explore", None),
            (lambda w: w.wheel(*EXPLORE_SCROLL), "explore-scrolled", None),
            (lambda w: w.click(*VIEW_ALL_SONGS), "explore-songs", "navigating to SONGS"),
        ])
        session.program.quit("explore", window.request_close)


{"presets": presets_run, "explore": explore_run}[part]()
finish()
