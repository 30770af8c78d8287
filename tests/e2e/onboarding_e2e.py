"""The welcome steps of the real program, driven through its window, with "WelcomeScreenActive"
set in "app.properties" and no device at first. The program opens on step 01; its close button
leaves the steps for the start view. Started again, it shows step 01 once more (nothing in the
steps clears the flag); "next" leads to step 02, and the device peer appearing there continues to
the start view, connected. Two program starts in one run, as the steps cannot be reached again
once left."""

import sys

from e2e_harness import Session, arguments
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

# Window coordinates at the first size (983 x 699).
CLOSE_BUTTON = (19, 28)
NEXT_BUTTON = (629, 649)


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

    window = open_on_step_01(session, "again")
    window.click(*NEXT_BUTTON)
    check(session.wait_logged("navigating to ConnectDeviceView", 20), "next leads to step 02")
    session.expect_screen("onboarding-connect")

    session.start_peer()
    session.expect_device()
    check(session.wait_logged("navigating to Slider", 20), "the device found on step 02 continues to the start view")
    check(session.wait_logged("going back from Progress Dialog", 60), "the device's folders are listed")
    session.expect_screen("start-play", timeout=20)
    session.program.quit("onboarding connected", window.request_close)

finish()
