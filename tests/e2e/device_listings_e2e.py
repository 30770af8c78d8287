"""The device's folders listed against a peer that makes listings fail, in the real program: the
device holds one preset of its own in each preset folder, a song and a sample in its User pool.
Whatever the peer does, every folder is listed while the device stays connected, the three
directory counters are stored only after the last listing, and a click on the Device pill and on
each part's button shows the device's preset of that part.

Three suites, one program start each:
    --part wrong-sequence   about one answer of the peer in five carries an older sequence number
    --part first-fails      the first listing of each folder fails (the transmit status "failed")
    --part large-folder     the Lead folder holds 50,000 entries more, and every listing takes the
                            peer 2 s to prepare"""

import os
import re
import sys

from e2e_harness import DETECTED, Session, arguments
from program_checks import PATIENCE, check, finish, wait_for

part = "wrong-sequence"
if "--part" in sys.argv:
    at = sys.argv.index("--part")
    part = sys.argv[at + 1]
    del sys.argv[at:at + 2]
program, xmllint, peer_script, output = arguments(sys.argv)

PEER_COMMANDS = {
    "wrong-sequence": ["wrong-seq-every 5"],
    "first-fails": ["fail-first-listing"],
    "large-folder": ["listing-prepare-ms 2000"],
}
# The time every listing took is printed; the bound only tells a listing that never came from a
# slow one: the large folder's listings took 31 s on sixteen idle cores and 83 s beside five other
# whole test runs.
LISTED_WITHIN_S = 180.0
FILLER_ENTRIES = 50000

# The device's own presets, one a part; none of them is in the local library.
PARTS = ("Drum", "Bass", "Chord", "Lead")
FOLDERS = ["/Songs", "/SamplePools", "/SamplePools/User"] + ["/Presets/" + p for p in PARTS]

# Window coordinates at the first size (983 x 699): PRESETS on the start view, the Device pill,
# and each part's button.
PRESETS_FROM_PLAY = (392, 640)
DEVICE_PILL = (271, 87)
PART_BUTTONS = {"Drum": (122, 576), "Bass": (367, 576), "Chord": (612, 576), "Lead": (857, 576)}


def fill(store, large):
    for index, name in enumerate(PARTS):
        folder = os.path.join(store, "Presets", name)
        os.makedirs(folder, exist_ok=True)
        digits = "%032x" % (0xE1000 + index)
        with open(os.path.join(folder, f"Listed {name}_{digits}.veltpreset"), "w") as f:
            f.write(f'<PresetEntry uuid="{digits}" name="Listed {name}" mode="{name}"><SoundPreset/></PresetEntry>\n')
    os.makedirs(os.path.join(store, "Songs"), exist_ok=True)
    song = "%032x" % 0xE2000
    with open(os.path.join(store, "Songs", f"Listed Song_{song}.veltsong"), "w") as f:
        f.write(f'<SongEntry uuid="{song}" name="Listed Song"/>\n')
    pool = os.path.join(store, "SamplePools", "User")
    os.makedirs(pool, exist_ok=True)
    with open(os.path.join(pool, "Listed Kick_%032x.wav" % 0xE3000), "wb") as f:
        f.write(b"RIFF")
    if large:
        lead = os.path.join(store, "Presets", "Lead")
        for i in range(FILLER_ENTRIES):
            open(os.path.join(lead, "filler-%05d.bin" % i), "w").close()


def log_ms(log, text):
    """The program's own time stamp (ms since its start) of the first log line holding `text`, or None."""
    for line in log.splitlines():
        if text in line:
            stamp = re.match(r"\[(\d+)\]", line)
            return int(stamp.group(1)) if stamp else None
    return None


def listing_lines(log):
    """The folders listed, in order, and the kinds whose counter was stored, from the program's log."""
    listed = re.findall(r"\(PelundDeviceInstance\) -> file listing for (\S+)", log)
    stored = re.findall(r"\(PelundDeviceInstance\) -> Storing (song|preset|sample pool) directory counter", log)
    return listed, stored


with Session("listings-" + part, program, xmllint, peer_script, output) as session:
    fill(session.store, part == "large-folder")
    peer = session.start_peer()
    for command in PEER_COMMANDS[part]:
        check(peer.command(command), f"{session.name}: the peer takes '{command}'")

    session.write_welcome_setting(False)
    window = session.start_program()
    check(session.wait_logged("navigating to Slider", 20), f"{session.name}: the program opens on the start view")
    session.expect_device()
    for kind in ("song", "preset", "sample pool"):
        check(session.wait_logged(f"Storing {kind} directory counter", LISTED_WITHIN_S + 30),
              f"{session.name}: the {kind} counter is stored")

    # Timed by the program's own log, since the device is found while the splash still shows.
    log = session.program.log()
    found_ms = log_ms(log, DETECTED)
    stored_ms = [log_ms(log, f"Storing {kind} directory counter") for kind in ("song", "preset", "sample pool")]
    taken_s = None if found_ms is None or None in stored_ms else (max(stored_ms) - found_ms) / 1000.0
    print(f"{session.name}: every counter stored {taken_s} s after the device was found")
    check(taken_s is not None and taken_s <= LISTED_WITHIN_S,
          f"{session.name}: every folder listed within {LISTED_WITHIN_S:.0f} s of the device being found ({taken_s} s)")
    # What made the listings fail, for the record.
    for line in log.splitlines():
        if "(PelundDeviceInstance) -> The listing of " in line or "[critical comms error: " in line or "packetTimedOut" in line:
            print(line)
    listed, stored = listing_lines(log)
    check(sorted(set(listed)) == sorted(FOLDERS), f"{session.name}: every folder is listed: {listed}")
    check(sorted(stored) == ["preset", "sample pool", "song"], f"{session.name}: each counter stored once: {stored}")
    last_listing = max(log.rfind("file listing for " + folder) for folder in FOLDERS)
    first_stored = re.search(r"Storing (song|preset|sample pool) directory counter", log)
    check(first_stored is not None and 0 <= last_listing < first_stored.start(),
          f"{session.name}: the counters are stored after the last listing")
    failures = log.count("The listing of ")
    print(f"{session.name}: {failures} failed listings asked for again, {log.count('failed 8 times')} given up")
    if part != "large-folder":
        check(failures > 0, f"{session.name}: the peer made listings fail")

    # By clicks: the presets page from the start view, the Device pill, then each part's page
    # shows the device's own preset.
    # The overlay rises again for a listing that ends it late, and goes 3 s after the last one:
    # the program's own clock.
    def overlays_gone():
        log = session.program.log()
        return log.count("navigating to Progress Dialog") <= log.count("going back from Progress Dialog")

    check(wait_for(overlays_gone, PATIENCE), f"{session.name}: the sync's overlay goes")
    window.click(*PRESETS_FROM_PLAY)
    window.click(*DEVICE_PILL)
    session.expect_screen("listings-lead-device", timeout=30)
    for name in ("Drum", "Bass", "Chord"):
        window.click(*PART_BUTTONS[name])
        session.expect_screen(f"listings-{name.lower()}-device", timeout=30)

    session.program.quit(session.name, window.request_close)

finish()
