"""The settings dialogs of the real program, opened from its perform page against the device peer:
a volume drag in the part's mix dialog reaches the device as writes of the part's mix address,
each write-back ending with the mixer's update command; the part menu's loop clear sends the
looper erase and closes the menu; a typed tempo is clamped to 208 and sent; the metronome and the
key reach the device; each hardware switch sends its byte, and after the device restarts the
dialog shows what the device stored and the charge it reports."""

import sys

from e2e_harness import DETECTED, Session, arguments, events_of, sets_of
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

SET = 3
SYSTEM, AUDIO_ENGINE, STATE, LOOPER = 1, 2, 3, 7
SYSTEM_MODE, AUTO_POWER_DOWN, USB_MODE = 3, 20, 21
SPEAKER, MIDI_MODE, PITCH_BEND, BATTERY, ROOT_NOTE, LOOPER_CRCS, VIBRATION, METRONOME = 12, 13, 14, 15, 18, 20, 29, 32
TUNINGS = {"Lead": 8, "Chords": 9, "Bass": 10}
LOOPER_TEMPO = 7
LEAD_VOLUME = 0x5000
MIXER_UPDATE = "000104"      # address 0x0001, part 4 (the mixer): the device takes the new levels
ERASE_ACTIVE_LOOP = 2
B_FLAT_MAJOR = {10, 0, 2, 3, 5, 7, 9}    # pitch classes of B-flat, C, D, E-flat, F, G, A

# The loop memory's CRCs in device part order (Lead, Chords, Bass, Drums), little-endian: only the
# Chords loop holds events (all ones is an empty loop).
LOOP_CRCS = "ffffffff" "78563412" "ffffffff" "ffffffff"

# Window coordinates of the page at its first size (983 x 699).
PART_SETTINGS = (726, 620)
SETTINGS_ROW_CARET = (100, 28)
CHORDS_BUTTON = (574, 108)
HARDWARE_BUTTON = (952, 28)
TEMPO_BUTTON, KEY_BUTTON = (215, 90), (353, 90)
# The part menu over the page: its second entry opens the mix dialog; with a loop, the third clears it.
PART_MENU_MIX, PART_MENU_CLEAR_LOOP = (656, 457), (643, 457)
MIX_CLOSE = (31, 252)
# A drag on the volume knob's ring (its centre label takes no drags), 100 px upwards.
VOLUME_DRAG = ((590, 500), (590, 400))
TEMPO_EDITOR, METRONOME_BUTTON, TEMPO_CLOSE = (491, 550), (946, 468), (31, 468)
B_FLAT_KEY, KEY_CLOSE = (768, 557), (31, 492)
HARDWARE_CLOSE = (31, 27)
# The hardware dialog's rows: the four switches, then a MIDI mode and a pitch-bend button, with the
# SET each click must send: (group, parameter, data).
HARDWARE_CLICKS = [
    ("Auto Power-off off", (662, 125), (SYSTEM, AUTO_POWER_DOWN, "00")),
    ("Kiru Sounds with USB off", (662, 170), (STATE, SPEAKER, "00")),
    ("Haptic Feedback off", (662, 215), (STATE, VIBRATION, "00")),
    ("MIDI Mode MPE", (353, 348), (STATE, MIDI_MODE, "01")),
    ("Pitch bend scale 25%", (435, 528), (STATE, PITCH_BEND, "0c")),
    # Last, so that the screen after the clicks shows its switch held with the word why: it holds
    # for 10 s on the program's clock.
    ("USB Charging off", (662, 396), (SYSTEM, USB_MODE, "01")),     # the inverse: the USB MIDI mode on
]
CHARGE_AFTER_RESTART = 42


def audio_engine_writes(record):
    """Each audio-engine SET frame of a record of the peer's as its list of (address, value)
    writes; the first address is the frame's parameter, each further write is
    [address hi][address lo][value]."""
    head = "%02x%02x" % (SET, AUDIO_ENGINE)
    frames = []
    for event in events_of(record, "frame"):
        payload = event.get("payload", "")
        if payload.startswith(head):
            data = bytes.fromhex(payload[len(head):])
            frames.append([(data[i] << 8 | data[i + 1], data[i + 2]) for i in range(0, len(data) - 2, 3)])
    return frames


def transport_commands(record):
    return [e["code"] for e in events_of(record, "transport-command")]


def split_after_volumes(writes):
    """The writes following each Lead volume write, up to the next one."""
    groups = []
    for write in writes:
        if write[0] == LEAD_VOLUME:
            groups.append([])
        elif groups:
            groups[-1].append(write)
    return groups


def check_volume_drag(record):
    """The drag's writes (in the peer's record since just before it): rising values at the Lead
    volume address, every one followed by exactly one mixer update, and nothing else written."""
    writes = [w for frame in audio_engine_writes(record) for w in frame]
    check(writes and writes[-1] == (1, 4) and len([w for w in writes if w[0] == LEAD_VOLUME]) >= 3,
          f"the drag reaches the device as volume writes and the update (got {writes})")
    volumes = [value for address, value in writes if address == LEAD_VOLUME]
    check(all(address in (LEAD_VOLUME, 1) for address, _ in writes),
          f"only the Lead volume and the update are written (got {writes})")
    check(all(value == 4 for address, value in writes if address == 1), f"the update names the mixer (got {writes})")
    check(volumes == sorted(set(volumes)), f"an upward drag writes rising volumes, each once (got {volumes})")
    # One change, one write-back, one update: exactly one update after each volume write, before
    # the next (a second would come from the edit buffer passing the volume on, or from a poll
    # answered before the write that set the knob back).
    after_each = [[w for w in group if w == (1, 4)] for group in split_after_volumes(writes)]
    check(len(after_each) == len(volumes) and all(len(updates) == 1 for updates in after_each),
          f"each volume write is followed by exactly one update (got {writes})")
    check(writes[-1] == (1, 4), f"the update comes last (got {writes})")


