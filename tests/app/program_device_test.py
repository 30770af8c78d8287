"""Starts the real program against the Python device peer (a second-generation device on a
pseudo-terminal of this script's) and against the built-in simulator, with its folders in a scratch
directory, and checks what a user's first minutes would show: the device found and logged, its
folders listed and its presets and songs recorded with "kiru://" URLs in "app.properties", the
counters stored so that a second start lists nothing, a peer that vanishes and comes back found
again, and a quit on SIGTERM that leaves "app.properties" whole."""

import os
import subprocess
import sys
import tempfile
import time

from program_checks import PATIENCE, Peer, Program, check, finish, read, wait_for

program, xmllint, peer_script = sys.argv[1], sys.argv[2], sys.argv[3]
SERIAL = "K2A0001234"
SONG_UUID = "44444444444444444444444444444444"
PRESET_UUID = "55555555555555555555555555555555"


def xpath(path, expression):
    return subprocess.run([xmllint, "--xpath", expression, path], capture_output=True, text=True).stdout.strip()


def settle(app, peer):
    """The barrier: the program's link has answered everything queued before, then the peer's
    sync; the peer's record since the last one."""
    return (peer.sync() if app.barrier("link") else None) or []


def settle_until(app, peer, what, done):
    """For the program's own clock when only the peer sees what it does (a resend): barriers
    until the record since the call holds what `done` looks for; that record."""
    record, deadline = [], time.monotonic() + PATIENCE
    while not done(record) and time.monotonic() < deadline:
        record += settle(app, peer)
    check(done(record), f"the peer's record holds {what}")
    return record


def frames(record):
    return [e for e in record if e.get("event") == "frame"]


def resent(record):
    """A frame written again, and answered after."""
    again = [i for i, e in enumerate(record) if e.get("event") == "frame" and e.get("repeat")]
    return bool(again) and any(e.get("event") == "reply" for e in record[again[0]:])


def mis_numbered_answers(events):
    """From the peer's record: (the writes of the first frame answered with a wrong sequence
    number, seconds from its first write to the next request's frame), or None."""
    # A reply names the frame it answers: the peer's reader and writer record on threads of their
    # own, so a reply may come after the next frame in the record.
    answered = None
    for at, event in enumerate(events):
        if event.get("event") == "reply" and event["seq"] != event["request"]:
            answered = next((e for e in reversed(events[:at]) if e.get("event") == "frame" and e["seq"] == event["request"]), None)
            break
    if answered is None:
        return None
    writes = 1
    for frame in (e for e in events if e.get("event") == "frame" and e["t"] > answered["t"]):
        if frame["seq"] == answered["seq"] and frame["payload"] == answered["payload"]:
            writes += 1
        else:
            return writes, frame["t"] - answered["t"]
    return None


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

        # The polls go on while nothing else runs: the transport state every 125 ms at least. A
        # second of the program's own clock.
        settle(app, peer)
        time.sleep(1.0)
        check(len(frames(settle(app, peer))) >= 6, "the polls reach the device while it is idle")

        # app.properties is written a moment after the last change.
        def recorded():
            text = read(app.settings_path)
            return ("kiru://" in text and PRESET_UUID in text.replace("-", "") and "PresetLocations" in text
                    and "SongLocations" in text)
        check(wait_for(recorded, 20), "first start: the device's presets and songs are recorded with kiru:// URLs")

        # Some answers lost, damaged or numbered wrongly: the program rides them out, writing the
        # frame again on its own clock.
        for command in ("drop 1", "corrupt -2 1"):
            settle(app, peer)
            check(peer.command(command), f"the peer took '{command}'")
            settle_until(app, peer, f"a frame written again after '{command}'", resent)

        # A wrongly numbered answer is ignored and the frame written again 300 ms later: one wrong
        # answer costs that resend; a frame whose every write is answered wrongly costs its one
        # time-out (five writes about 300 ms apart, about 1.5 s), and never the connection.
        for count, writes, shortest, longest in ((1, 2, 0.2, 1.2), (5, 5, 1.2, 3.0)):
            settle(app, peer)
            check(peer.command(f"seq-offset 1 {count}"), f"the peer took 'seq-offset 1 {count}'")
            measured = mis_numbered_answers(settle_until(app, peer, f"{count} wrong answers and a request after them",
                                                         lambda record: mis_numbered_answers(record) is not None))
            check(measured is not None, f"{count} wrong answers: seen in the peer's log, a request after them")
            if measured is not None:
                print(f"{count} wrongly numbered answers: {measured[0]} writes of the frame, "
                      f"the next request {measured[1]:.3f} s after its first write")
                check(measured[0] == writes, f"{count} wrong answers: {writes} writes of the frame, not {measured[0]}")
                check(shortest <= measured[1] < longest,
                      f"{count} wrong answers: the next request after {shortest} to {longest} s, not {measured[1]:.3f} s")
        check(app.process.poll() is None, "the program keeps running through bad answers")
        # Each costs a time-out at most, never the connection: the device is not found anew.
        check(app.log().count(detected) == 1, "bad answers cost no reconnection")

        # The device unplugged and plugged in again on the same path: found again.
        errors = app.log().count("port error (")
        peer.unplug()
        check(wait_for(lambda: app.log().count("port error (") > errors, 30), "the program sees the link go")
        settle(app, peer)
        check(peer.plug(), "the device is plugged in again")
        check(wait_for(lambda: app.logged(detected, 2), 30), "the device is found again after it came back")
        # The unplug reset the link: the returned device is met as a new one, asked who it is
        # before anything else (no poll of the old connection goes first), and its serial number,
        # reset meanwhile, is heard and logged anew.
        first = frames(settle(app, peer))[:2]
        check([e["payload"][:8] for e in first] == ["02010001", "02010006"],
              f"the returned device is asked its system info, then its serial number, first: {[e['payload'] for e in first]}")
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
        # A listing would be queued as the counters are read: past the barrier it has been asked.
        listings = [e for e in settle(again, peer) if e.get("event") == "listing"]
        check(listings == [] and not again.logged("file listing for "), f"second start: no folder is listed ({listings})")
    finally:
        again.quit("second start")
        peer.stop()


def simulator_run(scratch):
    root = os.path.join(scratch, "simulator")
    app = Program(program, xmllint, root, ["simulator"], os.path.join(scratch, "no-such-port"))
    try:
        check(wait_for(lambda: app.logged("(SolvaneApplication) -> Kiru 2 detected with serial number K2SIM00001"), 30),
              "simulator: the simulated device is found")
        check(app.barrier("link") and app.process.poll() is None, "simulator: the program keeps running, its link answering")
    finally:
        app.quit("simulator")


with tempfile.TemporaryDirectory(prefix="solvane-device-") as scratch:
    device_run(scratch)
    simulator_run(scratch)

finish()
