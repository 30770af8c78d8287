"""The preset page's item actions in the real program, against the device peer: a preset only the
device holds is copied into the library (its file and the library mark appear), played from its
viewer (the device gets the slot requests), given an artist in the editor (saved at once, the
file holds it) and a stock cover through the image selector (after a restart its tile shows it);
the delete dialog then removes it from the device and the library, and a library-only preset's
file goes with its delete. Escape closes the sheet, and over the sheet the viewer alone.

The page lists its presets by name, so a tile is found by its name among those the page holds."""

import glob
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from e2e_harness import Session, arguments
from preset_grid import VIEWER_FIRST_ROW, VIEWER_SECOND_ROW, preset_tile_of
from program_checks import check, finish, read, wait_for

program, xmllint, peer_script, output = arguments(sys.argv)

DEVICE_UUID = "%032x" % 0xD0042
DEVICE_FILE = f"DeviceLead_{DEVICE_UUID}.veltpreset"     # device file names hold no blanks
SPARE_UUID = "%032x" % 0xE0017
SPARE_FILE = f"Spare Lead_{SPARE_UUID}.veltpreset"
ARTIST = "Ada Example"
LEAD_DEVICE_MODE = 3           # the peer's slot mode of Lead
FILE_DELETE = 3


# The sheet rises from the window's bottom edge; its rows stand on it, 45 px each, the last (Delete)
# always at the same place.
SHEET_DETAILS = (491, 574)             # the sheet of a preset with a library copy: three rows
SHEET_DETAILS_OF_FOUR = (491, 529)     # a library copy that differs from the device's: Copy from Kiru too
SHEET_DEVICE_ONLY_COPY = (491, 619)    # the sheet of a device-only preset: four rows, the third copies
SHEET_DELETE = (491, 664)              # the last row, of three or of four
VIEWER_DETAILS, VIEWER_PLAY = (491, VIEWER_FIRST_ROW), (491, VIEWER_SECOND_ROW)
EDITOR_IMAGE, EDITOR_ARTIST, EDITOR_SAVE = (480, 187), (480, 587), (491, 659)   # the rows begin below the title band
PERSIMMON = (269, 145)                  # the selector's second stock image


def delete_confirm(lines):
    """DELETE of the delete dialog, centred in the window: a question of more than two lines (it
    names the copies that go) sets the buttons 7.5 px lower for each line past two."""
    return (559, 386 + round(7.5 * (lines - 2)))


MESSAGE_OK = (560, 420)                 # the OK of a message that tells how an action went


def preset_xml(uuid, name):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n\n<PresetEntry uuid="{uuid}" name="{name}" mode="Lead">'
            f'<SoundPreset/></PresetEntry>\n')


def slot_events(record):
    return [e for e in record if e.get("event") == "slot"]


def file_deletes(session):
    """The deletes the peer was asked for, at a barrier."""
    session.settle()
    return [e["fields"] for e in session.peer.record if e.get("event") == "file" and e.get("id") == FILE_DELETE]


