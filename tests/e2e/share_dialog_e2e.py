"""The share dialog of the real program, opened as the first view against the device peer: with
no song handed to it, it offers the audio kind under the song's default name with SHARE off, and
the MIDI kind turns the proposed file into a ".mid" one."""

import sys

from e2e_harness import Session, arguments
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

# Window coordinates at the first size (983 x 699).
MIDI_BUTTON = (727, 90)

with Session("share", program, xmllint, peer_script, output) as session:
    session.start_peer()
    window = session.start_program(SOLVANE_START_VIEW="Share Song")
    session.expect_device()
    check(session.program.logged("navigating to Share Song"), "the share dialog opens first")

    session.expect_screen("share-audio")
    window.click(*MIDI_BUTTON)
    session.expect_screen("share-midi")

    session.program.quit("share", window.request_close)

finish()
