"""The device going away mid-run, in the real program against the device peer: with the welcome
steps closed the program opens on the start view, finds the peer and lists its folders; the peer
then vanishes, and within 2 s the start view's status strip says that no device is connected. The
peer coming back clears the text once the program has found it again."""

import sys

from e2e_harness import DETECTED, Session, arguments
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

# From the peer's going to the no-device text on screen.
NO_DEVICE_WITHIN_S = 2.0

with Session("device-gone", program, xmllint, peer_script, output) as session:
    session.write_welcome_setting(False)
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

    session.program.quit("device gone", window.request_close)

finish()