def check_tunings(record):
    """The three tonal parts' tunings: eight rising notes each, all of B-flat major, from B-flat."""
    for part, parameter in TUNINGS.items():
        sent = sets_of(record, STATE, parameter)
        notes = list(bytes.fromhex(sent[-1])) if sent else []
        check(len(notes) == 8 and notes == sorted(notes) and notes[0] % 12 == 10 and notes[7] == notes[0] + 12
              and {n % 12 for n in notes} == B_FLAT_MAJOR,
              f"{part}'s tuning holds the notes of B-flat major (got {notes})")


with Session("settings", program, xmllint, peer_script, output) as session:
    peer = session.start_peer()
    check(peer.command("value %d %d %s" % (STATE, LOOPER_CRCS, LOOP_CRCS)), "the peer reports a Chords loop")
    check(peer.command("store %d %d 01" % (STATE, METRONOME)), "the peer's metronome is on")
    window = session.start_program(SOLVANE_START_VIEW="PLAY")
    session.expect_device()
    session.expect_screen("settings-perform-lead")

    # The mix dialog from the part menu; a drag of the volume knob.
    window.click(*PART_SETTINGS)
    session.expect_screen("settings-part-menu-lead")
    window.click(*PART_MENU_MIX)
    session.expect_screen("settings-mix-lead")
    session.settle()
    window.drag(*VOLUME_DRAG)
    check_volume_drag(session.settle())
    window.click(*MIX_CLOSE)       # closes the part menu under it too
    session.expect_screen("settings-perform-lead")

    # The part menu of Chords, whose loop holds events: its clear sends the erase and closes the menu.
    window.click(*CHORDS_BUTTON)
    session.settle()
    modes = sets_of(peer.record, SYSTEM, SYSTEM_MODE)
    check(modes == ["01"], f"Chords reaches the device as its part 1 (got {modes})")
    window.click(*PART_SETTINGS)
    session.expect_screen("settings-part-menu-chords")
    session.settle()
    window.click(*PART_MENU_CLEAR_LOOP)
    erased = transport_commands(session.settle())
    check(erased == [ERASE_ACTIVE_LOOP], f"the clear sends the looper erase once (got {erased})")
    session.expect_screen("settings-perform-chords")

    # The tempo dialog: 300 typed is clamped to 208 and sent as 20800; the metronome goes off and on.
    window.click(*SETTINGS_ROW_CARET)
    window.click(*TEMPO_BUTTON)
    session.expect_screen("settings-tempo")
    window.click(*TEMPO_EDITOR)
    window.key("ctrl+a", "BackSpace")
    window.type("300")
    window.key("Return")
    session.settle()
    tempos = sets_of(peer.record, LOOPER, LOOPER_TEMPO)
    check(tempos == ["%04x" % 20800], f"the tempo reaches the device as 20800 (got {tempos})")
    window.click(*METRONOME_BUTTON)
    session.settle()
    check(sets_of(peer.record, STATE, METRONOME) == ["00"], f"the metronome goes off (got {sets_of(peer.record, STATE, METRONOME)})")
    window.click(*METRONOME_BUTTON)
    session.settle()
    check(sets_of(peer.record, STATE, METRONOME) == ["00", "01"],
          f"the metronome comes on again (got {sets_of(peer.record, STATE, METRONOME)})")
    window.click(*TEMPO_CLOSE)
    # Opened again, the dialog shows the edit buffer's song: its tempo is 208.
    window.click(*TEMPO_BUTTON)
    session.expect_screen("settings-tempo-208")
    window.click(*TEMPO_CLOSE)

    # The key dialog: B-flat (major) gives the root note and the tonal parts' tunings.
    window.click(*KEY_BUTTON)
    window.click(*B_FLAT_KEY)
    session.settle()
    check(all(sets_of(peer.record, STATE, p) for p in TUNINGS.values()), "the key reaches the device as the three tunings")
    roots = sets_of(peer.record, STATE, ROOT_NOTE)
    check(roots[-1:] == ["0a"], f"the root note is B-flat (got {roots})")
    check_tunings(peer.record)
    session.expect_screen("settings-key-bb")
    window.click(*KEY_CLOSE)
    window.click(*SETTINGS_ROW_CARET)

    # The hardware dialog: each switch and button sends its byte.
    window.click(*HARDWARE_BUTTON)
    session.expect_screen("settings-hardware")
    for what, place, (group, parameter, data) in HARDWARE_CLICKS:
        window.click(*place)
        session.settle()
        sent = sets_of(peer.record, group, parameter)
        check(sent == [data], f"{what} sends {data} (got {sent})")
    session.expect_screen("settings-hardware-changed")
    window.click(*HARDWARE_CLOSE)

    # The device restarts with another charge: the dialog shows what it stored and that charge.
    check(peer.command("value %d %d %02x" % (STATE, BATTERY, CHARGE_AFTER_RESTART)), "the peer reports a new charge")
    check(peer.restart(), "the peer restarts")
    check(session.wait_logged(DETECTED, 60, times=2), "the program finds the restarted device")
    window.click(*HARDWARE_BUTTON)
    session.expect_screen("settings-hardware-restarted", timeout=30)
    window.click(*HARDWARE_CLOSE)

    session.program.quit("settings")

finish()
