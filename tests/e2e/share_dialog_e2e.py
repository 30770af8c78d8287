"""The share dialog of the real program against the device peer, end to end. The peer names
"Four Loops" as its current song; the local library holds that song with a loop in each of the
four parts. Started with SOLVANE_START_VIEW="Share Song", the program opens the perform page and,
once the device is found and the library holds the song, the share dialog over it.

Three program starts, one behaviour each:
- audio: SHARE opens JUCE's own save dialog; its Cancel dismisses it and the share dialog stays;
  SHARE again, the target typed into the dialog and Return: the overlay and the share dialog
  close, the log says "Successfully exported " and the path, soxi and ffprobe read a 24-bit stereo
  48 kHz WAV file with sound in it;
- midi: MIDI turns the proposed name into "Four Loops.mid"; exported the same way, mido finds the
  song's notes in their tracks;
- escape: Escape leaves the share dialog for the perform page."""

import base64
import os
import shutil
import subprocess
import sys
import time
import uuid

from e2e_harness import Session, arguments
from program_checks import check, finish, wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "export"))

import write_export_song  # noqa: E402  (the loop bytes of the export tool's fixtures)

program, xmllint, peer_script, output = arguments(sys.argv)
READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "export", "read_export_files.py")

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

# Window coordinates at the first size (983 x 699); the file name box of JUCE's save dialog in
# that dialog's window.
MIDI_BUTTON = (727, 90)
SHARE_BUTTON = (491, 634)
SAVE_DIALOG_TITLE = "Export Song"
SAVE_DIALOG_FILE_BOX = (308, 437)
SAVE_DIALOG_CANCEL = (455, 476)

# The share dialog lies over the perform page, which animates on its frame clock: on a loaded
# machine its message thread uses up to about a quarter of a processor with nothing else to do.
# JUCE's save dialog keeps it busier still (about 0.5 to 0.9 of a processor while it is shown).
PERFORM_PAGE_IDLE_SHARE = 0.5
SAVE_DIALOG_IDLE_SHARE = 0.9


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
    session.idle_share = PERFORM_PAGE_IDLE_SHARE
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


def save_dialog(session):
    """The window id of JUCE's save dialog, or None when it is not shown."""
    found = []

    def shown():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", SAVE_DIALOG_TITLE],
                                env=session.x_env, capture_output=True, text=True)
        found[:] = [int(w) for w in result.stdout.split() if w.isdigit()]
        return bool(found)

    return found[0] if wait_for(shown, 30) else None


def dialog_input(session, dialog, *commands):
    """xdotool commands into the save dialog's window, once the program has drawn it."""
    session.wait_idle(share=SAVE_DIALOG_IDLE_SHARE)
    subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog)], env=session.x_env, capture_output=True)
    for command in commands:
        subprocess.run(["xdotool"] + list(command), env=session.x_env, capture_output=True, timeout=60)
        time.sleep(0.5)


def export_to(session, window, target, dismissed=False):
    """SHARE, the target typed into the save dialog's file name box, Return; whether the export
    logged its success with the path and the share dialog closed with the overlay."""
    window.click(*SHARE_BUTTON)
    dialog = save_dialog(session)
    check(dialog is not None, f"{session.name}: SHARE opens the save dialog")
    if dialog is None:
        return False
    x, y = SAVE_DIALOG_FILE_BOX
    dialog_input(session, dialog, ("mousemove", "--window", str(dialog), "--sync", str(x), str(y)), ("click", "1"),
                 ("key", "ctrl+a"), ("type", "--delay", "60", target),
                 # The first Return turns to the typed path's folder, the second saves.
                 ("key", "Return"), ("key", "Return"))
    done = session.wait_logged("Successfully exported " + target, 120)
    check(done, f"{session.name}: the log says the export of {target} succeeded")
    closed = session.wait_logged("going back from Progress Dialog", 30, times=2 if dismissed else 1)
    check(closed, f"{session.name}: the overlay closes")
    check(os.path.isfile(target), f"{session.name}: {target} is written")
    return done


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
            if export_to(session, window, target, dismissed=True):
                check_wav(target)
        session.program.quit("share-audio", window.request_close)


def save_dialog_gone(session):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", SAVE_DIALOG_TITLE],
                            env=session.x_env, capture_output=True, text=True)
    return result.stdout.strip() == ""


def check_wav(path):
    def soxi(option):
        return subprocess.run(["soxi", option, path], capture_output=True, text=True).stdout.strip()

    # One bar at 120 BPM is 96000 frames; the tail follows.
    check((soxi("-r"), soxi("-c"), soxi("-b")) == ("48000", "2", "24"),
          f"the WAV file is 48 kHz, stereo, 24 bits (soxi: {soxi('-r')}, {soxi('-c')}, {soxi('-b')})")
    frames = soxi("-s")
    check(frames.isdigit() and int(frames) > 96000, f"the WAV file holds the bar and its tail ({frames} frames)")
    stat = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    peak = [line.split(":")[1] for line in stat.splitlines() if line.startswith("Maximum amplitude")]
    check(peak and float(peak[0]) > 0.01, f"the WAV file has sound in it: {stat}")
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                            "-of", "csv=p=0", path], capture_output=True, text=True).stdout.strip()
    check(probe == "pcm_s24le,48000,2", f"ffprobe reads pcm_s24le, 48000, 2 (got {probe})")


def midi_run():
    with Session("share-midi", program, xmllint, peer_script, output) as session:
        window, opened = open_share_dialog(session)
        if opened:
            window.click(*MIDI_BUTTON)
            session.expect_screen("share-song-midi")

            target = os.path.join(session.scratch, "exports", "four loops.mid")
            os.makedirs(os.path.dirname(target))
            if export_to(session, window, target):
                read = subprocess.run(["/usr/bin/python3", READER, "midi", target], capture_output=True, text=True)
                check(read.returncode == 0, f"mido reads the file: {read.stderr}")
                if read.returncode == 0:
                    import json
                    tracks = json.loads(read.stdout)["tracks"]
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
