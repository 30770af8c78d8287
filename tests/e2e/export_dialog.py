"""What the runs that export a song share: JUCE's own save dialog found by its title, the target
typed into its file name box, and the checks of the exported files by independent tools (sox and
ffprobe for WAV and MP4, mido through tests/export/read_export_files.py for MIDI)."""

import json
import os
import subprocess

from program_checks import check, wait_for

READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "export", "read_export_files.py")
SAVE_DIALOG_TITLE = "^Export (Song|Video)$"     # a regular expression, as xdotool takes it
# The file name box and Cancel of the save dialog, in that dialog's window.
SAVE_DIALOG_FILE_BOX = (308, 437)
SAVE_DIALOG_CANCEL = (455, 476)
# The OK of the message that says where the file went, in the program's window at 983 x 699.
MESSAGE_OK = (560, 420)


def save_dialog(session):
    """The window id of JUCE's save dialog, or None when it is not shown."""
    found = []

    def shown():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", SAVE_DIALOG_TITLE],
                                env=session.x_env, capture_output=True, text=True)
        found[:] = [int(w) for w in result.stdout.split() if w.isdigit()]
        return bool(found)

    return found[0] if wait_for(shown, 30) else None


def save_dialog_gone(session):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", SAVE_DIALOG_TITLE],
                            env=session.x_env, capture_output=True, text=True)
    return result.stdout.strip() == ""


def dialog_input(session, dialog, *commands):
    """xdotool commands into the save dialog's window, once the program has drawn it, each handled
    before the next."""
    session.wait_idle()
    subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog)], env=session.x_env, capture_output=True)
    for command in commands:
        subprocess.run(["xdotool"] + list(command), env=session.x_env, capture_output=True, timeout=60)
        session.wait_idle()


SAVED_MESSAGE_FOLDER = (355, 298, 275, 34)     # (x, y, width, height) of the saved message's folder lines


def export_to(session, window, share_button, target, dismissed=False, timeout=120, saved_screen=None):
    """SHARE, the target typed into the save dialog's file name box, Return; whether the export
    logged its success with the path, the overlay closed and a message came up over the share
    dialog (looked at as golden `saved_screen` when given). Its OK then closes the message and
    the share dialog with it."""
    messages = session.program.log().count("navigating to MessageDialog")
    window.click(*share_button)
    dialog = save_dialog(session)
    check(dialog is not None, f"{session.name}: SHARE opens the save dialog")
    if dialog is None:
        return False
    x, y = SAVE_DIALOG_FILE_BOX
    dialog_input(session, dialog, ("mousemove", "--window", str(dialog), "--sync", str(x), str(y)), ("click", "1"),
                 ("key", "ctrl+a"), ("type", "--delay", "60", target),
                 # The first Return turns to the typed path's folder, the second saves.
                 ("key", "Return"), ("key", "Return"))
    done = session.wait_logged("Successfully exported " + target, timeout)
    check(done, f"{session.name}: the log says the export of {target} succeeded")
    closed = session.wait_logged("going back from Progress Dialog", 30, times=2 if dismissed else 1)
    check(closed, f"{session.name}: the overlay closes")
    check(os.path.isfile(target), f"{session.name}: {target} is written")
    said = session.wait_logged("navigating to MessageDialog", 30, times=messages + 1)
    check(said, f"{session.name}: a message says where {target} went")
    if said:
        if saved_screen is not None:
            # The folder, on the message's second and third lines, is the run's own temporary
            # folder, whose name changes with every run: left out of the strict comparison, while
            # the first line ("<file> is saved in") is still compared.
            session.expect_screen(saved_screen, moving=[SAVED_MESSAGE_FOLDER])
        # The OK goes back two views at once, which the log tells as one.
        backs = session.program.log().count("going back from MessageDialog")
        window.click(*MESSAGE_OK)
        check(session.wait_logged("going back from MessageDialog", 30, times=backs + 1),
              f"{session.name}: the message's OK closes it")
    return done


def soxi(path, option):
    return subprocess.run(["soxi", option, path], capture_output=True, text=True).stdout.strip()


def check_wav(path, least_frames):
    """A 48 kHz, stereo, 24-bit WAV file of more than `least_frames` frames, with sound in it."""
    check((soxi(path, "-r"), soxi(path, "-c"), soxi(path, "-b")) == ("48000", "2", "24"),
          f"the WAV file is 48 kHz, stereo, 24 bits (soxi: {soxi(path, '-r')}, {soxi(path, '-c')}, {soxi(path, '-b')})")
    frames = soxi(path, "-s")
    check(frames.isdigit() and int(frames) > least_frames, f"the WAV file holds the song and its tail ({frames} frames)")
    stat = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    peak = [line.split(":")[1] for line in stat.splitlines() if line.startswith("Maximum amplitude")]
    check(peak and float(peak[0]) > 0.01, f"the WAV file has sound in it: {stat}")
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                            "-of", "csv=p=0", path], capture_output=True, text=True).stdout.strip()
    check(probe == "pcm_s24le,48000,2", f"ffprobe reads pcm_s24le, 48000, 2 (got {probe})")


def read_midi(path):
    """mido's reading of the file (tracks with their names, notes, tempos and ends), or None."""
    read = subprocess.run(["/usr/bin/python3", READER, "midi", path], capture_output=True, text=True)
    check(read.returncode == 0, f"mido reads the file: {read.stderr}")
    return json.loads(read.stdout) if read.returncode == 0 else None


def mp4_streams(path):
    """ffprobe's streams of the file: a list of dicts with codec_type and duration."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "json", path],
                           capture_output=True, text=True)
    return json.loads(probe.stdout).get("streams", []) if probe.returncode == 0 else []
