"""The welcome steps of the real program, driven through its window, with "WelcomeScreenActive"
set in "app.properties" and no device at first. The program opens on step 01; its close button
leaves the steps for the start view and clears the saved flag, so that the program started again,
still without a device, opens on the start view. With the flag set once more, "next" leads to
step 02, and the device peer appearing there continues to the start view, connected, which clears
the flag too. With the flag set again and the peer there from the start, the device found at start
clears it as well: the next start without the peer opens on the start view, with no step."""

import os
import re
import sys

from e2e_harness import START_VIEW_RING, Session, arguments
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

# Window coordinates at the first size (983 x 699).
CLOSE_BUTTON = (19, 28)
NEXT_BUTTON = (629, 649)


def saved_welcome_flag(session):
    """The saved "WelcomeScreenActive" of the program's "app.properties", or None without one."""
    path = os.path.join(session.documents, "Veltrano", "Kiru", "app.properties")
    if not os.path.isfile(path):
        return None
    found = re.search(r'WelcomeScreenActive="([^"]*)"', open(path, encoding="utf-8", errors="replace").read())
    return found.group(1) if found else None


def open_on_step_01(session, when):
    """The program started anew, on step 01."""
    window = session.start_program()
    check(session.program.logged("navigating to PowerOnView"), f"the program opens on step 01 {when}")
    session.expect_screen("onboarding-power-on")
    return window


with Session("onboarding", program, xmllint, peer_script, output) as session:
    session.write_welcome_setting(True)

    window = open_on_step_01(session, "at first")
    window.click(*CLOSE_BUTTON)
    check(session.wait_logged("navigating to Slider", 20), "the close button leaves step 01 for the start view")
    session.expect_screen("onboarding-closed")
    session.program.quit("onboarding closed", window.request_close)
    check(saved_welcome_flag(session) == "0", "closing the steps clears the saved flag")

    window = session.start_program()
    check(session.wait_logged("navigating to Slider", 20), "started again without a device, the program opens on the start view")
    check(not session.program.logged("navigating to PowerOnView"), "the closed steps do not come back")
    session.program.quit("onboarding not again", window.request_close)

    session.write_welcome_setting(True)
    window = open_on_step_01(session, "with the flag set again")
    window.click(*NEXT_BUTTON)
    check(session.wait_logged("navigating to ConnectDeviceView", 20), "next leads to step 02")
    session.expect_screen("onboarding-connect")

    session.start_peer()
    session.expect_device()
    check(session.wait_logged("navigating to Slider", 20), "the device found on step 02 continues to the start view")
    check(session.wait_logged("going back from Progress Dialog", 60), "the device's folders are listed")
    session.expect_screen("start-play", timeout=20, moving=[START_VIEW_RING])
    session.program.quit("onboarding connected", window.request_close)
    check(saved_welcome_flag(session) == "0", "finishing the steps clears the saved flag")

    # The device plugged in already at a first start: found before the steps could see it, it
    # ends them all the same, and the next start without it opens on the start view.
    session.write_welcome_setting(True)
    window = session.start_program()
    session.expect_device()
    check(session.wait_logged("A device was found: the welcome steps will not show again", 20),
          "the device found at start ends the welcome steps")
    session.program.quit("onboarding device at start", window.request_close)
    check(saved_welcome_flag(session) == "0", "a device found at start clears the saved flag")

    session.peer.stop()
    window = session.start_program()
    check(session.wait_logged("navigating to Slider", 20), "started again without the device, the program opens on the start view")
    check(not session.program.logged("navigating to PowerOnView"), "the welcome steps do not come back")
    session.expect_screen("onboarding-closed")
    session.program.quit("onboarding not again after the device", window.request_close)

finish()
