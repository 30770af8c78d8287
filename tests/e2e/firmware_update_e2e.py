"""A firmware update through the real program, against the device peer, from a feed this test
serves on 127.0.0.1 (SOLVANE_FIRMWARE_FEED_URL): the offer shows for the peer's older firmware, GET
IT downloads and verifies the archive, the NXP image is copied onto the device's update drive (a
folder of SOLVANE_VOLUMES_DIR) and the STM32 image goes through dfu-util (a stand-in on PATH that
records its arguments); the peer, restarted as the device would after each flash, reports the new
version, which the hardware settings then show as the latest. A wrong SHA-256 and a redirect to a
refused address each stop an update with their message and copy nothing. Quitting while the
install waits for the device's bootloader or for its restart exits at once with code 0 and logs
where it stopped. A new user's welcome steps lead to step 03, whose block starts the update.

With --part offer, the program starts on its start view as a user's does, the peer's folders
taking a while to list: a feed answered while the "Synchronizing" message is up is offered once the
message has gone, naming both versions; the hardware settings' block starts the update from a
click on its words; a device that never shows its update drive ends the update with that reason in
the failure prompt. Started without a feed, the hardware settings show the device's version
without "(Latest)", also once the welcome steps have led to the start view. The version row's
text is read from the program's log, where it says each text it shows.

The test plays the device: a bootloader request (a SET of system parameter 2) makes the peer
vanish, as the device leaves its serial port for its bootloader; in "drive" mode its update drive
then appears; an image landing on the drive, or dfu-util's last write, restarts the peer."""

import hashlib
import http.server
import os
import shutil
import sys
import threading
import time
import urllib.parse
import zipfile

from e2e_harness import Session, arguments, events_of
from program_checks import check, finish, wait_for

part = "road"
if "--part" in sys.argv:
    at = sys.argv.index("--part")
    part = sys.argv[at + 1]
    del sys.argv[at:at + 2]
program, xmllint, peer_script, output = arguments(sys.argv)

BOOTLOADER_REQUEST = "%02x%02x%04x" % (3, 1, 2)
OLD, NEW, NEWER = "2.0.11", "2.1.0", "2.2.0"
NXP_IMAGE = "pelund_nxp_%s.bin"
STM32_IMAGE = "stm32_%s.hex"
SIGNATURE = 0x4B495255      # the marker every STM32 image carries at 0x0800FFF0

# Window coordinates at the first size (983 x 699): the offer's two buttons, the result prompt's
# OK, and the perform page's hardware settings button.
GET_IT = (559, 386)
RESULT_OK = (559, 386)
NOT_RIGHT_NOW = (423, 394)
HARDWARE_BUTTON = (952, 28)
# The hardware settings' "Firmware update available" block: its words, left of its link.
UPDATE_BLOCK_WORDS = (420, 88)
# The welcome steps: step 01's next, and the link button of step 03's update block.
NEXT_BUTTON = (629, 649)
STEP_03_UPDATE = (639, 604)

DFU_STAND_IN = """#!/bin/sh
# A stand-in for dfu-util: it records each run's arguments and plays one STM32 in DFU mode.
printf '%s\\n' "$*" >> "$DFU_RECORD"
case "$1" in
    -l)
        echo 'Found DFU: [0483:df11] ver=2200, devnum=5, cfg=1, intf=0, path="1-1", alt=1, name="@Option Bytes  /0x1FFF0000/01*040 e", serial="STM32FxSTM32"'
        echo 'Found DFU: [0483:df11] ver=2200, devnum=5, cfg=1, intf=0, path="1-1", alt=0, name="@Internal Flash  /0x08000000/04*016Kg", serial="STM32FxSTM32"'
        ;;
esac
while [ $# -gt 0 ]; do
    if [ "$1" = "-U" ]; then head -c 44 /dev/zero > "$2"; fi
    shift
done
exit 0
"""


def hex_record(address, kind, data):
    body = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + bytes(data)
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper() + "\n"


def stm32_image():
    """An Intel HEX image: 32 bytes at the start of flash and the signature at 0x0800FFF0."""
    return (hex_record(0, 4, [0x08, 0x00]) + hex_record(0, 0, range(16)) + hex_record(0x10, 0, range(16, 32))
            + hex_record(0xFFF0, 0, SIGNATURE.to_bytes(4, "little")) + ":00000001FF\n").encode()


