"""The song road of the real program, by clicks alone, against the device peer. The peer names its
current song "Peer Groove"; from the perform page's settings row Save keeps it in the library (a
new file in the user's songs folder), and after the device has restarted, once more through the
overwrite question, which Escape first cancels (the same file, written over). Songs opens the
song library, where the song's row opens its viewer; its Key and BPM edits are written into the song's file. Share makes a WAV
file (read by sox), a MIDI file (read by mido) and a video (read by ffprobe, its sound as long as
the WAV's). New Song asks first, and Escape takes off the question alone, back to the library;
asked again, it makes a song file and sends the song to the device. Every step is checked
in the files on disk and in what the peer received, not only on the screen. At the end a second
new song's file is on the peer under its encoded device name, which its slot is assigned, and a
song only the device holds is copied into the library from its row's sheet. Every finished save
and send says so in one line. New Song empties every part's loop on the device. Save keeps a song
that only the device holds as a new library file under its name and uuid, its loops those of the
device byte for byte. A New Song send cut short by the device going says so over the song library;
with the device gone, the perform page still opens the song library, a viewer and Share, which
exports a WAV. Last, once the device is back, the window is closed while another new song is sent:
the program quits once the device holds that song whole."""

import base64
import glob
import os
import sys
import time
import xml.etree.ElementTree as ElementTree
from urllib.parse import quote

from e2e_harness import Session, arguments, events_of, sets_of
from export_dialog import check_wav, export_to, mp4_streams, read_midi, soxi
from preset_grid import VIEWER_FIRST_ROW
from program_checks import PATIENCE, check, finish, read, wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "export"))

import write_export_song  # noqa: E402  (the loop bytes of the export tool's fixtures)

program, xmllint, peer_script, output = arguments(sys.argv)
SHOTS = os.environ.get("SOLVANE_E2E_SHOTS")      # a folder for a screenshot of every step, when set

STATE, LOOPER = 3, 7
STATE_SONG_NAME, LOOPER_TEMPO, NAME_WIDTH = 21, 7, 63
SONG = "Peer Groove"
# The device's loops, one bar each, by device part (Lead 0, Chords 1, Bass 2, Drums 3): one note
# each, (tick, channel, note, velocity, duration).
LOOPS = {0: (0, 0, 72, 100, 480), 1: (960, 1, 60, 90, 240), 2: (0, 2, 36, 80, 100), 3: (480, 0, 38, 100, 10)}

# Window coordinates at the first size (983 x 699).
SETTINGS_ROW_CARET = (100, 28)
SAVE_BUTTON, SONGS_BUTTON = (491, 90), (768, 90)
OVERWRITE_BUTTON = (560, 386)
SAVED_SONG_COVER = (41, 538)         # the song library's row of the saved song, the last one
NEW_SONG_ROW, SEND_TO_DEVICE = (41, 148), (560, 386)
MESSAGE_OK = (560, 420)              # the OK of a one-line message
FACTORY_SONG_COVER = (41, 278)       # the song library's second song row: a factory song with loops
# The viewer: its Key and BPM buttons, Share in its tab bar; the key and tempo dialogs over it.
VIEWER_KEY, VIEWER_BPM, VIEWER_SHARE = (491, VIEWER_FIRST_ROW), (811, VIEWER_FIRST_ROW), (746, 659)
B_FLAT_KEY, KEY_CLOSE = (768, 557), (31, 492)
TEMPO_EDITOR, TEMPO_CLOSE = (491, 550), (31, 468)
# The share dialog: the kinds Audio, MIDI and Video, and SHARE.
AUDIO_KIND, MIDI_KIND, VIDEO_KIND, SHARE_BUTTON = (186, 90), (491, 90), (797, 90), (491, 634)


