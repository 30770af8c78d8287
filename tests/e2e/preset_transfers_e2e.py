"""Preset transfers in the real program, against the device peer, by clicks alone: the program
starts as a user's does (the welcome steps closed before) on the start view, and its page bar
leads to the presets page. There a user preset whose file name holds blanks and accents is
refused by a device told to fail the write (the message says so, no slot is assigned), then
sent (the peer holds it under its device name, the slot is assigned that name, a short message
says so), played, edited here, pushed to the device by Play and "App" while the device refuses
the write (the device keeps its copy, byte for byte, and nothing half-written), and copied back
from the device over the edit (the program asks which copy to keep, then whether Kiru's replaces
the user's; "Replace" makes the local file the device's, byte for byte, and the sheet is gone
with the questions) and deleted from both. A sampled preset only the device holds, whose sample
has the name of a different sample of the user's, is copied from Kiru: the copy plays the
device's sound (its sample file equals the device's, byte for byte) and the user's stays as it
was. Then, in the same run of the program, a preset recorded and saved on the sample page is
sent at once from the presets page, its sample with it."""

import glob
import os
import subprocess
import sys
import urllib.parse
import xml.etree.ElementTree as ElementTree

from e2e_harness import Session, arguments
from preset_grid import START_PRESETS_GRID, VIEWER_FIRST_ROW, preset_tile_of
from program_checks import check, finish, read, wait_for

program, xmllint, peer_script, output = arguments(sys.argv)
shots = os.environ.get("SOLVANE_E2E_SHOTS")

UUID = "%032x" % 0x7E5A1
NAME = "Warm Pad \u00e9t\u00e9"
LOCAL_FILE = f"{NAME}_{UUID}.veltpreset"
# Its device name: the UTF-8 bytes outside letters, digits and $ _ - . ! as %XX, as in a file URL.
DEVICE_FILE = urllib.parse.quote(LOCAL_FILE, safe="$_-.!")
ARTIST = "Ada Example"
FILE_OPEN_FOR_WRITE, FILE_DELETE = 1, 3
ERROR_UNABLE_TO_CREATE = 22



# The sheet rises from the window's bottom edge; its rows stand on it, 45 px each.
RECORDING_SECONDS = 3          # how long the sample page records
SHEET_OF_THREE = [(491, 574), (491, 619), (491, 664)]
SHEET_OF_FOUR = [(491, 529), (491, 574), (491, 619), (491, 664)]
VIEWER_DETAILS = (491, VIEWER_FIRST_ROW)
EDITOR_ARTIST, EDITOR_SAVE = (480, 587), (491, 659)   # the rows begin below the title band
MESSAGE_OK = (560, 420)
QUESTION_OK = (559, 386)


def delete_confirm(lines):
    """DELETE of the delete dialog, centred in the window: a question of more than two lines (it
    names the copies that go) sets the buttons 7.5 px lower for each line past two."""
    return (559, 386 + round(7.5 * (lines - 2)))


# The start view's page bar: its strip is centred on the page shown, PRESETS, PLAY and SAMPLE
# 100 px apart, as the start view's run has them.
PRESETS_FROM_PLAY, SAMPLE_FROM_PRESETS, PRESETS_FROM_SAMPLE = (392, 640), (692, 640), (290, 640)
RECORD_BUTTON = (491, 316)
NAME_FIELD, SAVE_BUTTON = (491, 304), (560, 420)
CREATED_OK_BUTTON = (423, 386)
SAMPLED_NAME = "Tone Test"
QUESTION_LEFT = (423, 386)             # the left answer of a question: "App" of the version question
# A sampled preset only the device holds (named to sort last), its sample named as one of the
# user's own that holds another sound.
DEVICE_SAMPLED_UUID = "%032x" % 0x5A3D1
DEVICE_SAMPLED_NAME = "Zephyr Pad"
DEVICE_SAMPLED_FILE = f"ZephyrPad_{DEVICE_SAMPLED_UUID}.veltpreset"
SAMPLE_FILE = "Pad_%032x.wav" % 0x5A3D2


def preset_xml(uuid, name):
    # With CR LF line ends, as the program writes its preset files.
    return (f'<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PresetEntry uuid="{uuid}" name="{name}" mode="Lead">'
            f'<SoundPreset/></PresetEntry>\r\n')


