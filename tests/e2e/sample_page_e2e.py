"""The sample page of the real program on the Null audio device, driven through its window
against the device peer: the device's inputs play a 440 Hz stereo tone at 44.1 kHz (made with
sox), its output is kept in a WAV. Showing the page turns the device's speaker off; a recording
of about 3 s is a 44.1 kHz stereo 16-bit WAV and opens the save dialog; Preview held in Lead,
then in Bass (chosen with the dialog's mode button, which the device hears), and a note from the
MIDI pipe sound at the notes' pitches (aubiopitch on the kept output); SAVE files the preset, its
sample pool and its location. A FLAC file named in the file dialog the import button opens leads
to the save dialog again."""

import glob
import math
import os
import re
import subprocess
import sys

from e2e_harness import Session, arguments, sets_of
from program_checks import PATIENCE, check, finish, wait_for

program, xmllint, peer_script, output = arguments(sys.argv)

SYSTEM, SYSTEM_MODE = 1, 3
STATE, STATE_SPEAKER_ENABLE = 3, 12
BASS = "02"

# Window coordinates at the first size (983 x 699).
SAMPLE_FROM_PLAY = (592, 640)
RECORD_BUTTON = (491, 316)
IMPORT_BUTTON = (491, 545)
# The save dialog's.
PREVIEW_BUTTON = (565, 263)
NAME_FIELD = (491, 304)
BASS_BUTTON = (403, 362)
SAVE_BUTTON = (560, 420)

CREATED_OK_BUTTON = (423, 386)
# JUCE's file dialog, in its own window (600 x 500).
CHOOSER_FILE_BOX = (310, 436)
CHOOSER_OPEN_BUTTON = (543, 476)

HOLD_SECONDS = 1.5
RECORDING_SECONDS = 3
RATE = 44100
PRESET_NAME = "Tone Test"


def sox(*arguments):
    subprocess.run(["sox", *arguments], check=True, capture_output=True)


def soxi(option, path):
    return subprocess.run(["soxi", option, path], capture_output=True, text=True).stdout.strip()


def xpath(session, expression):
    result = subprocess.run([session.xmllint, "--xpath", expression, session.program.settings_path],
                            capture_output=True, text=True)
    return result.stdout.strip()


def check_saved(session):
    """The Bass preset file, its sample pool and its location in "app.properties"."""
    presets = glob.glob(os.path.join(session.common, "Presets", "Bass", "ToneTest_*.veltpreset"))
    check(len(presets) == 1, f"SAVE in Bass writes one Bass preset (found {presets})")
    if len(presets) != 1:
        return
    preset = presets[0]
    check(subprocess.run([session.xmllint, "--noout", preset]).returncode == 0, "the preset is well-formed XML")
    uuid = os.path.basename(preset)[len("ToneTest_"):-len(".veltpreset")]

    pools = glob.glob(os.path.join(session.common, "SamplePools", "User", "ToneTest", "*.wav"))
    check(len(pools) > 0, "SAVE writes the preset's sample pool")
    for pool in pools:
        formats = [soxi("-r", pool), soxi("-c", pool), soxi("-b", pool)]
        check(formats == ["48000", "1", "16"], f"{os.path.basename(pool)} is 48 kHz, mono, 16-bit (got {formats})")

    located = f"string(//PresetLocations/Entry[@uuid='{uuid}']/Location/@url)"
    check(wait_for(lambda: xpath(session, located).endswith(os.path.basename(preset).replace(" ", "%20")), 20),
          f"app.properties records where the preset is (got '{xpath(session, located)}')")


