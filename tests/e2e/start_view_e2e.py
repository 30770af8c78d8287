"""The start view of the real program, driven through its window against the device peer. With
the welcome screen switched off in "app.properties" the program opens on "Slider"; the peer
answering slowly makes the device's folder listing last, and while it lasts the synchronising
message covers the view and the status bar names the folder being listed; both go once the
listing is over. The page bar's PRESETS and SAMPLE slide their pages in."""

import sys

from e2e_harness import START_VIEW_RING, Session, arguments
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

# Window coordinates at the first size (983 x 699): the page bar's strip is centred on the page
# shown, its names 100 px apart.
PRESETS_FROM_PLAY = (392, 640)
SAMPLE_FROM_PRESETS = (692, 640)

# Each answer this late: the device's folder listing takes several seconds, its listings still
# less than the message's 3 s apart.
SLOW_ANSWER_MS = 100

with Session("start-view", program, xmllint, peer_script, output) as session:
    session.write_welcome_setting(False)
    peer = session.start_peer()
    check(peer.command("delay %d" % SLOW_ANSWER_MS), "the peer answers late")
    window = session.start_program()
    check(session.program.logged("navigating to Slider"), "the program opens on the start view")
    check(not session.program.logged("navigating to PowerOnView"), "the welcome steps stay closed")
    session.expect_device()

    # The message's ring turns and the status bar names each folder in turn: a little more of
    # the screen may differ than elsewhere, and not strictly (the log below names the folders).
    check(session.wait_logged("navigating to Progress Dialog", 60), "the listing opens the synchronising message")
    session.expect_screen("start-synchronising", timeout=8, share=0.02, settle=1.0, idle=False, strict=False)
    check(session.wait_logged("going back from Progress Dialog", 90), "the synchronising message closes")
    check(session.program.log().count("file listing for") >= 7, "the device's seven folders are listed")
    check(session.program.log().count("navigating to Progress Dialog") == 1,
          "one synchronising message for the whole listing")
    # The status bar goes 5 s after the last listing, 2 s after the message.
    session.expect_screen("start-play", timeout=20, settle=3.0, moving=[START_VIEW_RING])

    window.click(*PRESETS_FROM_PLAY)
    session.expect_screen("start-presets")
    window.click(*SAMPLE_FROM_PRESETS)
    session.expect_screen("start-sample")

    session.program.quit("start view", window.request_close)

finish()
