"""The share dialog of the real program against the device peer, end to end. The peer names
"Four Loops" as its current song; the local library holds that song with a loop in each of the
four parts. Started with SOLVANE_START_VIEW="Share Song", the program opens the perform page and,
once the device is found and the library holds the song, the share dialog over it.

Three program starts, one behaviour each:
- audio: SHARE opens JUCE's own save dialog; its Cancel dismisses it and the share dialog stays;
  SHARE again, the target typed into the dialog and Return: the overlay closes, the log says
  "Successfully exported " and the path, a message over the share dialog says where the file
  went, and its OK closes both, back to the perform page; soxi and ffprobe read a 24-bit stereo
  48 kHz WAV file with sound in it;
- midi: MIDI turns the proposed name into "Four Loops.mid"; exported the same way, mido finds the
  song's notes in their tracks;
- escape: Escape leaves the share dialog for the perform page."""

import base64
import os
import shutil
import sys
import uuid

from e2e_harness import Session, arguments
from export_dialog import (SAVE_DIALOG_CANCEL, check_wav as check_wav_of, dialog_input, export_to as export_with,
                           read_midi, save_dialog, save_dialog_gone)
from program_checks import check, finish, wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "export"))

import write_export_song  # noqa: E402  (the loop bytes of the export tool's fixtures)

program, xmllint, peer_script, output = arguments(sys.argv)

SONG = "Four Loops"
SONG_DIGITS = uuid.UUID(int=0xE2E5).hex
STATE, STATE_SONG_NAME, NAME_WIDTH = 3, 21, 63

# One note per part: (tick, channel, note, velocity, duration); the loops are one bar long.
NOTES = {"Lead": (0, 0, 72, 100, 480), "Chords": (960, 1, 60, 90, 240),
         "Bass": (0, 2, 36, 80, 100), "Drums": (480, 0, 38, 100, 10)}
# As mido reads the export: [tick, kind, channel, note, velocity], Drums moved to channel 9.
EXPECTED_NOTES = {
    "Lead": [[0, "note_on", 0, 72, 100], [480, "note_off", 0, 72, 0]],
    "Chords": [[960, "note_on", 1, 60, 90], [1200, "note_off", 1, 60, 0]],
    "Bass": [[0, "note_on", 2, 36, 80], [100, "note_off", 2, 36, 0]],
    "Drums": [[480, "note_on", 9, 38, 100], [490, "note_off", 9, 38, 0]],
}

# Window coordinates at the first size (983 x 699): the kind buttons Audio, MIDI and Video share
# the row.
MIDI_BUTTON = (491, 90)
SHARE_BUTTON = (491, 634)


def song_text():
    modes = []
    for name, note in NOTES.items():
        data = write_export_song.loop_bytes([note])
        modes.append('  <Mode name="%s" quantizationMode="0" volume="200"><LoopData writeIndex="%d" recordStartTime="0" '
                     'recordStopTime="0" lastEventTime="0" nBars="1" eventData="%s" eventDataCrc="0"/>'
                     '<PresetRef name="" fileName=""/></Mode>' % (name, len(data), base64.b64encode(data).decode()))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<SongEntry uuid="%s" name="%s" tempo="120">\n  <TuningEntry/>\n%s\n'
            '</SongEntry>\n') % (SONG_DIGITS, SONG, "\n".join(modes))


def open_share_dialog(session):
    """The song in the local library, the peer naming it, the program started: the share dialog
    has opened over the perform page."""
    songs = os.path.join(session.common, "Songs")
    os.makedirs(songs, exist_ok=True)
    with open(os.path.join(songs, "%s_%s.veltsong" % (SONG, SONG_DIGITS)), "w") as f:
        f.write(song_text())
    peer = session.start_peer()
    check(peer.command("value %d %d %s" % (STATE, STATE_SONG_NAME, SONG.encode().ljust(NAME_WIDTH, b"\0").hex())),
          "the peer names its current song")
    window = session.start_program(SOLVANE_START_VIEW="Share Song")
    session.expect_device()
    opened = session.wait_logged("navigating to Share Song", 60)
    check(opened, f"{session.name}: the share dialog opens over the perform page")
    return window, opened


def audio_run():
    with Session("share-audio", program, xmllint, peer_script, output) as session:
        window, opened = open_share_dialog(session)
        if opened:
            session.expect_screen("share-song-audio")

            # Dismissed: the overlay closes alone and the share dialog stays, SHARE still on.
            window.click(*SHARE_BUTTON)
            dialog = save_dialog(session)
            check(dialog is not None, "share-audio: SHARE opens the save dialog")
            if dialog is not None:
                x, y = SAVE_DIALOG_CANCEL
                dialog_input(session, dialog, ("mousemove", "--window", str(dialog), "--sync", str(x), str(y)),
                             ("click", "1"))
                check(wait_for(lambda: save_dialog_gone(session), 30), "share-audio: Cancel closes the save dialog")
            session.expect_screen("share-song-audio")

            target = os.path.join(session.scratch, "exports", "four loops.wav")
            os.makedirs(os.path.dirname(target))
            if export_with(session, window, SHARE_BUTTON, target, dismissed=True, saved_screen="share-song-audio-saved"):
                session.expect_screen("share-song-left")
                # One bar at 120 BPM is 96000 frames; the tail follows.
                check_wav_of(target, 96000)
        session.program.quit("share-audio", window.request_close)


def midi_run():
    with Session("share-midi", program, xmllint, peer_script, output) as session:
        window, opened = open_share_dialog(session)
        if opened:
            window.click(*MIDI_BUTTON)
            session.expect_screen("share-song-midi")

            target = os.path.join(session.scratch, "exports", "four loops.mid")
            os.makedirs(os.path.dirname(target))
            if export_with(session, window, SHARE_BUTTON, target, saved_screen="share-song-midi-saved"):
                midi = read_midi(target)
                if midi is not None:
                    tracks = midi["tracks"]
                    found = {t["name"]: t["notes"] for t in tracks}
                    check(found == EXPECTED_NOTES, f"mido finds the song's notes in their tracks: {found}")
                    check([t["end"] for t in tracks] == [1919] * 4, "every track ends at 1919")
        session.program.quit("share-midi", window.request_close)


def escape_run():
    with Session("share-escape", program, xmllint, peer_script, output) as session:
        window, opened = open_share_dialog(session)
        if opened:
            window.key("Escape")
            check(session.wait_logged("going back from Share Song", 30), "share-escape: Escape leaves the share dialog")
            session.expect_screen("share-song-left")
        session.program.quit("share-escape", window.request_close)


if shutil.which("soxi") is None or shutil.which("ffprobe") is None:
    print("soxi or ffprobe is not installed")
    sys.exit(1)
audio_run()
midi_run()
escape_run()
finish()
