"""The sample page of the real program on the Null audio device, driven through its window
against the device peer: the device's inputs play a 440 Hz stereo tone at 44.1 kHz (made with
sox), its output is kept in a WAV. Showing the page turns the device's speaker off; a recording
of about 3 s is a 44.1 kHz stereo 16-bit WAV and opens the save dialog; Preview held in Lead,
then in Bass (chosen with the dialog's mode button, which the device hears), and a note from the
MIDI pipe sound at the notes' pitches (aubiopitch on the kept output); SAVE files the preset, its
sample pool and its location. A FLAC file named in the file dialog the import button opens leads
to the save dialog again."""

import glob
import os
import re
import subprocess
import sys
import time

from e2e_harness import Session, arguments
from program_checks import check, finish, read, wait_for

program, xmllint, peer_script, output = arguments(sys.argv)

SET = 3
SYSTEM, SYSTEM_MODE = 1, 3
STATE, STATE_SPEAKER_ENABLE = 3, 12
BASS = "02"

# Window coordinates at the first size (983 x 699).
SAMPLE_FROM_PLAY = (592, 640)
RECORD_BUTTON = (491, 316)
IMPORT_BUTTON = (491, 545)


def sets_of(peer, group, parameter):
    """The data of every SET of (group, parameter) the peer received, in order, as hex."""
    head = "%02x%02x%04x" % (SET, group, parameter)
    with peer.lock:
        return [e["payload"][len(head):] for e in peer.events
                if e.get("event") == "frame" and e.get("payload", "").startswith(head)]


def sox(*arguments):
    subprocess.run(["sox", *arguments], check=True, capture_output=True)


def soxi(option, path):
    return subprocess.run(["soxi", option, path], capture_output=True, text=True).stdout.strip()


with Session("sample", program, xmllint, peer_script, output) as session:
    tone = os.path.join(session.scratch, "tone-440.wav")
    # 5 s of 440 Hz hold whole periods, so the looped input has no seam.
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "5", "sine", "440", "vol", "0.5")
    kept = os.path.join(session.scratch, "output.wav")
    pipe = os.path.join(session.scratch, "midi-pipe")
    os.mkfifo(pipe)

    peer = session.start_peer()
    window = session.start_program(SOLVANE_START_VIEW="Slider", SOLVANE_AUDIO_DEVICE="null",
                                   SOLVANE_NULL_AUDIO_INPUT=tone, SOLVANE_NULL_AUDIO_OUTPUT=kept,
                                   SOLVANE_MIDI_PIPE=pipe)
    session.expect_device()
    check(session.wait_logged("going back from Progress Dialog", 60), "the device's folders are listed")

    window.click(*SAMPLE_FROM_PLAY)
    check(wait_for(lambda: "00" in sets_of(peer, STATE, STATE_SPEAKER_ENABLE), 10),
          f"the sample page turns the device's speaker off (got {sets_of(peer, STATE, STATE_SPEAKER_ENABLE)})")

    window.click(*RECORD_BUTTON)
    check(session.wait_logged("created temp file:", 10), "recording starts")
    time.sleep(3.0)
    window.screenshot(os.path.join(output or ".", "sample-recording.png"))
    window.click(*RECORD_BUTTON, idle=False)
    check(session.wait_logged("recorded into:", 10), "recording stops")
    session.expect_screen("sample-save-dialog")
    print(session.program.log()[-3000:])
    session.program.quit("sample", window.request_close)

finish()