def preset_attributes(path):
    """The PresetEntry's attributes and its cover's name, read with ElementTree; {} when unreadable."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        return {}
    cover = root.find("Visuals/CoverArt")
    return dict(root.attrib, cover=cover.get("coverImageRef", "") if cover is not None else "")


def well_formed(session, path):
    return subprocess.run([session.xmllint, "--noout", path], capture_output=True).returncode == 0


with Session("items", program, xmllint, peer_script, output) as session:
    device_folder = os.path.join(session.store, "Presets", "Lead")
    library_folder = os.path.join(session.common, "Presets", "Lead")
    os.makedirs(device_folder)
    os.makedirs(library_folder)
    with open(os.path.join(device_folder, DEVICE_FILE), "w") as f:
        f.write(preset_xml(DEVICE_UUID, "Device Lead"))
    with open(os.path.join(library_folder, SPARE_FILE), "w") as f:
        f.write(preset_xml(SPARE_UUID, "Spare Lead"))
    copied = os.path.join(library_folder, DEVICE_FILE)

    peer = session.start_peer()
    window = session.start_program(SOLVANE_START_VIEW="PRESETS")
    session.expect_device()
    # The factory Lead presets, as the program unpacked them.
    factory_leads = len(glob.glob(os.path.join(session.root, "Public", "Veltrano", "Common", "Presets", "Lead", "*.veltpreset")))
    check(factory_leads >= 4, f"the factory content holds Lead presets (found {factory_leads})")
    factory_names = [os.path.basename(path).split("_")[0] for path in
                     glob.glob(os.path.join(session.root, "Public", "Veltrano", "Common", "Presets", "Lead", "*.veltpreset"))]
    names = factory_names + ["Device Lead", "Spare Lead"]
    # By name: the device-only preset with the device's mark among the factory presets and the spare one.
    session.expect_screen("items-presets")
    device_lead = preset_tile_of("Device Lead", names)

    # The sheet names its preset; Escape closes it.
    window.click(*device_lead)
    session.expect_screen("items-sheet-device-only")
    window.key("Escape")
    check(session.wait_logged("going back from Preset List Actions", 15), "Escape closes the sheet")
    session.expect_screen("items-presets")

    # Copy from Kiru: the device's file comes into the library as it is.
    window.click(*device_lead)
    window.click(*SHEET_DEVICE_ONLY_COPY)
    check(wait_for(lambda: os.path.exists(copied), 30), f"the copy lands in the library as {copied}")
    check(read(copied) == read(os.path.join(device_folder, DEVICE_FILE)), "the library's copy equals the device's file")
    check(well_formed(session, copied), "the copy is well-formed")
    window.click(*MESSAGE_OK)           # "Device Lead is copied from Kiru."
    session.expect_screen("items-copied")
    copied_tile = device_lead                       # the copy keeps its place by name

    # Escape over the sheet closes the viewer alone: the sheet shows again, and a second Escape
    # closes it too.
    window.click(*copied_tile)
    window.click(*SHEET_DETAILS)
    session.expect_screen("items-viewer")
    window.key("Escape")
    check(session.wait_logged("going back from class MetadataViewerDialogContent", 15), "Escape closes the viewer")
    session.expect_screen("items-sheet-local")
    window.key("Escape")
    check(session.wait_logged("going back from Preset List Actions", 15, times=2), "a second Escape closes the sheet")
    session.expect_screen("items-copied")

    # The viewer's Play: the device assigns the file to a Lead slot and selects that slot.
    session.settle()
    window.click(*copied_tile)
    window.click(*SHEET_DETAILS)
    window.click(*VIEWER_PLAY)
    slots = slot_events(session.settle_until("Play's two slot requests", lambda record: len(slot_events(record)) >= 2))
    assigned = [e for e in slots if e["action"] == "assign"]
    selected = [e for e in slots if e["action"] == "select"]
    check(len(assigned) == 1 and assigned[0].get("name") == DEVICE_FILE and assigned[0].get("mode") == LEAD_DEVICE_MODE,
          f"Play assigns the preset's file to a Lead slot (got {slots})")
    check(len(selected) == 1 and assigned and selected[0]["slot"] == assigned[0]["slot"]
          and slots.index(selected[0]) > slots.index(assigned[0]),
          f"then selects that slot (got {slots})")

    # The editor: an artist typed and saved at once (no pause for the field's own write).
    window.click(*copied_tile)
    window.click(*SHEET_DETAILS)
    window.click(*VIEWER_DETAILS)
    window.click(*EDITOR_ARTIST)
    window.type(ARTIST)
    window.click(*EDITOR_SAVE)
    check(wait_for(lambda: preset_attributes(copied).get("artist") == ARTIST, 15),
          f"the saved file holds the artist (got {preset_attributes(copied)})")
    check(well_formed(session, copied), "the saved file is well-formed")

    # Save went back to the page, past the viewer and the sheet.
    session.expect_screen("items-saved")

    # The image selector: a stock image, then Save in the editor. Edited, the copy differs from
    # the device's file: its sheet offers the copy from the device.
    window.click(*copied_tile)
    window.click(*SHEET_DETAILS_OF_FOUR)
    window.click(*VIEWER_DETAILS)
    window.click(*EDITOR_IMAGE)
    session.expect_screen("items-selector")
    window.click(*PERSIMMON)
    window.click(*EDITOR_SAVE)
    check(wait_for(lambda: preset_attributes(copied).get("cover", "").startswith("StockArtPersimmon_"), 15),
          f"the saved file names the stock cover (got {preset_attributes(copied)})")
    check(preset_attributes(copied).get("artist") == ARTIST, "the artist stays with the new cover")
    session.program.quit("items")

    # Started again, the page reads the library: the copy's tile shows its cover.
    window = session.start_program(SOLVANE_START_VIEW="PRESETS")
    session.expect_device()
    session.expect_screen("items-presets-restarted")
    # The copy keeps its place by name; its sheet offers the copy from the device still, with
    # Delete where it always is.

    # The delete dialog: the preset leaves the device's store and the library.
    window.click(*copied_tile)
    window.click(*SHEET_DELETE)
    session.expect_screen("items-delete-dialog")
    window.click(*delete_confirm(4))
    check(wait_for(lambda: not os.path.exists(os.path.join(device_folder, DEVICE_FILE)), 15),
          f"the device's file is deleted (deletes asked: {file_deletes(session)})")
    deletes = file_deletes(session)
    check(deletes == [["/Presets/Lead", DEVICE_FILE]], f"one delete of that file (got {deletes})")
    check(wait_for(lambda: not os.path.exists(copied), 15), "the library's copy is deleted")

    # A preset only the library holds: its file goes, the device is not asked.
    window.click(*preset_tile_of("Spare Lead", factory_names + ["Spare Lead"]))
    window.click(*SHEET_DELETE)
    window.click(*delete_confirm(3))
    check(wait_for(lambda: not os.path.exists(os.path.join(library_folder, SPARE_FILE)), 15),
          "the library-only preset's file is deleted")
    deletes = file_deletes(session)
    check(len(deletes) == 1, f"the device gets no delete for it (got {deletes})")
    session.expect_screen("items-presets-after-deletes")

    session.program.quit("items", window.request_close)

finish()
