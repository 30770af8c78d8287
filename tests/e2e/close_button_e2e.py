"""The real program quits from its window's close button: the window gets WM_DELETE_WINDOW as a
window manager's close button sends it, while the program is connected to the device peer, and
the program exits 0 within 5 s with a well-formed "app.properties"."""

import sys

from e2e_harness import Session, arguments
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

with Session("close-button", program, xmllint, peer_script, output) as session:
    session.start_peer()
    window = session.start_program()
    session.expect_device()

    listed = []
    session.program.quit("close button", lambda: listed.append(window.request_close()))
    check(listed == [True], "the window lists WM_DELETE_WINDOW among its protocols")

finish()