class FeedServer:
    """The vendor's feed and archives as this test serves them: the files of a folder, and
    /redirect/TARGET answered with a 302 to TARGET (percent-decoded)."""

    def __init__(self, folder):
        self.folder = folder
        self.requests = []
        self.hold = None                # an Event the feed's answer waits for, when set
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append(self.path)
                if self.path.startswith("/redirect/"):
                    self.send_response(302)
                    self.send_header("Location", urllib.parse.unquote(self.path[len("/redirect/"):]))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                path = os.path.join(server.folder, os.path.basename(self.path))
                if server.hold is not None and self.path.endswith("appcast_fw2.xml"):
                    server.hold.wait(60)
                if not os.path.isfile(path):
                    self.send_error(404)
                    return
                with open(path, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.httpd.server_address[1], path)

    def publish(self, version, archive_url=None, digest=None):
        """An archive of the version's two images and a feed listing it; returns the images."""
        images = {NXP_IMAGE % version: ("NXP firmware " + version + "\n").encode() * 64,
                  STM32_IMAGE % version: stm32_image()}
        archive = os.path.join(self.folder, "update-%s.zip" % version)
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in images.items():     # the NXP image first: the generation check reads it
                z.writestr(name, data)
        with open(archive, "rb") as f:
            data = f.read()
        feed = ('<?xml version="1.0" encoding="utf-8"?>\n<rss version="2.0"><channel><title>Firmware</title>\n'
                '<item><pubDate>2026-12-01T10:00:00Z</pubDate>\n'
                '<enclosure version="%s" url="%s" sha256="%s" length="%d"/></item>\n</channel></rss>\n'
                % (version, archive_url or self.url(os.path.basename(archive)),
                   digest or hashlib.sha256(data).hexdigest(), len(data)))
        with open(os.path.join(self.folder, "appcast_fw2.xml"), "w") as f:
            f.write(feed)
        return images

    def stop(self):
        self.httpd.shutdown()


class PlayedDevice:
    """The device around the peer: it leaves for its bootloader when asked, shows its update drive
    (when `drive` is set), takes an image copied there and restarts with `flashed_version`, and
    restarts after dfu-util's last write."""

    def __init__(self, session, peer, volumes, dfu_record):
        self.session, self.peer, self.volumes, self.dfu_record = session, peer, volumes, dfu_record
        self.drive = os.path.join(volumes, "KIRU2UPDATE")
        self.show_drive = True
        self.reboot = True
        self.back_after = None           # seconds after leaving for a bootloader with no drive: back unchanged
        self.flashed_version = None
        self.taken = {}                  # image name -> bytes, as the drive got them
        self.bootloader_requests = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def requests_seen(self):
        """The bootloader requests the peer has read (the device acting on them, it looks as
        often as it likes: its own sync)."""
        self.peer.sync()
        return sum(1 for e in events_of(self.peer.record, "frame") if e.get("payload", "").startswith(BOOTLOADER_REQUEST))

    def dfu_resets(self):
        try:
            with open(self.dfu_record) as f:
                return f.read().count("will-reset")
        except OSError:
            return 0

    def run(self):
        # The record lasts across cases: only the resets of this device's own case restart it.
        resets_served = self.dfu_resets()
        back_at = None
        while not self.stopping.is_set():
            if self.requests_seen() > self.bootloader_requests:
                self.bootloader_requests += 1
                self.peer.unplug()
                if self.show_drive and self.bootloader_requests == 1:
                    os.makedirs(self.drive, exist_ok=True)
                elif self.back_after is not None:
                    back_at = time.monotonic() + self.back_after
            if back_at is not None and time.monotonic() >= back_at:
                back_at = None
                self.peer.restart()
            images = [n for n in os.listdir(self.drive) if n.endswith(".bin")] if os.path.isdir(self.drive) else []
            if images and self.reboot:
                time.sleep(0.5)          # the copy is flushed before the program lets go of it
                for name in images:
                    with open(os.path.join(self.drive, name), "rb") as f:
                        self.taken[name] = f.read()
                shutil.rmtree(self.drive)
                if self.flashed_version:
                    self.peer.command("firmware " + self.flashed_version)
                self.peer.restart()
            if self.dfu_resets() > resets_served:
                resets_served += 1
                self.peer.restart()
            time.sleep(0.1)

    def stop(self):
        self.stopping.set()
        self.thread.join(5)


def update_log(session):
    path = os.path.join(session.documents, "Veltrano", "Kiru", "KiruFWUpdateLog.txt")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def program_environment(feed, volumes, bin_folder, dfu_record):
    return dict(SOLVANE_FIRMWARE_FEED_URL=feed, SOLVANE_VOLUMES_DIR=volumes, DFU_RECORD=dfu_record,
                PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""))