def sampled_preset_xml(uuid, name, sample_file):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PresetEntry uuid="{uuid}" name="{name}" mode="Lead">'
            f'<SoundPreset><SampleSet><SampledSound fileName="{sample_file}" subdirectory="Warm"/></SampleSet>'
            f'</SoundPreset></PresetEntry>\r\n')


def tone(path, frequency):
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path, "synth", "0.5", "sine", str(frequency)],
                   check=True, capture_output=True)


def sample_files_of(preset_path):
    """The file names of the preset's samples, read with ElementTree."""
    root = ElementTree.parse(preset_path).getroot()
    return [sound.get("fileName") for sound in root.iter("SampledSound")]


def raw(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def assigned(record):
    """The slot names assigned in a record of the peer's."""
    return [e.get("name") for e in record if e.get("event") == "slot" and e.get("action") == "assign"]


def choose(session, window, row, name):
    """Opens the preset's sheet once the page is settled, keeps a picture of it, clicks the row."""
    session.wait_idle()
    window.click(*tile)
    session.wait_idle()
    shot(window, name)
    window.click(*row)


def shot(window, name):
    if shots:
        window.screenshot(os.path.join(shots, name + ".png"))


with Session("transfers", program, xmllint, peer_script, output) as session:
    device_folder = os.path.join(session.store, "Presets", "Lead")
    library_folder = os.path.join(session.common, "Presets", "Lead")
    os.makedirs(device_folder, exist_ok=True)
    os.makedirs(library_folder)
    local = os.path.join(library_folder, LOCAL_FILE)
    with open(local, "wb") as f:
        f.write(preset_xml(UUID, NAME).encode("utf-8"))
    on_device = os.path.join(device_folder, DEVICE_FILE)

    # The device's sampled preset and its sample; the user's own sample of that name, another sound.
    with open(os.path.join(device_folder, DEVICE_SAMPLED_FILE), "wb") as f:
        f.write(sampled_preset_xml(DEVICE_SAMPLED_UUID, DEVICE_SAMPLED_NAME, SAMPLE_FILE).encode("utf-8"))
    device_sample = os.path.join(session.store, "SamplePools", "User", "Warm", SAMPLE_FILE)
    users_sample = os.path.join(session.common, "SamplePools", "User", "Warm", SAMPLE_FILE)
    for path, frequency in ((device_sample, 660), (users_sample, 440)):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        tone(path, frequency)
    users_sound = raw(users_sample)

    # The sample page records from the Null device's inputs: a tone, for the whole run.
    tone = os.path.join(session.scratch, "tone-440.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "5", "sine", "440", "vol", "0.5"],
                   check=True, capture_output=True)

    session.write_welcome_setting(False)
    peer = session.start_peer()
    window = session.start_program(SOLVANE_AUDIO_DEVICE="null", SOLVANE_NULL_AUDIO_INPUT=tone,
                                   SOLVANE_NULL_AUDIO_OUTPUT=os.path.join(session.scratch, "output.wav"))
    check(session.wait_logged("navigating to Slider", 20), "the program opens on the start view")
    session.expect_device()
    check(session.wait_logged("going back from Progress Dialog", 90), "the device's folders are listed")
    session.wait_idle()
    window.click(*PRESETS_FROM_PLAY)
    factory_names = [os.path.basename(path).split("_")[0] for path in
                     glob.glob(os.path.join(session.root, "Public", "Veltrano", "Common", "Presets", "Lead", "*.veltpreset"))]
    tile = preset_tile_of(NAME, factory_names + [NAME, DEVICE_SAMPLED_NAME], START_PRESETS_GRID)
    session.wait_idle()
    shot(window, "01-page")

    # A device that cannot create the file: the send stops there and says so; no slot is assigned.
    check(peer.command(f"ack-error-for 9 {FILE_OPEN_FOR_WRITE} {ERROR_UNABLE_TO_CREATE}"), "the peer takes the write failure")
    session.settle()
    choose(session, window, SHEET_OF_THREE[1], "02-sheet-local")
    check(session.wait_logged("Kiru did not take", 30), "the refused send is logged")
    session.expect_screen("transfers-send-refused")
    shot(window, "03-refused")
    refused = assigned(session.settle())
    check(refused == [], f"a refused send assigns no slot (got {refused})")
    check(not os.path.exists(on_device), "nothing of it is left on the device")
    window.click(*MESSAGE_OK)
    check(peer.command("clear-errors"), "the peer writes again")

    # Sent: the device holds the file under its device name, the slot is assigned that name.
    session.settle()
    window.click(*tile)
    window.click(*SHEET_OF_THREE[1])
    sent = assigned(session.settle_until(f"the send's assignment of {DEVICE_FILE}", lambda record: DEVICE_FILE in assigned(record)))
    check(DEVICE_FILE in sent, f"the send assigns {DEVICE_FILE} (got {sent})")
    check(os.path.exists(on_device) and raw(on_device) == raw(local), "the device holds the preset byte for byte")
    session.expect_screen("transfers-sent")
    shot(window, "04-sent")
    window.click(*MESSAGE_OK)
    session.wait_idle()
    shot(window, "05-marked")

    # Played: in sync now, the sheet's second row plays it under the same name.
    session.settle()
    choose(session, window, SHEET_OF_THREE[1], "06-sheet-in-sync")
    played = assigned(session.settle_until("Play's assignment", assigned))
    check(played == [DEVICE_FILE], f"Play assigns {DEVICE_FILE} (got {played})")

    # Edited here: the local copy differs from the device's.
    session.wait_idle()
    window.click(*tile)
    window.click(*SHEET_OF_THREE[0])
    window.click(*VIEWER_DETAILS)
    window.click(*EDITOR_ARTIST)
    window.type(ARTIST)
    window.click(*EDITOR_SAVE)
    check(wait_for(lambda: ARTIST in read(local), 15), "the edit is saved into the local file")
    edited = raw(local)
    session.wait_idle()
    shot(window, "06b-after-save")       # Save went back to the page

    # Pushed by Play and "App" while the device cannot create files: the new copy is written first,
    # so the device keeps its own, whole, and nothing half-written is left beside it.
    sent = raw(on_device)
    check(peer.command(f"ack-error-for 9 {FILE_OPEN_FOR_WRITE} {ERROR_UNABLE_TO_CREATE}"), "the peer takes the write failure")
    session.settle()
    choose(session, window, SHEET_OF_FOUR[1], "06c-sheet-differs")
    session.wait_idle()
    shot(window, "06d-version-question")
    window.click(*QUESTION_LEFT)        # App
    check(session.wait_logged("it keeps its earlier copy", 30), "the refused replace says the device keeps its copy")
    session.wait_idle()
    shot(window, "06e-replace-refused")
    check(raw(on_device) == sent, "the device keeps its copy byte for byte")
    check(sorted(os.listdir(device_folder)) == sorted([DEVICE_FILE, DEVICE_SAMPLED_FILE]),
          f"nothing else is left in the device's folder (got {sorted(os.listdir(device_folder))})")
    refused = assigned(session.settle())
    check(refused == [], f"a refused replace loads nothing (got {refused})")
    window.click(*MESSAGE_OK)
    check(peer.command("clear-errors"), "the peer writes again")

    # Copied from the device over the edit: asked first, then replaced byte for byte.
    choose(session, window, SHEET_OF_FOUR[2], "07-sheet-differs")
    session.expect_screen("transfers-copy-question")
    shot(window, "08-question")
    window.click(*QUESTION_OK)          # Kiru's
    session.wait_idle()
    shot(window, "08b-second-question")
    check(raw(local) == edited, "asking changes nothing")
    window.click(*QUESTION_OK)          # Replace
    check(wait_for(lambda: raw(local) == raw(on_device), 30), "Replace makes the local file the device's, byte for byte")
    session.wait_idle()
    shot(window, "09-replaced")
    window.click(*MESSAGE_OK)
    session.wait_idle()

    # The sheet went with the questions: a click where its Play row stood asks nothing of the device.
    session.settle()
    shot(window, "09b-page-after-copy")
    window.click(*SHEET_OF_FOUR[1])
    asked = [e for e in session.settle() if e.get("event") in ("slot", "file")]
    check(asked == [], f"no sheet is left to take the click (the device got {asked})")
    check(raw(on_device) == raw(local), "the device keeps the copy the user chose")

    # Deleted from both, the device asked by the device name.
    session.wait_idle()
    window.click(*tile)
    window.click(*SHEET_OF_THREE[2])
    session.wait_idle()
    shot(window, "09c-delete-question")
    window.click(*delete_confirm(4))
    check(wait_for(lambda: not os.path.exists(on_device), 15), "the device's file is deleted")
    session.settle()
    deletes = [e["fields"] for e in peer.record if e.get("event") == "file" and e.get("id") == FILE_DELETE]
    check(deletes[-1:] == [["/Presets/Lead", DEVICE_FILE]], f"the delete names the device file (got {deletes})")
    check(wait_for(lambda: not os.path.exists(local), 15), "the local file is deleted")
    shot(window, "10-deleted")

    # Copied from Kiru beside the user's sample of the same name: the copy plays the device's sound.
    names = factory_names + [DEVICE_SAMPLED_NAME]
    tile = preset_tile_of(DEVICE_SAMPLED_NAME, names, START_PRESETS_GRID)
    choose(session, window, SHEET_OF_FOUR[2], "10a-sheet-device-sampled")
    check(wait_for(lambda: glob.glob(os.path.join(library_folder, "ZephyrPad_*.veltpreset")), 60),
          "the sampled preset is copied from Kiru")
    session.wait_idle()
    shot(window, "10a-device-sampled-copied")
    copied = glob.glob(os.path.join(library_folder, "ZephyrPad_*.veltpreset"))
    check(len(copied) == 1, f"the library holds the copy (found {copied})")
    plays = sample_files_of(copied[0]) if copied else []
    check(len(plays) == 1 and plays[0] != SAMPLE_FILE, f"the copy names a sample of its own (got {plays})")
    pool = os.path.join(session.common, "SamplePools", "User", "Warm")
    check(all(raw(os.path.join(pool, name)) == raw(device_sample) for name in plays),
          "the copy's sample file is the device's, byte for byte")
    check(raw(users_sample) == users_sound, "the user's sample of that name is as it was")
    window.click(*MESSAGE_OK)

    # A sample preset made on the sample page is sent at once, with its sample, without a restart.
    session.wait_idle()
    window.click(*SAMPLE_FROM_PRESETS)
    session.wait_idle()
    shot(window, "10b-sample-page")
    window.click(*RECORD_BUTTON)
    check(session.wait_logged("created temp file:", 10), "recording starts")
    check(session.wait_recorded(RECORDING_SECONDS), f"{RECORDING_SECONDS} s are recorded")
    window.click(*RECORD_BUTTON, idle=False)
    check(session.wait_logged("navigating to Save Preset Dialog", 10), "the recording opens the save dialog")
    window.click(*NAME_FIELD)
    window.key("ctrl+a")
    window.type(SAMPLED_NAME)
    questions = session.program.log().count("navigating to Ok/Cancel Dialog")     # the copy's came before
    window.click(*SAVE_BUTTON)
    check(session.wait_logged("navigating to Ok/Cancel Dialog", 20, times=questions + 1), "SAVE announces the preset")
    window.click(*CREATED_OK_BUTTON)
    session.wait_idle()
    shot(window, "10c-saved")
    samples = glob.glob(os.path.join(session.common, "SamplePools", "User", "ToneTest", "*.wav"))
    check(len(samples) > 0, f"the preset's samples are in the user pool (found {samples})")

    # Saved, the sample page stays: its page bar leads back to the presets page.
    window.click(*PRESETS_FROM_SAMPLE)
    session.wait_idle()
    shot(window, "11-with-sampled")
    tile = preset_tile_of(SAMPLED_NAME, factory_names + [SAMPLED_NAME, DEVICE_SAMPLED_NAME], START_PRESETS_GRID)
    session.settle()
    choose(session, window, SHEET_OF_THREE[1], "12-sampled-sheet")
    sampled = lambda record: any(e.endswith(".veltpreset") and e.startswith("ToneTest") for e in assigned(record))  # noqa: E731
    loaded = assigned(session.settle_until("the sampled preset's assignment", sampled))
    check(any(e.endswith(".veltpreset") and e.startswith("ToneTest") for e in loaded),
          f"the sampled preset is sent and loaded (got {loaded})")
    session.wait_idle()
    shot(window, "13-sampled-sent")
    for sample in samples:
        on_device_sample = os.path.join(session.store, "SamplePools", "User", "ToneTest", os.path.basename(sample))
        check(raw(on_device_sample) == raw(sample), f"the device holds {os.path.basename(sample)} byte for byte")
    session.program.quit("transfers", window.request_close)

finish()
