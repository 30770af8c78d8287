"""Starts the real program against the Python device peer (a second-generation device behind a
socat pseudo-terminal pair) and against the built-in simulator, with its folders in a scratch
directory, and checks what a user's first minutes would show: the device found and logged, its
folders listed and its presets and songs recorded with "kiru://" URLs in "app.properties", the
counters stored so that a second start lists nothing, a peer that vanishes and comes back found
again, and a quit on SIGTERM that leaves "app.properties" whole."""

import os
import subprocess
import sys
import tempfile
import time

from program_checks import Peer, Program, check, finish, read, wait_for

program, xmllint, peer_script = sys.argv[1], sys.argv[2], sys.argv[3]
SERIAL = "K2A0001234"
SONG_UUID = "44444444444444444444444444444444"
PRESET_UUID = "55555555555555555555555555555555"


def xpath(path, expression):
    return subprocess.run([xmllint, "--xpath", expression, path], capture_output=True, text=True).stdout.strip()


def device_run(scratch):
    root = os.path.join(scratch, "device")
    store = os.path.join(scratch, "store")
    os.makedirs(os.path.join(store, "Songs"))
    os.makedirs(os.path.join(store, "Presets", "Lead"))
    with open(os.path.join(store, "Songs", f"New Song (1)_{SONG_UUID}.veltsong"), "w") as f:
        f.write("<SongEntry/>")
    with open(os.path.join(store, "Presets", "Lead", f"Lead_{PRESET_UUID}.veltpreset"), "w") as f:
        f.write("<PresetEntry/>")
    link = os.path.join(scratch, "link", "port")
    os.makedirs(os.path.dirname(link))

    peer = Peer(peer_script, link, store)
    app = Program(program, xmllint, root, [], link)
    detected = "(SolvaneApplication) -> Kiru 2 detected with serial number " + SERIAL
    try:
        check(wait_for(lambda: app.logged(detected), 30), "first start: the device is found and logged")
        check(wait_for(lambda: app.logged("Storing", 3), 30), "first start: the three directory counters are stored")
        check(app.logged("file listing for "), "first start: the device folders are listed")

        # The polls go on while nothing else runs: the transport state every 125 ms at least.
        before = len(peer.frame_times())
        time.sleep(1.0)
        check(len(peer.frame_times()) - before >= 6, "the polls reach the device while it is idle")

        # app.properties is written a moment after the last change.
        def recorded():
            text = read(app.settings_path)
            return ("kiru://" in text and PRESET_UUID in text.replace("-", "") and "PresetLocations" in text
                    and "SongLocations" in text)
        check(wait_for(recorded, 20), "first start: the device's presets and songs are recorded with kiru:// URLs")

        # Some answers lost, damaged or numbered wrongly: the program rides them out.
        for command in ("drop 1", "corrupt -2 1", "seq-offset 1 1"):
            check(peer.command(command), f"the peer took '{command}'")
            time.sleep(2.0)
        check(app.process.poll() is None, "the program keeps running through bad answers")
        # Each costs a time-out at most, never the connection: the device is not found anew.
        check(app.log().count(detected) == 1, "bad answers cost no reconnection")

        # The peer goes away and comes back on the same path: found again.
        peer.stop()
        time.sleep(1.5)
        peer = Peer(peer_script, link, store)
        check(wait_for(lambda: app.logged(detected, 2), 30), "the device is found again after it came back")
        check(app.process.poll() is None, "the program keeps running through the device's absence")
    finally:
        app.quit("first start")
        peer.stop()

    settings = app.settings_path
    counters = xpath(settings, "count(//*[@serialNumber='%s' or @SerialNumber='%s' or @serial='%s'])" % (SERIAL, SERIAL, SERIAL))
    check(SERIAL in read(settings), "the counters are stored for the device's serial number")
    print("counter nodes for the serial:", counters)

    # A second start with the same device state lists nothing.
    peer = Peer(peer_script, link, store)
    again = Program(program, xmllint, root, [], link)
    try:
        check(wait_for(lambda: again.logged(detected), 30), "second start: the device is found")
        counters_read = lambda: all(again.logged("got %s dir write counter: " % kind)
                                    for kind in ("song", "preset", "sample pool"))
        check(wait_for(counters_read, 30), "second start: the three directory counters are read")
        time.sleep(1.0)
        check(not again.logged("file listing for "), "second start: no folder is listed")
    finally:
        again.quit("second start")
        peer.stop()


def simulator_run(scratch):
    root = os.path.join(scratch, "simulator")
    app = Program(program, xmllint, root, ["simulator"], os.path.join(scratch, "no-such-port"))
    try:
        check(wait_for(lambda: app.logged("(SolvaneApplication) -> Kiru 2 detected with serial number K2SIM00001"), 30),
              "simulator: the simulated device is found")
        time.sleep(2.0)
        check(app.process.poll() is None, "simulator: the program keeps running")
    finally:
        app.quit("simulator")


with tempfile.TemporaryDirectory(prefix="solvane-device-") as scratch:
    device_run(scratch)
    simulator_run(scratch)

finish()