def shot(session, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        session.window.screenshot(os.path.join(SHOTS, name + ".png"))


def wait_overlays_closed(session, quiet=4.0, timeout=120):
    """Waits until no progress overlay is open, and none has opened or closed for `quiet` s: the
    device's synchronising overlay, which takes every click, rises while the device is listed and
    goes 3 s after the last listing."""
    def still_open():
        log = session.program.log()
        return (log.count("navigating to Progress Dialog") - log.count("going back from Progress Dialog")
                - log.count("closing Progress Dialog under"))

    deadline, since, last = time.monotonic() + timeout, time.monotonic(), still_open()
    while time.monotonic() < deadline:
        now_open = still_open()
        if now_open != last:
            since, last = time.monotonic(), now_open
        if now_open <= 0 and time.monotonic() - since >= quiet:
            return True
        time.sleep(0.2)
    return False


def click_to(session, place, logged, what, screenshot):
    """A click that the program's log must answer with `logged`; then the screen settles."""
    session.window.click(*place)
    check(session.wait_logged(logged, 30), what)
    session.wait_idle()
    shot(session, screenshot)


def dismiss_message(session, text, what, screenshot=None):
    """A one-line message is over the screen and the log holds its `text` (the program logs what
    the line of a finished step says, or its failure); OK takes it off."""
    def message_open():
        log = session.program.log()
        return log.count("navigating to MessageDialog") > log.count("going back from MessageDialog")

    check(wait_for(message_open, 60), f"{what}: a message shows")
    check(wait_for(lambda: text in session.program.log(), 10), f"{what}: {text}")
    session.wait_idle()
    if screenshot:
        shot(session, screenshot)
    closes = session.program.log().count("going back from MessageDialog")
    session.window.click(*MESSAGE_OK)
    check(session.wait_logged("going back from MessageDialog", 30, times=closes + 1), f"{what}: OK takes the message off")
    session.wait_idle()


# The device part of each of the song file's parts.
DEVICE_PART = {"Lead": 0, "Chords": 1, "Bass": 2, "Drums": 3}


def peer_loops(session):
    """The loop of every device part that the peer holds once the link has settled: {part:
    (metadata bytes, event bytes)}."""
    session.settle()
    check(session.peer.command("loops"), "the peer reports its loops")
    reports = events_of(session.settle(), "loops")
    if not reports:
        return {}
    return {int(part): (bytes.fromhex(loop["meta"]), bytes.fromhex(loop["events"])) for part, loop in reports[-1]["parts"].items()}


def file_loops(song):
    """The loop of every part of a song file: {device part: (writeIndex, nBars, event bytes)}."""
    loops = {}
    for mode in song.findall("Mode"):
        loop = mode.find("LoopData")
        loops[DEVICE_PART[mode.get("name")]] = (int(loop.get("writeIndex", 0)), int(loop.get("nBars", 0)),
                                                base64.b64decode(loop.get("eventData", "")))
    return loops


def songs_folder(session):
    return os.path.join(session.common, "Songs")


def song_files(session, name):
    return sorted(glob.glob(os.path.join(glob.escape(songs_folder(session)), glob.escape(name) + "_*.veltsong")))


def read_song(path):
    return ElementTree.parse(path).getroot()


with Session("song-road", program, xmllint, peer_script, output) as session:
    session.write_welcome_setting(False)
    peer = session.start_peer()
    check(peer.command("value %d %d %s" % (STATE, STATE_SONG_NAME, SONG.encode().ljust(NAME_WIDTH, b"\0").hex())),
          "the peer names its current song")
    check(peer.command("store %d %d %s" % (LOOPER, LOOPER_TEMPO, "2580")), "the peer plays at 96 BPM")
    for part, note in LOOPS.items():
        events = write_export_song.loop_bytes([note])
        meta = len(events).to_bytes(4, "little") + bytes(12) + (1).to_bytes(2, "little") + bytes(2)
        check(peer.command("loop %d %s %s" % (part, meta.hex(), events.hex())), f"the peer holds a loop in part {part}")
    window = session.start_program()
    session.expect_device()
    check(wait_overlays_closed(session), "the device's synchronising overlay has gone")
    session.wait_idle()
    shot(session, "01-start")

    # Save: the device's song becomes a new song file.
    window.click(*SETTINGS_ROW_CARET)
    session.wait_idle()
    shot(session, "02-row")
    window.click(*SAVE_BUTTON)
    check(session.wait_logged("Saved the edit buffer as", 60), "Save writes the device's song into the library")
    files = song_files(session, SONG)
    check(len(files) == 1, f"one song file named after the device's song ({files})")
    dismiss_message(session, f"{SONG} is saved in your song library.", "the save says so", "03-saved")
    first = read_song(files[0]) if files else None
    check(first is not None and first.get("name") == SONG and float(first.get("tempo")) == 96.0,
          f"the file holds the device's song: its name and tempo ({first.attrib if first is not None else None})")
    bars = [m.find("LoopData").get("nBars") for m in first.findall("Mode")] if first is not None else []
    check(bars == ["1"] * 4, f"and the loop of each of its four parts ({bars})")

    saved_text = read(files[0]) if files else None

    # The device restarts: nothing is loaded or saved since it came back, so Save asks first.
    check(peer.restart(), "the peer restarts")
    check(session.wait_logged("Kiru 2 detected with serial number", 60, times=2), "the device is found again")
    check(wait_overlays_closed(session), "the synchronising overlay has gone again")
    session.wait_idle()
    click_to(session, SAVE_BUTTON, "navigating to Overwrite Song Dialog", "Save asks before writing over the library's song",
             "05-overwrite")
    # Escape is CANCEL: nothing is written, and Save asks again.
    window.key("Escape")
    check(session.wait_logged("going back from Overwrite Song Dialog", 30), "Escape cancels the overwrite question")
    session.wait_idle()
    shot(session, "05-overwrite-escaped")
    check(song_files(session, SONG) == files and read(files[0]) == saved_text,
          "the library's song is as it was")
    window.click(*SAVE_BUTTON)
    check(session.wait_logged("navigating to Overwrite Song Dialog", 30, times=2), "Save asks again")
    session.wait_idle()
    window.click(*OVERWRITE_BUTTON)
    check(session.wait_logged("Saved the edit buffer over", 60), "OVERWRITE writes over the library's song")
    again = song_files(session, SONG)
    check(again == files, f"the same file, no second one ({again})")
    second = read_song(again[0]) if again else None
    check(second is not None and first is not None and second.get("uuid") == first.get("uuid"),
          "the song keeps its uuid")
    dismiss_message(session, f"{SONG} is saved in your song library.", "the save over the library's song says so")

    # The song library, and the saved song's viewer.
    click_to(session, SONGS_BUTTON, "navigating to SONGS", "Songs opens the song library", "06-songs")
    click_to(session, SAVED_SONG_COVER, "navigating to class MetadataViewerDialogContent", "the row opens the song's viewer",
             "07-viewer")

    # Key and BPM: B-flat and 110, written into the song's file.
    window.click(*VIEWER_KEY)
    session.wait_idle()
    window.click(*B_FLAT_KEY)
    session.wait_idle()
    shot(session, "08-key")
    window.click(*KEY_CLOSE)
    session.wait_idle()
    window.click(*VIEWER_BPM)
    session.wait_idle()
    window.click(*TEMPO_EDITOR)
    window.key("ctrl+a", "BackSpace")
    window.type("110")
    window.key("Return")
    session.wait_idle()
    shot(session, "09-tempo")
    window.click(*TEMPO_CLOSE)
    session.wait_idle()
    edited = read_song(files[0]) if files else None
    tuning = edited.find("TuningEntry") if edited is not None else None
    check(edited is not None and float(edited.get("tempo")) == 110.0, "the song's file holds the tempo 110")
    check(tuning is not None and tuning.get("key") == "Bb", "the song's file holds the key B-flat "
          f"({tuning.attrib if tuning is not None else None})")
    shot(session, "10-viewer-edited")

    # Share: WAV, MIDI and video, each read by an independent tool.
    exports = os.path.join(session.scratch, "exports")
    os.makedirs(exports)
    wav, mid, mp4 = (os.path.join(exports, "peer groove" + suffix) for suffix in (".wav", ".mid", ".mp4"))
    for kind, target in ((AUDIO_KIND, wav), (MIDI_KIND, mid), (VIDEO_KIND, mp4)):
        window.click(*VIEWER_SHARE)
        check(session.wait_logged("navigating to Share Song", 30, times=1 + [wav, mid, mp4].index(target)),
              "the viewer's Share opens the share dialog")
        session.wait_idle()
        window.click(*kind)
        session.wait_idle()
        shot(session, "11-share-" + os.path.splitext(target)[1][1:])
        export_to(session, window, SHARE_BUTTON, target, timeout=240)
        session.wait_idle()

    if os.path.isfile(wav):
        check_wav(wav, 4 * 60 * 48000 // 110)      # a bar at 110 BPM, and its tail
    midi = read_midi(mid) if os.path.isfile(mid) else None
    if midi is not None:
        check(len(midi["tracks"]) == 4, f"mido finds the song's four tracks ({[t['name'] for t in midi['tracks']]})")
        notes = {t["name"]: len([n for n in t["notes"] if n[1] == "note_on"]) for t in midi["tracks"]}
        check(notes == {"Lead": 1, "Chords": 1, "Bass": 1, "Drums": 1}, f"one note in each part ({notes})")
        tempos = [t["tempos"] for t in midi["tracks"] if t["tempos"]]
        check(tempos and tempos[0][0][1] == round(60000000 / 110), f"the MIDI file's tempo is 110 BPM ({tempos})")
    streams = mp4_streams(mp4) if os.path.isfile(mp4) else []
    kinds = sorted(s.get("codec_type") for s in streams)
    check(kinds == ["audio", "video"], f"ffprobe finds one audio and one video stream ({kinds})")
    if kinds == ["audio", "video"] and os.path.isfile(wav):
        seconds = int(soxi(wav, "-s") or 0) / 48000.0
        durations = {s["codec_type"]: float(s.get("duration", 0)) for s in streams}
        check(abs(durations["audio"] - seconds) <= 0.1 and abs(durations["video"] - seconds) <= 0.1,
              f"the video lasts as long as the WAV ({durations}, {seconds:.3f} s)")

    # New Song from the song library: a new song file, and the song sent to the device.
    window.key("Escape")
    check(session.wait_logged("going back from class MetadataViewerDialogContent", 30), "Escape leaves the viewer")
    session.wait_idle()
    click_to(session, NEW_SONG_ROW, "navigating to New Song Dialog", "the New Song row asks first", "12-new-song")
    # Escape takes off the question alone: the song library stays under it, and its row asks again.
    window.key("Escape")
    check(session.wait_logged("going back from New Song Dialog", 30), "Escape takes off the New Song question")
    session.wait_idle()
    shot(session, "12-new-song-escaped")
    window.click(*NEW_SONG_ROW)
    check(session.wait_logged("navigating to New Song Dialog", 30, times=2), "the library's New Song row asks again")
    session.wait_idle()
    held = peer_loops(session)
    check(sorted(held) == [0, 1, 2, 3] and all(any(events) for _, events in held.values()),
          "the device still holds the saved song's loop in every part")
    closes = session.program.log().count("going back from Progress Dialog")
    window.click(*SEND_TO_DEVICE)
    made = []
    check(wait_for(lambda: bool(made.extend(song_files(session, "New Song")) or made), 30), "SEND TO KIRU writes the new song's file")
    new_song = read_song(made[0]) if made else None
    check(new_song is not None and new_song.get("name") == "New Song" and len(new_song.get("uuid", "")) == 32,
          f"the file holds the new song, named and with its uuid ({new_song.attrib if new_song is not None else None})")
    names = lambda record: [bytes.fromhex(d).rstrip(b"\0").decode(errors="replace")  # noqa: E731
                            for d in sets_of(record, STATE, STATE_SONG_NAME)]
    given = names(session.settle_until("the new song's name", lambda record: "New Song" in names(record)))
    check("New Song" in given, f"the device is given the new song ({given})")
    # The progress goes back two levels: the new-song dialog closes with it.
    check(session.wait_logged("going back from Progress Dialog", 60, times=closes + 1),
          "the progress closes when the device has it")
    dismiss_message(session, "New Song is on Kiru now.", "the send says so", "13-new-song-sent")
    emptied = peer_loops(session)
    check(sorted(emptied) == [0, 1, 2, 3] and all(not any(meta) and not any(events) for meta, events in emptied.values()),
          "New Song leaves every part's loop on the device empty "
          f"({ {part: (meta.hex(), sum(1 for b in events if b)) for part, (meta, events) in emptied.items()} })")

    # A second new song, "New Song (1)": the peer holds its file under its device name (the
    # local name's bytes outside letters, digits and $ _ - . ! written as %XX), and the slot is
    # assigned that same name. The first new song's file is there under its device name too.
    def device_name(local_name):
        return quote(local_name, safe="$_-.!")

    def device_song(local_path):
        return os.path.join(session.store, "Songs", device_name(os.path.basename(local_path)))

    def song_slots(record):
        return [e.get("name") for e in events_of(record, "slot") if e.get("action") == "assign"]

    # The slot is the send's last step: the new-song dialog closes after it.
    first_name = device_name(os.path.basename(made[0])) if made else None
    session.settle_until("the first new song's slot", lambda record: first_name in song_slots(peer.record))
    check(first_name in song_slots(peer.record), f"the first new song's slot is assigned ({song_slots(peer.record)})")
    check(made and read(device_song(made[0])) == read(made[0]),
          f"the peer holds the first new song's file under its device name ({os.listdir(os.path.join(session.store, 'Songs'))})")
    session.settle()
    window.click(*NEW_SONG_ROW)
    check(session.wait_logged("navigating to New Song Dialog", 30, times=3), "the New Song row asks again")
    session.wait_idle()
    shot(session, "14-new-song-again")
    window.click(*SEND_TO_DEVICE)
    second = []
    check(wait_for(lambda: bool(second.extend(song_files(session, "New Song (1)")) or second), 30),
          "SEND TO KIRU writes the second new song's file")
    if second:
        stored = device_song(second[0])
        check(os.path.basename(stored).startswith("New%20Song%20%281%29_"), f"the device name is encoded ({stored})")
        slots = song_slots(session.settle_until("the second new song's slot", song_slots))
        check(slots == [os.path.basename(stored)], f"the song slot is assigned that name ({slots})")
        check(read(stored) == read(second[0]),
              f"the peer holds the second new song's file under its device name ({os.path.basename(stored)})")
    dismiss_message(session, "New Song (1) is on Kiru now.", "the second send says so", "15-second-new-song-sent")

    # A song only the device holds, under an encoded name; after the device's restart its row
    # lists it first, and the viewer's Copy from Kiru brings its file into the user's songs
    # folder under the local name.
    DEVICE_SONG_UUID = "%032x" % 0xA3B7E
    DEVICE_SONG_FILE = f"Amber%20Tide_{DEVICE_SONG_UUID}.veltsong"
    DEVICE_SONG_MENU = (947, 213)        # the sheet button of the first song row, under the New Song row
    SHEET_COPY_FROM_DEVICE = (491, 529)  # the sheet of a device-only song: six rows from the bottom up, the third copies
    device_copy = os.path.join(session.store, "Songs", DEVICE_SONG_FILE)
    with open(device_copy, "w") as f:
        f.write(f'<?xml version="1.0" encoding="UTF-8"?>\n\n<SongEntry uuid="{DEVICE_SONG_UUID}" name="Amber Tide" '
                'tempo="100.0"/>\n')
    # And the device plays a song of its own that the library knows only there, "Morning", with a
    # loop in every part.
    MORNING_UUID = "%032x" % 0x40E1
    with open(os.path.join(session.store, "Songs", f"Morning_{MORNING_UUID}.veltsong"), "w") as f:
        f.write(f'<?xml version="1.0" encoding="UTF-8"?>\n\n<SongEntry uuid="{MORNING_UUID}" name="Morning" tempo="88.0"/>\n')
    check(peer.command("value %d %d %s" % (STATE, STATE_SONG_NAME, b"Morning".ljust(NAME_WIDTH, b"\0").hex())),
          "the peer plays Morning")
    MORNING_LOOPS = {0: (240, 0, 76, 110, 240), 1: (0, 1, 64, 70, 960), 2: (1440, 2, 40, 90, 200), 3: (0, 0, 42, 120, 10)}
    for part, note in MORNING_LOOPS.items():
        events = write_export_song.loop_bytes([note, (note[0] + 480, note[1], note[2] + 2, note[3], note[4])])
        meta = len(events).to_bytes(4, "little") + bytes(12) + (2).to_bytes(2, "little") + bytes(2)
        check(peer.command("loop %d %s %s" % (part, meta.hex(), events.hex())), f"Morning's loop in part {part}")
    # The device's song folder counter moves, so the program lists the folder again.
    check(peer.command("value %d %d %s" % (STATE, 45, (1000).to_bytes(4, "little").hex())), "the peer's song folder counter moves")
    check(peer.restart(), "the peer restarts with the device's song")
    check(session.wait_logged("Kiru 2 detected with serial number", 60, times=3), "the device is found once more")
    check(session.wait_logged("Storing song directory counter: 1000", 60), "the program lists the device's songs again")
    check(wait_overlays_closed(session), "the synchronising overlay has gone once more")
    session.wait_idle()
    shot(session, "16-perform-page-again")
    # Escape leaves the song library for the perform page, if the library is still open (the
    # perform page keeps its settings row open).
    window.key("Escape")
    session.wait_idle()
    window.click(*SONGS_BUTTON)
    check(session.wait_logged("navigating to SONGS", 30, times=2), "Songs opens the song library again")
    session.wait_idle()
    shot(session, "17-device-song-listed")
    window.click(*DEVICE_SONG_MENU)
    session.wait_idle()
    shot(session, "18-device-song-sheet")
    window.click(*SHEET_COPY_FROM_DEVICE)
    copied = os.path.join(songs_folder(session), f"Amber Tide_{DEVICE_SONG_UUID}.veltsong")
    check(wait_for(lambda: os.path.isfile(copied), 30), f"Copy from Kiru writes the song's file into the library folder ({copied})")
    check(read(copied) == read(device_copy), "the library's copy equals the device's file")
    session.wait_idle()
    shot(session, "19-device-song-copied")

    # Save keeps the device's Morning, which the library knows only on the device: no question, a
    # new file under its name and uuid, its loops the device's byte for byte.
    window.key("Escape")
    check(session.wait_logged("going back from SONGS", 30), "Escape leaves the song library for the perform page")
    session.wait_idle()
    questions = session.program.log().count("navigating to Overwrite Song Dialog")
    window.click(*SAVE_BUTTON)
    morning = os.path.join(songs_folder(session), f"Morning_{MORNING_UUID}.veltsong")
    check(session.wait_logged("Saved the edit buffer as " + morning, 60),
          f"Save writes the device's Morning as a library file of its name and uuid ({song_files(session, 'Morning')})")
    check(session.program.log().count("navigating to Overwrite Song Dialog") == questions, "without the overwrite question")
    dismiss_message(session, "Morning is saved in your song library.", "the save of the device's song says so", "20-device-song-saved")
    kept = read_song(morning) if os.path.isfile(morning) else None
    device_loops = peer_loops(session)
    saved_loops = file_loops(kept) if kept is not None else {}
    check(sorted(saved_loops) == [0, 1, 2, 3] and sorted(device_loops) == [0, 1, 2, 3], f"four parts each ({sorted(saved_loops)})")
    for part in sorted(saved_loops):
        write_index, bars, events = saved_loops[part]
        meta, device_events = device_loops.get(part, (bytes(20), b""))
        check(events == device_events, f"part {part}: the file's loop events are the device's byte for byte "
                                       f"({len(events)} and {len(device_events)} bytes)")
        check((write_index, bars) == (int.from_bytes(meta[0:4], "little"), int.from_bytes(meta[16:18], "little")),
              f"part {part}: and its length and bars ({write_index}, {bars})")

    # A New Song send cut short: the device goes while the send runs. The message says so over the
    # song library, which stays as it was.
    click_to(session, SONGS_BUTTON, "navigating to SONGS", "Songs opens the song library", "21-songs")
    libraries = session.program.log().count("going back from SONGS")
    asks = session.program.log().count("navigating to New Song Dialog")
    window.click(*NEW_SONG_ROW)
    check(session.wait_logged("navigating to New Song Dialog", 30, times=asks + 1), "the New Song row asks")
    session.wait_idle()
    check(peer.command("delay 60"), "the peer answers each request 60 ms late")
    session.settle()
    window.click(*SEND_TO_DEVICE, idle=False)
    # The send runs on the program's clock and holds the link's queue: the peer's half of the
    # barrier alone says when the file has begun to arrive.
    check(wait_for(lambda: any(e.get("event") == "file" and e.get("id") == 2 for e in peer.sync() or []), PATIENCE),
          "the new song's file reaches the device")
    peer.unplug()       # the device goes in the middle of the send
    cut = song_files(session, "New Song (2)")
    dismiss_message(session, 'The song "New Song (2)" is made and in the library. ', "the cut send says so", "22-send-cut")
    said = [line for line in session.program.log().splitlines() if 'The song "New Song (2)" is made and in the library.' in line]
    check(said and "disconnected" in said[-1], f"and why ({said[-1] if said else None})")
    check(len(cut) == 1, f"the song is made and kept ({cut})")
    # Under the message, the New Song question, and under it the song library.
    questions_closed = session.program.log().count("going back from New Song Dialog")
    window.key("Escape")
    check(session.wait_logged("going back from New Song Dialog", 30, times=questions_closed + 1),
          "Escape takes off the New Song question")
    session.wait_idle()
    shot(session, "23-library-after-the-cut")
    check(session.program.log().count("going back from SONGS") == libraries, "the song library stays open")

    # Without the device: the perform page still opens the song library, a song's viewer and Share,
    # which exports a WAV.
    window.key("Escape")
    check(session.wait_logged("going back from SONGS", 30, times=libraries + 1), "Escape leaves the song library")
    session.wait_idle()
    shot(session, "24-perform-page-without-the-device")
    click_to(session, SONGS_BUTTON, "navigating to SONGS", "without the device, Songs opens the song library", "25-songs-without-the-device")
    viewers = session.program.log().count("navigating to class MetadataViewerDialogContent")
    window.click(*FACTORY_SONG_COVER)
    check(session.wait_logged("navigating to class MetadataViewerDialogContent", 30, times=viewers + 1),
          "a song's row opens its viewer without the device")
    session.wait_idle()
    shot(session, "26-viewer-without-the-device")
    shares = session.program.log().count("navigating to Share Song")
    window.click(*VIEWER_SHARE)
    check(session.wait_logged("navigating to Share Song", 30, times=shares + 1), "the viewer's Share opens without the device")
    session.wait_idle()
    shot(session, "27-share-without-the-device")
    offline_wav = os.path.join(exports, "without the device.wav")
    export_to(session, window, SHARE_BUTTON, offline_wav, timeout=240)
    session.wait_idle()
    if os.path.isfile(offline_wav):
        check_wav(offline_wav, 4 * 60 * 48000 // 200)      # at least a bar at the fastest tempo
    else:
        check(False, f"the WAV is written without the device ({offline_wav})")
    window.key("Escape")
    check(session.wait_logged("going back from class MetadataViewerDialogContent", 30, times=viewers + 1), "Escape leaves the viewer")
    session.wait_idle()

    # The device comes back.
    check(peer.command("delay 0"), "the peer answers at once again")
    check(peer.plug(), "the device is plugged in again")
    check(session.wait_logged("Kiru 2 detected with serial number", 60, times=4), "the device is found again")
    check(wait_overlays_closed(session), "the synchronising overlay has gone")
    session.wait_idle()

    # One more new song, and the window closed while it is sent (the peer answering slowly, so that
    # the send is still running): the quit waits for the send's end, and the peer holds the song's
    # file and its slot before the program quits.
    # Slow enough that the send outlasts the screenshot below and the quit, on a busy machine too.
    check(peer.command("delay 150"), "the peer answers each request 150 ms late")
    session.settle()
    overlays = session.program.log().count("navigating to Progress Dialog")
    asks = session.program.log().count("navigating to New Song Dialog")
    window.click(*NEW_SONG_ROW)
    check(session.wait_logged("navigating to New Song Dialog", 30, times=asks + 1), "the New Song row asks once more")
    session.wait_idle()
    window.click(*SEND_TO_DEVICE)
    check(session.wait_logged("navigating to Progress Dialog", 30, times=overlays + 1), "the last new song's send starts")
    shot(session, "28-last-new-song-sending")
    session.program.quit("song road", window.request_close)
    log = session.program.log()
    check("The quit waits for the song's send to the device to end" in log, "the quit waited for the send")
    check("the song's send to the device ended; the quit goes on" in log, "and went on when the send had ended")
    last = song_files(session, "New Song (3)")
    check(len(last) == 1, f"the last new song's file is in the library ({last})")
    if last:
        stored = device_song(last[0])
        check(read(stored) == read(last[0]), f"the peer holds the last new song's file whole ({os.path.basename(stored)})")
        # The program has ended: the peer's half of the barrier is all there is.
        slots = song_slots(peer.sync() or [])
        check(slots == [os.path.basename(stored)], f"and its slot was assigned before the quit ({slots})")

finish()
