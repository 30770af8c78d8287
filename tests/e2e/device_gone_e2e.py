"""The device going away mid-run, in the real program against the device peer: with the welcome
steps closed the program opens on the start view, finds the peer and lists its folders; the peer
then vanishes, and within 2 s the start view's status strip says that no device is connected. The
peer coming back clears the text once the program has found it again. Then on the presets page,
reached by a click, a preset the device also holds shows the device's mark; the peer vanishes once
more, and within 2 s the mark is gone and the no-device text shows."""

import os
import sys

from e2e_harness import DETECTED, Session, arguments
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

# From the peer's going to the no-device text on screen.
NO_DEVICE_WITHIN_S = 2.0
PRESETS_FROM_PLAY = (392, 640)
# A preset in the library that the device holds too (the same file): its tile gets the mark.
UUID = "%032x" % 0xD0E1
SHARED = f"MineLead_{UUID}.veltpreset"


def share_a_preset(session):
    text = (f'<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PresetEntry uuid="{UUID}" name="Mine Lead" '
            'mode="Lead"><SoundPreset/></PresetEntry>\r\n')
    for folder in (os.path.join(session.common, "Presets", "Lead"), os.path.join(session.store, "Presets", "Lead")):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, SHARED), "w", newline="") as f:
            f.write(text)

with Session("device-gone", program, xmllint, peer_script, output) as session:
    session.write_welcome_setting(False)
    share_a_preset(session)
    peer = session.start_peer()
    window = session.start_program()
    check(session.wait_logged("navigating to Slider", 20), "the program opens on the start view")
    session.expect_device()
    check(session.wait_logged("going back from Progress Dialog", 90), "the device's folders are listed")
    # The status strip empties 5 s after the last listing.
    session.expect_screen("start-play", timeout=20, settle=3.0)

    check(peer.command("vanish"), "the peer vanishes")
    # Screenshots from the peer's going on, until one matches or the 2 s are over.
    check(session.expect_screen("start-no-device", timeout=NO_DEVICE_WITHIN_S, idle=False),
          f"the status strip says no device is connected within {NO_DEVICE_WITHIN_S} s of the peer's going")

    peer.stop()
    peer = session.start_peer()
    check(session.wait_logged(DETECTED, 40, times=2), "the peer is found again")
    # Its folders have not changed (same write counters): no new listing, the text goes at once.
    session.expect_screen("start-play", timeout=10, settle=3.0)

    window.click(*PRESETS_FROM_PLAY)
    session.expect_screen("presets-device-mark", timeout=20)
    check(peer.command("vanish"), "the peer vanishes from the presets page")
    check(session.expect_screen("presets-device-gone", timeout=NO_DEVICE_WITHIN_S, idle=False),
          f"the device's mark goes and the no-device text shows within {NO_DEVICE_WITHIN_S} s of the peer's going")

    session.program.quit("device gone", window.request_close)

finish()
