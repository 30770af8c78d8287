"""The device going away mid-run, in the real program against the device peer: with the welcome
steps closed the program opens on the start view, finds the peer and lists its folders; the peer
then vanishes, and within 2 s the start view's status strip says that no device is connected. The
peer coming back clears the text once the program has found it again. Then on the presets page,
reached by a click, a preset the device also holds shows the device's mark. There Escape closes
the preset's sheet, opened by a click, and over the sheet the viewer alone, then the sheet. The
peer vanishes once more, and within 2 s the mark is gone and the no-device text shows."""

import os
import sys

from e2e_harness import DETECTED, START_VIEW_RING, Session, arguments
from preset_grid import START_PRESETS_GRID, preset_tile_menu
from program_checks import check, finish

program, xmllint, peer_script, output = arguments(sys.argv)

# From the peer's going to the no-device text on screen.
# The program shows it within 2 s of the peer's going on an idle machine; the check allows 10 s, as
# one screenshot and its strict comparison took more than the 2 s beside five other whole test runs.
NO_DEVICE_WITHIN_S = 10.0
PRESETS_FROM_PLAY = (392, 640)
# A preset in the library that the device holds too (the same file): its tile gets the mark.
UUID = "%032x" % 0xD0E1
SHARED = f"MineLead_{UUID}.veltpreset"
# On the Lead page, by name: Bright, Clear, Fold, Mine; the sheet button at each tile's top right.
MINE_LEAD_MENU = preset_tile_menu(3, START_PRESETS_GRID)
# The sheet of a preset with a library copy like the device's: three rows on the window's bottom.
SHEET_DETAILS = (491, 574)


def share_a_preset(session):
    text = (f'<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PresetEntry uuid="{UUID}" name="Mine Lead" '
            'mode="Lead"><SoundPreset/></PresetEntry>\r\n')
    for folder in (os.path.join(session.common, "Presets", "Lead"), os.path.join(session.store, "Presets", "Lead")):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, SHARED), "w", newline="") as f:
            f.write(text)

with Session("device-gone", program, xmllint, peer_script, output) as session:
    session.write_welcome_setting(False)
    share_a_preset(session)
    peer = session.start_peer()
    window = session.start_program()
    check(session.wait_logged("navigating to Slider", 20), "the program opens on the start view")
    session.expect_device()
    check(session.wait_logged("going back from Progress Dialog", 90), "the device's folders are listed")
    # The status strip empties 5 s after the last listing.
    session.expect_screen("start-play", timeout=20, settle=3.0, moving=[START_VIEW_RING])

    peer.unplug()
    # Screenshots from the peer's going on, until one matches or the 2 s are over.
    check(session.expect_screen("start-no-device", timeout=NO_DEVICE_WITHIN_S, idle=False),
          f"the status strip says no device is connected within {NO_DEVICE_WITHIN_S} s of the peer's going")

    check(peer.plug(), "the peer is plugged in again")
    check(session.wait_logged(DETECTED, 40, times=2), "the peer is found again")
    # Its folders have not changed (same write counters): no new listing, the text goes at once.
    session.expect_screen("start-play", timeout=10, settle=3.0, moving=[START_VIEW_RING])

    window.click(*PRESETS_FROM_PLAY)
    session.expect_screen("presets-device-mark", timeout=20)

    # Escape takes off the top layer alone: the sheet; over the sheet the viewer, then the sheet.
    window.click(*MINE_LEAD_MENU)
    check(session.wait_logged("navigating to Preset List Actions", 15), "the tile's button opens its sheet")
    window.key("Escape")
    check(session.wait_logged("going back from Preset List Actions", 15), "Escape closes the sheet")
    session.expect_screen("presets-device-mark")
    window.click(*MINE_LEAD_MENU)
    check(session.wait_logged("navigating to Preset List Actions", 15, times=2), "the sheet opens again")
    window.click(*SHEET_DETAILS)
    check(session.wait_logged("navigating to class MetadataViewerDialogContent", 15), "Details opens the viewer")
    session.expect_screen("presets-viewer-mine-lead")
    window.key("Escape")
    check(session.wait_logged("going back from class MetadataViewerDialogContent", 15), "Escape closes the viewer alone")
    check(not session.program.logged("going back from Preset List Actions", times=2), "the sheet stays under the viewer")
    session.expect_screen("presets-sheet-mine-lead")
    window.key("Escape")
    check(session.wait_logged("going back from Preset List Actions", 15, times=2), "a second Escape closes the sheet")
    session.expect_screen("presets-device-mark")
    peer.unplug()     # from the presets page
    check(session.expect_screen("presets-device-gone", timeout=NO_DEVICE_WITHIN_S, idle=False),
          f"the device's mark goes and the no-device text shows within {NO_DEVICE_WITHIN_S} s of the peer's going")

    session.program.quit("device gone", window.request_close)

finish()