def pitches(path, holds):
    """The median pitch (Hz, aubiopitch's yin) of each hold in the kept output, leaving out its
    first 0.4 s (the attack, and the output file's buffering) and its last 0.1 s."""
    with open(path, "rb") as f:
        head = f.read(512)
    data = head.find(b"data") + 8
    found = []
    for _, start, end in holds:
        first = (start - data) // 4 + int(0.4 * RATE)
        frames = (end - start) // 4 - int(0.5 * RATE)
        segment = path + ".hold.wav"
        sox(path, segment, "trim", f"{first}s", f"{frames}s")
        lines = subprocess.run(["aubiopitch", "-i", segment, "-u", "Hz", "-p", "yin"],
                               capture_output=True, text=True).stdout.splitlines()
        values = sorted(float(line.split()[1]) for line in lines if len(line.split()) == 2 and float(line.split()[1]) > 0)
        found.append(values[len(values) // 2] if values else 0.0)
    return found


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
    session.settle()
    speaker = sets_of(peer.record, STATE, STATE_SPEAKER_ENABLE)
    check("00" in speaker, f"the sample page turns the device's speaker off (got {speaker})")

    window.click(*RECORD_BUTTON)
    check(session.wait_logged("created temp file:", 10), "recording starts")
    check(session.wait_recorded(RECORDING_SECONDS), f"{RECORDING_SECONDS} s are recorded")
    window.click(*RECORD_BUTTON, idle=False)
    check(session.wait_logged("recorded into:", 10), "recording stops")
    recorded = re.search(r"recorded into: (.*)", session.program.log()).group(1).strip()
    check([soxi("-r", recorded), soxi("-c", recorded), soxi("-b", recorded)] == ["44100", "2", "16"],
          f"the recording is a 44.1 kHz stereo 16-bit WAV ({soxi('-r', recorded)} Hz, {soxi('-c', recorded)} "
          f"channels, {soxi('-b', recorded)} bits)")
    length = float(soxi("-D", recorded) or 0)
    check(RECORDING_SECONDS - 0.5 <= length <= RECORDING_SECONDS + 1.5, f"the recording lasts about {RECORDING_SECONDS} s ({length} s)")
    check(session.wait_logged("navigating to Save Preset Dialog", 10), "the recording opens the save dialog")
    session.expect_screen("sample-save-dialog")

    # What the device plays is kept in `kept` from the start; each hold is found in it by the
    # file's length at its start and end.
    holds = []

    def hold(name, press, release):
        # Held while the device plays HOLD_SECONDS (its output's 4 bytes a frame): its own clock.
        start = os.path.getsize(kept)
        press()
        check(wait_for(lambda: os.path.getsize(kept) - start >= HOLD_SECONDS * RATE * 4, PATIENCE),
              f"{name}: the device plays on while held")
        end = os.path.getsize(kept)
        release()
        holds.append((name, start, end))

    # The dialog stays as it is while the sample sounds: the holds and clicks go in at once.
    hold("Preview in Lead", lambda: window.press(*PREVIEW_BUTTON, idle=False), window.release)
    window.click(*BASS_BUTTON, idle=False)
    session.settle()
    modes = sets_of(peer.record, SYSTEM, SYSTEM_MODE)
    check(modes[-1:] == [BASS], f"the dialog's Bass reaches the device (got {modes})")
    check(session.wait_logged("auditioning new sample as Bass", 10), "the audition follows the dialog's Bass")
    hold("Preview in Bass", lambda: window.press(*PREVIEW_BUTTON, idle=False), window.release)
    with open(pipe, "wb", buffering=0) as midi:
        hold("note 60 from the MIDI pipe", lambda: midi.write(bytes([0x90, 60, 100])),
             lambda: midi.write(bytes([0x80, 60, 0])))

    window.click(*NAME_FIELD)
    window.key("ctrl+a")
    window.type(PRESET_NAME)
    window.click(*SAVE_BUTTON)
    check(session.wait_logged("navigating to Ok/Cancel Dialog", 20), "SAVE announces the preset")
    check_saved(session)
    window.click(*CREATED_OK_BUTTON)

    # JUCE's own file dialog (the machine has no desktop's): a window of its own, its file name
    # box taking the keys.
    flac = os.path.join(session.scratch, "tone 440.flac")
    sox("-n", "-r", "44100", "-c", "2", flac, "synth", "2", "sine", "440", "vol", "0.5")
    window.click(*IMPORT_BUTTON)
    chooser = session.wait_other_window(20)
    check(chooser is not None, "the import button opens a file dialog")
    if chooser is not None:
        chooser.click(*CHOOSER_FILE_BOX)
        chooser.type(flac)
        chooser.key("Return")
        chooser.click(*CHOOSER_OPEN_BUTTON)
        check(session.wait_logged("Importing: " + flac, 20), "the FLAC file named in the dialog is imported")
        check(session.wait_logged("navigating to Save Preset Dialog", 20, times=2), "the FLAC file opens the save dialog")
    session.program.quit("sample")

    # The kept output's header is complete once the program has closed its device.
    expected = [("Preview in Lead", 261.63), ("Preview in Bass", 130.81), ("note 60 from the MIDI pipe", 261.63)]
    for (name, hertz), found in zip(expected, pitches(kept, holds)):
        cents = 1200 * math.log2(found / hertz) if found > 0 else float("inf")
        check(abs(cents) <= 10, f"{name} sounds at {hertz} Hz (found {found:.2f} Hz, {cents:+.1f} cents)")

finish()