def start(session, feed, volumes, bin_folder, dfu_record):
    window = session.start_program(SOLVANE_START_VIEW="PLAY", **program_environment(feed, volumes, bin_folder, dfu_record))
    session.expect_device()
    return window


def check_that(condition, message):
    check(condition, message)
    return condition


def offer_and_get_it(session, window, times=1):
    """The offer of the newer firmware comes up over the page; GET IT starts the update."""
    shown = session.wait_logged("navigating to Ok/Cancel Dialog", 40, times)
    check(shown, "the offer of the newer firmware shows")
    return shown


def logged_after(session, earlier, later):
    """Whether the program's log has `later` after the first `earlier`."""
    log = session.program.log()
    at = log.find(earlier)
    return at >= 0 and later in log[at:]


def offer_part(session, server, feed, volumes, bin_folder, dfu_record):
    # 1. The feed answers only once the synchronising message is up; the peer takes 1.5 s to
    #    prepare each listing, so that the message stays a while.
    server.publish(NEW)
    server.hold = threading.Event()
    peer = session.start_peer()
    peer.command("listing-prepare-ms 1500")
    device = PlayedDevice(session, peer, volumes, dfu_record)
    device.show_drive = False
    device.reboot = False
    device.back_after = 30
    window = session.start_program(**program_environment(feed, volumes, bin_folder, dfu_record))
    session.expect_device()
    shown = session.wait_logged("navigating to Progress Dialog", 40)
    check(shown, "the synchronising message shows")
    server.hold.set()
    check(session.wait_logged("going back from Progress Dialog", 120), "the synchronising message closes")
    offer = "Offering the firmware update: Kiru has %s; version %s is available." % (OLD, NEW)
    check(session.wait_logged(offer, 20), f"the offer comes once the message has gone, naming both versions ({offer!r})")
    check(logged_after(session, "going back from Progress Dialog", offer)
          and not logged_after(session, offer, "navigating to Progress Dialog"),
          "the offer came after the message, and nothing covered it")
    check(any("appcast_fw2.xml" in r for r in server.requests), "the program asked for the feed")
    session.expect_screen("firmware-offer-after-sync")
    window.click(*NOT_RIGHT_NOW)
    check(session.wait_logged("going back from Ok/Cancel Dialog", 20), "NOT RIGHT NOW closes the offer")

    # 2. The hardware settings: the version out of date, and the block's words start the update.
    window.click(*HARDWARE_BUTTON)
    check(session.wait_logged("navigating to Hardware Settings", 20), "the hardware settings open")
    check(session.wait_logged("Firmware version shown: %s (Out of date)" % OLD, 10), "the version row says it is out of date")
    session.expect_screen("firmware-hardware-out-of-date")
    prompts = session.program.log().count("navigating to Ok/Cancel Dialog")
    window.click(*UPDATE_BLOCK_WORDS)
    check(session.wait_logged("Starting Firmware Update at", 60), "a click on the block's words starts the update")
    check(wait_for(lambda: device.requests_seen() >= 1, 60), "the update asked for the bootloader")

    # 3. No update drive comes (the device is back, unchanged, after 30 s): the failure names it.
    reason = "Kiru 2's update drive KIRU2UPDATE did not appear within 30 s"
    if check_that(session.wait_logged("Firmware Update Failed: " + reason, 120), f"the failure names its reason ({reason!r})"):
        check(session.wait_logged("navigating to Ok/Cancel Dialog", 20, prompts + 1), "the failure prompt shows")
        session.expect_screen("firmware-failed-no-drive")
    session.program.quit("no update drive", window.request_close)
    check(reason in update_log(session), "the update log says so too")
    device.stop()
    peer.stop()

    # 4. No feed, and a new user: the welcome steps end on the start view, which pulses the
    #    feed's flag once it shows; the version claims nothing all the same.
    session.write_welcome_setting(True)
    window = session.start_program(SOLVANE_VOLUMES_DIR=volumes)
    check(session.program.logged("No firmware feed is set"), "the program runs without a feed")
    check(session.program.logged("navigating to PowerOnView"), "a new user starts on step 01")
    session.expect_screen("onboarding-power-on")
    window.click(*NEXT_BUTTON)
    check(session.wait_logged("navigating to ConnectDeviceView", 20), "next leads to step 02")
    peer = session.start_peer()
    session.expect_device()
    check(session.wait_logged("navigating to Slider", 30), "with nothing to update, step 02 ends on the start view")
    check(session.wait_logged("got sample pool dir write counter", 30), "the device's counters are read")
    session.wait_idle()
    if session.program.logged("navigating to Progress Dialog"):
        check(session.wait_logged("going back from Progress Dialog", 120), "the synchronising message closes")
    window.click(*HARDWARE_BUTTON)
    check(session.wait_logged("navigating to Hardware Settings", 20), "the hardware settings open")
    check(session.wait_logged("Firmware version shown: " + OLD, 10), "the version row shows the device's version")
    check(not session.program.logged("(Latest)"), "and never claims it is the latest")
    session.expect_screen("firmware-hardware-no-feed")
    session.program.quit("no feed", window.request_close)
    peer.stop()


