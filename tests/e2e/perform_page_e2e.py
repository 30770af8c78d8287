"""The perform page of the real program, driven through its window against the device peer: the
four parts, the preset badge and the stop face of a playing device; play and a part chosen by
pointer reach the device as their SETs; notes written into the MIDI pipe light the pads; the
device vanishing clears the pads and disables the controls."""

import os
import sys

from e2e_harness import PERFORM_PAGE_RING, Session, arguments, events_of, sets_of
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

SYSTEM, SYSTEM_MODE = 1, 3
LOOPER, LOOPER_TRANSPORT_STATE = 7, 1
PLAYING = 3

# Window coordinates of the page at its first size (983 x 699).
PLAY_BUTTON = (255, 620)
BASS_BUTTON = (409, 108)

# A bass phrase on the bass part's channel (9): three pads of its tuning held down.
BASS_NOTES_ON = bytes([0x98, 36, 100, 0x98, 40, 100, 0x98, 43, 100])
BASS_NOTES_OFF = bytes([0x88, 36, 0, 0x88, 40, 0, 0x88, 43, 0])

def transport_commands(record):
    return [e["code"] for e in events_of(record, "transport-command")]


with Session("perform", program, xmllint, peer_script, output) as session:
    peer = session.start_peer()
    check(peer.command("value %d %d %02x" % (LOOPER, LOOPER_TRANSPORT_STATE, PLAYING)),
          "the peer answers transport state 3")
    pipe = os.path.join(session.scratch, "midi-pipe")
    os.mkfifo(pipe)
    window = session.start_program(SOLVANE_START_VIEW="PLAY", SOLVANE_MIDI_PIPE=pipe)
    session.expect_device()

    # Lead is the peer's active part; the badge names its preset; a playing device shows stop.
    session.expect_screen("perform-connected", moving=[PERFORM_PAGE_RING])

    window.click(*PLAY_BUTTON)
    session.settle()
    check(transport_commands(peer.record) == [6],
          f"play reaches the device as transport command 6 (got {transport_commands(peer.record)})")

    window.click(*BASS_BUTTON)
    session.settle()
    check(sets_of(peer.record, SYSTEM, SYSTEM_MODE) == ["02"],
          f"Bass reaches the device as its part 2 (got {sets_of(peer.record, SYSTEM, SYSTEM_MODE)})")
    session.expect_screen("perform-bass", moving=[PERFORM_PAGE_RING])

    # The pipe's writer stays open for the phrase: the program reads it as a MIDI input. The chord
    # comes once what the part change set off (the device's answers, the page's redraws) is done.
    session.wait_idle()
    with open(pipe, "wb", buffering=0) as midi:
        midi.write(BASS_NOTES_ON)
        session.expect_screen("perform-bass-pads-lit")
        midi.write(BASS_NOTES_OFF)
        session.expect_screen("perform-bass", moving=[PERFORM_PAGE_RING])

        midi.write(BASS_NOTES_ON)
        session.expect_screen("perform-bass-pads-lit")
        # Gone while the pads are held: the pads go dark and the controls grey out.
        peer.unplug()
        session.expect_screen("perform-disconnected", timeout=20)

    check(session.program.process.poll() is None, "the program keeps running without its device")
    session.program.quit("perform")

finish()