with Session("firmware", program, xmllint, peer_script, output) as session:
    served = os.path.join(session.scratch, "served")
    volumes = os.path.join(session.scratch, "volumes")
    bin_folder = os.path.join(session.scratch, "bin")
    dfu_record = os.path.join(session.scratch, "dfu-util-calls.txt")
    for folder in (served, volumes, bin_folder):
        os.makedirs(folder)
    with open(os.path.join(bin_folder, "dfu-util"), "w") as f:
        f.write(DFU_STAND_IN)
    os.chmod(os.path.join(bin_folder, "dfu-util"), 0o755)
    session.write_welcome_setting(False)

    server = FeedServer(served)
    feed = server.url("appcast_fw2.xml")
    try:
        if part == "offer":
            offer_part(session, server, feed, volumes, bin_folder, dfu_record)
            raise SystemExit(finish())
        # 1. The whole road: offer, download, NXP drive copy, DFU, the device back with the new version.
        images = server.publish(NEW)
        peer = session.start_peer()
        device = PlayedDevice(session, peer, volumes, dfu_record)
        device.flashed_version = NEW
        window = start(session, feed, volumes, bin_folder, dfu_record)
        check(session.program.logged("Firmware feed: " + feed), "the program names the feed it reads")
        if offer_and_get_it(session, window):
            session.expect_screen("firmware-offer")
            window.click(*GET_IT)
            check(session.wait_logged("navigating to Progress Dialog", 20), "GET IT opens the progress dialog")
            check(session.wait_logged("Firmware Update complete at", 150), "the install ends")
            log = update_log(session)
            check("Upload Successful" in log and "Upload Failed" not in log, "the update succeeded; the update log:\n" + log[-3000:])
            for line in ("Extracting Update", "Copying new nxp file succeeded", "Updater: DFU", "Executing: "):
                check(line in log, f"the update log holds {line!r}")
            check(device.taken.get(NXP_IMAGE % NEW) == images[NXP_IMAGE % NEW],
                  "the NXP image reached the update drive byte for byte")
            with open(dfu_record) as f:
                calls = f.read().splitlines()
            check(len(calls) >= 4 and calls[0] == "-l" and "-U" in calls[1] and "will-reset" in calls[-1],
                  f"dfu-util listed, read the option bytes, flashed and wrote them last: {calls}")
            check(any("0x8000000:force" in c and "-D" in c for c in calls), f"the start of flash was flashed: {calls}")
            check(session.wait_logged("navigating to Ok/Cancel Dialog", 30, 2), "the success prompt shows")
            session.expect_screen("firmware-success")
            window.click(*RESULT_OK)
            # The device is back with the new version, which is now the latest.
            window.click(*HARDWARE_BUTTON)
            check(session.wait_logged("navigating to Hardware Settings", 20), "the hardware settings open")
            check(session.wait_logged("Firmware version shown: %s (Latest)" % NEW, 10), "the version row says it is the latest")
            session.expect_screen("firmware-hardware-latest")
        device.stop()
        session.program.quit("firmware updated", window.request_close)
        peer.stop()

        # 2. A wrong SHA-256 and 3. a redirect to a refused address: each stops with its message.
        refused = "http://updates.invalid/update-%s.zip" % NEWER
        for name, archive_url, digest, message in (
                ("wrong digest", None, "0" * 64, "Downloaded invalid update - " + NEWER),
                ("refused redirect", server.url("redirect/" + urllib.parse.quote(refused, safe="")), None,
                 "Refused redirect to " + refused)):
            server.publish(NEWER, archive_url, digest)
            shutil.rmtree(volumes)
            os.makedirs(volumes)
            peer = session.start_peer()
            peer.command("firmware " + NEW)
            device = PlayedDevice(session, peer, volumes, dfu_record)
            window = start(session, feed, volumes, bin_folder, dfu_record)
            if offer_and_get_it(session, window):
                window.click(*GET_IT)
                check(session.wait_logged("navigating to Ok/Cancel Dialog", 40, 2), f"{name}: the failure prompt shows")
                if name == "refused redirect":
                    check(session.program.logged(message), f"{name}: the debug log names the refused address")
            session.program.quit(name, window.request_close)
            log = update_log(session)
            check(message in log, f"{name}: the update log says {message!r}:\n{log[-2000:]}")
            check(device.requests_seen() == 0 and os.listdir(volumes) == [], f"{name}: nothing was copied or flashed")
            device.stop()
            peer.stop()

        # 4. Quitting while the install waits: for the bootloader (no drive comes), and for the
        #    device's restart (the image is taken, the device stays away).
        server.publish(NEWER)
        for name, show_drive, where in (
                ("quit waiting for the bootloader", False, "waiting for the device to enter its bootloader"),
                ("quit waiting for the restart", True, "waiting for the device to restart")):
            shutil.rmtree(volumes)
            os.makedirs(volumes)
            peer = session.start_peer()
            peer.command("firmware " + NEW)
            device = PlayedDevice(session, peer, volumes, dfu_record)
            device.show_drive = show_drive
            device.reboot = False
            window = start(session, feed, volumes, bin_folder, dfu_record)
            if offer_and_get_it(session, window):
                window.click(*GET_IT)
                check(wait_for(lambda: device.requests_seen() >= 1, 60), f"{name}: the bootloader was asked for")
                if show_drive:
                    check(wait_for(lambda: any(n.endswith(".bin") for n in os.listdir(device.drive))
                                   if os.path.isdir(device.drive) else False, 60), f"{name}: the image was copied")
                # Into the wait: the copy ends with a flush of the drive, which a busy disk slows.
                time.sleep(8 if show_drive else 3)
            # Up to the program's exit: not the checks of its output and settings that follow.
            took = session.program.quit(name, window.request_close)
            if took is not None:
                check(took < 5, f"{name}: the program quit within 5 s (took {took:.1f} s)")
            output_text = session.program.text()
            check("killing thread by force" not in output_text, f"{name}: no thread was killed")
            check(session.program.logged("Firmware update canceled while " + where + "."),
                  f"{name}: the debug log says where the install stopped")
            check("Firmware update canceled while " + where + "." in update_log(session),
                  f"{name}: so does the update log")
            device.stop()
            peer.stop()

        # 5. A new user: the welcome steps, the device found on step 02, step 03 for the update,
        #    whose block starts it; it runs to the end like the offer's.
        shutil.rmtree(volumes)
        os.makedirs(volumes)
        os.remove(dfu_record)
        session.write_welcome_setting(True)
        window = session.start_program(**program_environment(feed, volumes, bin_folder, dfu_record))
        check(session.program.logged("navigating to PowerOnView"), "a new user starts on step 01")
        # A click before the step is drawn (the splash still fading on a busy machine) is lost.
        session.expect_screen("onboarding-power-on")
        window.click(*NEXT_BUTTON)
        check(session.wait_logged("navigating to ConnectDeviceView", 20), "next leads to step 02")
        peer = session.start_peer()
        peer.command("firmware " + NEW)
        device = PlayedDevice(session, peer, volumes, dfu_record)
        device.flashed_version = NEWER
        session.expect_device()
        if check_that(session.wait_logged("navigating to FirmwareUpdateView", 30), "the device found on step 02 leads to step 03"):
            session.expect_screen("firmware-onboarding-update")
            window.click(*STEP_03_UPDATE)
            check(session.wait_logged("navigating to Progress Dialog", 20), "step 03's block starts the update")
            check(session.wait_logged("Firmware Update complete at", 150), "the install ends")
            check(device.taken.get(NXP_IMAGE % NEWER) is not None, "the newer NXP image reached the drive")
            check(session.wait_logged("navigating to Ok/Cancel Dialog", 30), "the success prompt shows")
        device.stop()
        session.program.quit("onboarding update", window.request_close)
        peer.stop()
        last_install = update_log(session).rsplit("*" * 73, 1)[-1]
        check("Upload Successful" in last_install, "the update from step 03 succeeded:\n" + last_install[-2000:])
    finally:
        server.stop()

finish()
