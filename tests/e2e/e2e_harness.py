"""What every end-to-end run of the real program's window shares: a private X server, the device
peer on a pseudo-terminal of the session's, the program with its folders in a scratch directory,
its window found by process id, clicks and keys at coordinates relative to that window,
screenshots compared with the goldens in tests/golden/e2e, and the close button's request.

A suite makes one Session (a context manager), starts the peer and the program once and checks
one behaviour after the other; leaving the session always stops the program, the peer and the X
server, whatever failed.

Nothing here sleeps for the program: an input is followed by the program's barrier (wait_idle:
the program has handled it and drawn what it gave), and what the peer saw is read at the session's
settle (the program's link has answered everything before, then the peer's sync). A wait is only
for the program's own clock (a poll, a scan, a recording), on its log or its files.

Goldens are rewritten only with SOLVANE_UPDATE_GOLDENS=1. A comparison that fails leaves the
screenshot and the difference image in the suite's output folder (argument --output, by default
the working directory, which CTest makes the suite's build folder)."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))

import program_checks  # noqa: E402
from program_checks import PATIENCE, Peer, Program, check, wait_for, wait_or_kill  # noqa: E402

GOLDEN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden", "e2e")
SPLASH_SECONDS = 6.5
SPLASH_TITLE = "kiru splash screen"     # the splash screen's own window, for its first moment
DETECTED = "Kiru 2 detected with serial number K2A0001234"
SCREEN = "1280x1024x24"
# A screen matches its golden when at most a share of its pixels differ beyond a fuzz (a pixel or
# two of antialiasing, a breathing ring), and strictly where the differences gather: no square
# of STRICT_TILE pixels may hold more than STRICT_TILE_PIXELS pixels that one picture has and the
# other lacks, that differ beyond STRICT_FUZZ from every pixel within STRICT_REACH of theirs. Text
# is drawn to be read, in strong contrast: a word erased, added or changed breaks that, while a
# layout a pixel or two away, an edge's shading or an animation's brightness does not.
STRICT_FUZZ = "25%"
STRICT_REACH = 2
STRICT_TILE = 16
STRICT_TILE_PIXELS = 24
# The preset ring of the start view's PLAY page and of the perform page at the first window size
# (983 x 699), the name under it left out: it breathes on the program's idle clock, between full
# and a quarter of its opacity.
START_VIEW_RING = (430, 266, 125, 125)
PERFORM_PAGE_RING = (418, 294, 148, 148)


def update_goldens():
    return os.environ.get("SOLVANE_UPDATE_GOLDENS") == "1"


# The atoms a window manager has made before any program starts. JUCE only looks these up (it does
# not create them), so on a bare X server its windows would list no WM_DELETE_WINDOW protocol and
# a close request could not reach them.
WINDOW_MANAGER_ATOMS = ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
                        "_NET_WM_PING")


class XServer:
    """Xvfb on a display number it picks itself (-displayfd), so that any number of runs side by
    side, and other X servers on the machine, never meet; without a window manager but with its
    atoms (kept by -noreset when the client that made them leaves)."""

    def __init__(self):
        self.process = None
        read_end, write_end = os.pipe()
        try:
            process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                                        "-nolisten", "tcp", "-noreset"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            number = self.read_display_number(read_end, process, 20)
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)
        if number is None or not wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}")
                                          or process.poll() is not None, 10) or process.poll() is not None:
            process.kill()
            process.wait()
            raise RuntimeError("the X server did not start")
        self.process, self.display = process, f":{number}"
        try:
            self.intern_window_manager_atoms()
        except BaseException:
            self.stop()
            raise

    @staticmethod
    def read_display_number(read_end, process, seconds):
        """The display number Xvfb writes (with a newline) once it listens, or None when it ends first
        or takes longer than `seconds`."""
        import select

        text, deadline = b"", time.monotonic() + seconds
        while b"\n" not in text and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.1)
            if ready:
                chunk = os.read(read_end, 64)
                if not chunk:
                    break
                text += chunk
            elif process.poll() is not None:
                break
        line = text.split(b"\n")[0].strip()
        return int(line) if line.isdigit() else None

    def intern_window_manager_atoms(self):
        from Xlib import display

        connection = None
        for _ in range(50):
            try:
                connection = display.Display(self.display)
                break
            except Exception:  # the server may not take connections for a moment yet
                time.sleep(0.1)
        if connection is None:
            raise RuntimeError(f"cannot connect to the X server {self.display}")
        for name in WINDOW_MANAGER_ATOMS:
            connection.intern_atom(name)
        connection.sync()
        connection.close()

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            wait_or_kill(self.process, 10)


class Window:
    """The program's top-level window: input and screenshots relative to its top-left corner."""

    def __init__(self, session, window_id):
        self.session = session
        self.id = window_id

    def run(self, *arguments):
        return subprocess.run(list(arguments), env=self.session.x_env, capture_output=True, text=True, timeout=30)

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        values = {}
        for line in self.run("xdotool", "getwindowgeometry", "--shell", str(self.id)).stdout.splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def focus(self):
        self.run("xdotool", "windowfocus", "--sync", str(self.id))

    def click(self, x, y, button=1, idle=True):
        """A press and release at (x, y) of the window, as a pointer would give them, once the
        program has drawn what came before (so that the press lands on what the screen shows);
        without that first wait when `idle` is false (a press timed against what the program
        plays). The program has handled the click when this returns."""
        self.move_to(x, y, idle)
        self.run("xdotool", "click", str(button))
        self.park_pointer()

    def press(self, x, y, button=1, idle=True):
        """A press held at (x, y) of the window until release."""
        self.move_to(x, y, idle)
        self.run("xdotool", "mousedown", str(button))
        self.session.wait_idle()

    def release(self, button=1):
        self.run("xdotool", "mouseup", str(button))
        self.park_pointer()

    def move_to(self, x, y, idle=True):
        """The pointer at (x, y) of the window, the program having seen it get there."""
        if idle:
            self.session.wait_idle()
        self.run("xdotool", "mousemove", "--window", str(self.id), "--sync", str(x), str(y))
        self.session.wait_idle()

    def wheel(self, x, y, steps):
        """Mouse-wheel steps at (x, y) of the window: positive down, negative up, each handled
        before the next."""
        self.move_to(x, y)
        for _ in range(abs(steps)):
            self.run("xdotool", "click", "5" if steps > 0 else "4")
            self.session.wait_idle()
        self.park_pointer()

    def park_pointer(self):
        """The pointer off the window (the screen's corner), so that no hover shows in a screenshot,
        once the program has handled what came before."""
        self.session.wait_idle()
        self.run("xdotool", "mousemove", "--sync", "0", "0")
        self.session.wait_idle()

    def drag(self, start, end, steps=20):
        """A press at `start`, the pointer moved to `end` in `steps` even steps, each handled before
        the next, then a release."""
        self.move_to(*start)
        self.run("xdotool", "mousedown", "1")
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step // steps
            y = start[1] + (end[1] - start[1]) * step // steps
            self.run("xdotool", "mousemove", "--window", str(self.id), "--sync", str(x), str(y))
            self.session.wait_idle()
        self.run("xdotool", "mouseup", "1")
        self.park_pointer()

    def type(self, text):
        """Keys into the focused component, one at a time like a person typing."""
        self.session.wait_idle()
        self.focus()
        self.run("xdotool", "type", "--delay", "80", text)
        self.session.wait_idle()

    def key(self, *names):
        self.session.wait_idle()
        self.focus()
        self.run("xdotool", "key", "--delay", "80", *names)
        self.session.wait_idle()

    def screenshot(self, path):
        result = self.run("import", "-window", str(self.id), path)
        return result.returncode == 0 and os.path.exists(path)

    def request_close(self):
        """What a window manager's close button sends: a WM_DELETE_WINDOW client message."""
        from Xlib import X, display, protocol

        connection = display.Display(self.session.display)
        try:
            window = connection.create_resource_object("window", self.id)
            protocols = connection.intern_atom("WM_PROTOCOLS")
            delete = connection.intern_atom("WM_DELETE_WINDOW")
            listed = window.get_wm_protocols() or []
            event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event, event_mask=X.NoEventMask)
            # A round trip, so that the server has delivered the request before the connection
            # closes (Xlib's XCloseDisplay does the same; python-xlib's close only flushes): closed
            # at once, the request was lost about one time in four on a loaded machine.
            connection.sync()
            return delete in listed
        finally:
            connection.close()


class Session:
    """One run: X server, scratch folders, optionally the peer, the program and its window."""

    def __init__(self, name, program, xmllint, peer_script=None, output=None):
        self.name = name
        self.program_path = program
        self.xmllint = xmllint
        self.peer_script = peer_script
        self.output = output or os.getcwd()
        self.peer = None
        self.program = None
        self.window = None
        self.written = set()          # goldens this run has written (SOLVANE_UPDATE_GOLDENS=1)
        self.started = time.monotonic()
        self.spent = {}               # what the run's time went on: kind -> [count, seconds]

    def account(self, kind, since):
        """Adds the time from `since` to `kind` in the summary printed at the end of the run."""
        entry = self.spent.setdefault(kind, [0, 0.0])
        entry[0] += 1
        entry[1] += time.monotonic() - since

    def __enter__(self):
        self.scratch = tempfile.mkdtemp(prefix=f"solvane-e2e-{self.name}-")
        self.root = os.path.join(self.scratch, "root")
        self.documents = os.path.join(self.root, "Documents")
        self.common = os.path.join(self.documents, "Veltrano", "Common")
        self.store = os.path.join(self.scratch, "store")
        self.link = os.path.join(self.scratch, "link", "port")
        os.makedirs(os.path.dirname(self.link))
        os.makedirs(self.store)
        self.x = XServer()
        self.display = self.x.display
        self.x_env = dict(os.environ, DISPLAY=self.display)
        return self

    def __exit__(self, *exc):
        try:
            if program_checks.failures or exc[0] is not None:
                self.keep_records()
            self.end_program()
            if self.peer is not None:
                self.peer.stop()
        finally:
            self.x.stop()
            shutil.rmtree(self.scratch, ignore_errors=True)
            spent = ", ".join(f"{kind} {count}x {seconds:.1f} s" for kind, (count, seconds) in sorted(self.spent.items()))
            print(f"{self.name}: wall time {time.monotonic() - self.started:.1f} s ({spent})")
        return False

    def keep_records(self):
        """After a failure: the program's log and the peer's record (all it saw, synced or not) in
        the output folder, and the log's end printed, since a run on another machine leaves nothing
        else behind."""
        if self.program is not None:
            log = self.program.log()
            with open(os.path.join(self.output, f"{self.name}-KiruDebugLog.txt"), "w") as f:
                f.write(log)
            print(f"{self.name}: the program's log ends:\n{log[-4000:]}")
        if self.peer is not None and os.path.exists(self.peer.log_path):
            shutil.copyfile(self.peer.log_path, os.path.join(self.output, f"{self.name}-peer-events.txt"))

    def write_welcome_setting(self, active):
        """An "app.properties" for the program to start with, holding only "WelcomeScreenActive"
        of the device type the program opens with."""
        folder = os.path.join(self.documents, "Veltrano", "Kiru")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "app.properties"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PersistentRoot>\n  <PelundType>\n'
                    f'    <KiruAppProperties WelcomeScreenActive="{1 if active else 0}"/>\n'
                    '  </PelundType>\n</PersistentRoot>\n')

    def end_program(self):
        """A program of the session still running is asked to end, and killed after 15 s."""
        if self.program is not None and self.program.process.poll() is None:
            self.program.process.send_signal(signal.SIGTERM)
            wait_or_kill(self.program.process, 15)
        if self.program is not None:
            self.program.close_barrier()

    def start_peer(self):
        """A peer on the session's link, once the one before (if any) has gone with its pair: the
        link is never served twice."""
        if self.peer is not None:
            self.peer.stop()
        self.peer = Peer(self.peer_script, self.link, self.store)
        return self.peer

    def start_program(self, arguments=(), **env):
        """The program on the session's display, drawing without OpenGL; returns its window. It
        starts once the program before it has ended."""
        self.end_program()
        env = dict(env, DISPLAY=self.display, SOLVANE_NO_OPENGL="1")
        self.program = Program(self.program_path, self.xmllint, self.root, list(arguments), self.link, env)
        window_id = None

        def found():
            nonlocal window_id
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.process.pid)],
                                    env=self.x_env, capture_output=True, text=True)
            # The window gets its title once JUCE has set it up; a window without one may be gone
            # soon. The splash screen starts as a titled window of its own for a moment before it
            # moves into the main window, so its title is passed over.
            named = [int(line) for line in result.stdout.split()
                     if line.isdigit() and subprocess.run(["xdotool", "getwindowname", line], env=self.x_env,
                                                          capture_output=True, text=True).stdout.strip()
                     not in ("", SPLASH_TITLE)]
            window_id = named[0] if named else None
            return window_id is not None or self.program.process.poll() is not None

        since = time.monotonic()
        shown = wait_for(found, 60)
        self.account("program starts", since)
        if not shown or window_id is None:
            raise RuntimeError(f"{self.name}: the program showed no window; output:\n{self.program.text()[-4000:]}")
        self.window = Window(self, window_id)
        self.window.park_pointer()
        # The splash screen covers the window for its first 5 s, then fades: clicks and screens
        # before then would reach the splash.
        since = time.monotonic()
        time.sleep(SPLASH_SECONDS)
        self.account("splash", since)
        return self.window

    def wait_other_window(self, timeout):
        """A titled window of the program other than its main window (a dialog of its own), or None."""
        found = []

        def other():
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.process.pid)],
                                    env=self.x_env, capture_output=True, text=True)
            found[:] = [int(line) for line in result.stdout.split() if line.isdigit() and int(line) != self.window.id]
            return bool(found)

        return Window(self, found[0]) if wait_for(other, timeout) else None

    def expect_screen(self, golden, timeout=15.0, fuzz="8%", share=0.01, settle=1.5, idle=True, strict=True,
                      moving=()):
        """Screenshots of the window until one matches tests/golden/e2e/<golden>.png: at most
        `share` of its pixels may differ by more than `fuzz`, and, unless `strict` is false (a
        screen whose own animation moves strong shapes, a spinner), none of its squares may hold
        a strong difference (STRICT_TILE_PIXELS), outside the `moving` rectangles ((x, y, width,
        height) each: what animates on the program's own clock, such as START_VIEW_RING). With
        SOLVANE_UPDATE_GOLDENS=1 the golden is written after `settle` seconds instead, and once
        the program is idle unless `idle` is false (a screen that animates, or one that lasts only
        a few seconds)."""
        since = time.monotonic()
        try:
            return self.expect_golden(golden, timeout, fuzz, share, settle, idle, strict, moving)
        finally:
            self.account("screens", since)

    def expect_golden(self, golden, timeout, fuzz, share, settle, idle, strict, moving):
        golden_path = os.path.join(GOLDEN_DIR, golden + ".png")
        actual = os.path.join(self.output, f"{self.name}-{golden}.png")
        if update_goldens() and golden in self.written:
            return self.expect_written(golden_path, actual, timeout, fuzz, share, strict, moving)
        if update_goldens():
            self.written.add(golden)
            time.sleep(settle)
            if idle:
                self.wait_idle()
            os.makedirs(GOLDEN_DIR, exist_ok=True)
            ok = self.window.screenshot(golden_path)
            check(ok, f"{self.name}: golden {golden} written")
            print(f"{self.name}: wrote golden {golden_path}")
            return ok
        if not os.path.exists(golden_path):
            self.window.screenshot(actual)
            check(False, f"{self.name}: no golden {golden_path} (SOLVANE_UPDATE_GOLDENS=1 writes it); "
                         f"the screen is in {actual}")
            return False
        return self.expect_written(golden_path, actual, timeout, fuzz, share, strict, moving)

    def expect_written(self, golden_path, actual, timeout, fuzz, share, strict, moving):
        golden = os.path.splitext(os.path.basename(golden_path))[0]
        difference = os.path.join(self.output, f"{self.name}-{golden}-difference.png")
        deadline = time.monotonic() + timeout
        report = ""
        while True:
            if self.window.screenshot(actual):
                report = screen_difference(actual, golden_path, difference, fuzz, share, strict, moving)
                if not report:
                    os.remove(actual)
                    if os.path.exists(difference):
                        os.remove(difference)
                    return True
            if time.monotonic() > deadline:
                break
            time.sleep(0.5)
        check(False, f"{self.name}: the window does not look like golden {golden}: {report}; "
                     f"screenshot {actual}, difference {difference}")
        return False

    def wait_idle(self):
        """The program's barrier: returns once it has handled the X server's events, its messages
        and its repaints from before, and its view transitions have ended, so that what the last
        input, scan or repaint gave is on the screen. A screenshot alone cannot tell, as a busy
        message thread leaves the old picture up."""
        since = time.monotonic()
        try:
            answered = self.program.barrier("idle")
            # A program that has ended (an input that quit it) has nothing left to draw.
            check(answered or self.program.process.poll() is not None, f"{self.name}: the program answers its barrier")
            return answered
        finally:
            self.account("barriers", since)

    def settle(self):
        """The barrier with the device peer: the program's link has answered everything queued
        before (its barrier's "link"), then the peer has recorded all it did (its sync). Returns
        the peer's record since the last settle (a list of events; empty when the barrier failed)."""
        since = time.monotonic()
        try:
            record = self.peer.sync() if self.program.barrier("link") else None
            check(record is not None, f"{self.name}: the program's link and the peer settle")
            return record or []
        finally:
            self.account("barriers", since)

    def settle_until(self, what, done, timeout=PATIENCE):
        """For the program's own clock when only the peer sees what it does (a poll, a resend):
        settles again and again until the record since the call holds what `done` looks for
        (given that record); returns it (checked: `what` names it)."""
        record, deadline = [], time.monotonic() + timeout
        while True:
            record += self.settle()
            if done(record):
                return record
            if time.monotonic() > deadline:
                check(False, f"{self.name}: the peer's record holds {what}")
                return record
            time.sleep(0.02)     # the program's clock runs between the barriers

    def wait_recorded(self, seconds, timeout=PATIENCE):
        """For the program's own clock: a recording of `seconds`. Waits until the file that the
        log's last "created temp file:" names holds that much audio, by its format's byte rate."""
        def recorded():
            names = re.findall(r"created temp file: (.*)", self.program.log())
            held = recorded_seconds(names[-1].strip()) if names else None
            return held is not None and held >= seconds

        since = time.monotonic()
        try:
            return wait_for(recorded, timeout)
        finally:
            self.account("recordings", since)

    def expect_device(self, timeout=40):
        """The program finds the peer (the second-generation device with its default serial)."""
        found = self.wait_logged(DETECTED, timeout)
        check(found, f"{self.name}: the device is found")
        return found

    def wait_logged(self, text, timeout=30, times=1):
        since = time.monotonic()
        try:
            return wait_for(lambda: self.program.logged(text, times), timeout)
        finally:
            self.account("log waits", since)


def requests_of(record, command, group, parameter):
    """The data (hex) of the requests of (command, group, parameter) in a record of the peer's
    (command 2 a GET, 3 a SET), in order; a request written again counts once."""
    head = "%02x%02x%04x" % (command, group, parameter)
    return [e["payload"][len(head):] for e in events_of(record, "frame") if e.get("payload", "").startswith(head)]


def sets_of(record, group, parameter):
    return requests_of(record, 3, group, parameter)


def events_of(record, kind):
    """The events of one kind in a record of the peer's, those for a request written again left out."""
    return [e for e in record if e.get("event") == kind and not e.get("repeat")]


def recorded_seconds(path):
    """The seconds of audio a WAV file being written holds so far: the bytes after its data
    chunk's start over the byte rate of its format chunk; None before both are there. The
    chunks are walked, as a writer may put others (JUNK, bext) before them, and the data chunk's
    size is not read, as a writer fills it in only at the end."""
    try:
        with open(path, "rb") as f:
            riff = f.read(12)
            size = os.fstat(f.fileno()).st_size
            if len(riff) < 12 or riff[:4] != b"RIFF" or riff[8:12] != b"WAVE":
                return None
            byte_rate = 0
            while True:
                head = f.read(8)
                if len(head) < 8:
                    return None
                kind, length = head[:4], int.from_bytes(head[4:8], "little")
                if kind == b"data":
                    return (size - f.tell()) / byte_rate if byte_rate else None
                chunk = f.read(length + (length & 1))
                if kind == b"fmt " and len(chunk) >= 12:
                    byte_rate = int.from_bytes(chunk[8:12], "little")
    except OSError:
        return None


def screen_difference(actual, golden, difference, fuzz, share, strict=True, moving=()):
    """"" when the screenshot matches the golden (Session.expect_screen's rules), else how it
    differs; `difference` then holds a picture of where."""
    differing, words = compare(actual, golden, difference, fuzz)
    total = image_pixels(golden)
    if differing is None or not total or differing > share * total:
        return (f"{differing} of {total} pixels differ beyond {fuzz} (allowed {share:.1%}), "
                f"within {difference_box(actual, golden, fuzz)} {words}").strip()
    return strict_difference(actual, golden, difference, moving) if strict else ""


def compare(actual, golden, difference, fuzz):
    """(number of differing pixels, or None for images that cannot be compared; ImageMagick's words)."""
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, actual, golden, difference],
                            capture_output=True, text=True)
    words = result.stderr.strip()
    try:
        return int(float(words.split()[0])), ""
    except (ValueError, IndexError):
        return None, words


def difference_box(actual, golden, fuzz):
    """The bounding box (WxH+X+Y) of the pixels that differ by more than `fuzz`."""
    result = subprocess.run(["convert", actual, golden, "-compose", "difference", "-composite", "-colorspace", "gray",
                             "-threshold", fuzz, "-format", "%@", "info:"], capture_output=True, text=True)
    return result.stdout.strip() or "?"


def unmatched(image, other, out, fuzz=STRICT_FUZZ, reach=STRICT_REACH):
    """Writes to `out` the mask of the pixels of `image` that no pixel of `other` within `reach`
    pixels (across and down) matches within `fuzz`: what `other` lacks, not where it is drawn a
    pixel or two away."""
    arguments = ["convert", image, "-write", "mpr:image", "+delete", other, "-write", "mpr:other", "+delete"]
    for dx in range(-reach, reach + 1):
        for dy in range(-reach, reach + 1):
            arguments += ["(", "mpr:image", "(", "mpr:other", "-roll", f"{dx:+d}{dy:+d}", ")",
                          "-compose", "difference", "-composite", "-colorspace", "gray", ")"]
    arguments += ["-evaluate-sequence", "min", "-threshold", fuzz, out]
    return subprocess.run(arguments, capture_output=True).returncode == 0


def densest_square(mask, tile=STRICT_TILE):
    """The most set pixels of the mask in one `tile` square, over two grids (the second shifted
    by half a square, so that a line of text on the first one's borders lies whole in the
    second's squares); None when the mask cannot be read."""
    size = subprocess.run(["identify", "-format", "%w %h", mask], capture_output=True, text=True).stdout.split()
    if len(size) != 2:
        return None
    width, height = int(size[0]), int(size[1])
    densest = 0
    for offset in (0, tile // 2):
        across, down = -(-(width + offset) // tile), -(-(height + offset) // tile)
        result = subprocess.run(["convert", mask, "-background", "black", "-gravity", "northwest",
                                 "-splice", f"{offset}x{offset}", "-extent", f"{across * tile}x{down * tile}",
                                 "-scale", f"{across}x{down}!", "-format", f"%[fx:round(maxima*{tile * tile})]",
                                 "info:"], capture_output=True, text=True)
        try:
            densest = max(densest, int(float(result.stdout.strip())))
        except ValueError:
            return None
    return densest


def strict_difference(actual, golden, difference, moving=()):
    """The strict rule: no square of STRICT_TILE pixels may hold more than STRICT_TILE_PIXELS
    pixels that one picture has and the other lacks (STRICT_FUZZ, STRICT_REACH), either way: a
    text erased, added or changed; the `moving` rectangles are left out. Returns "" when the
    pictures keep it, else what broke it (and `difference` then holds both masks). Only the box
    around the pixels that differ in place is looked at, which keeps a comparison well under a
    second."""
    box = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", difference_box(actual, golden, STRICT_FUZZ))
    if box is None:
        return "the pictures cannot be compared strictly"
    width, height, left, top = (int(v) for v in box.groups())
    if width == 0 or height == 0:
        return ""
    margin = STRICT_REACH + STRICT_TILE
    left, top = max(0, left - margin), max(0, top - margin)
    crop = ["-crop", f"{width + 2 * margin}x{height + 2 * margin}+{left}+{top}", "+repage"]
    pieces = {path: f"{difference}.{name}.png" for path, name in ((actual, "actual"), (golden, "golden"))}
    lacking, added = difference + ".lacking.png", difference + ".added.png"
    blanks = [argument for x, y, w, h in moving
              for argument in ("-draw", f"rectangle {x - left},{y - top} {x - left + w - 1},{y - top + h - 1}")]
    try:
        if not all(subprocess.run(["convert", path, *crop, piece], capture_output=True).returncode == 0
                   for path, piece in pieces.items()):
            return "the pictures cannot be compared strictly"
        if not (unmatched(pieces[golden], pieces[actual], lacking) and unmatched(pieces[actual], pieces[golden], added)):
            return "the pictures cannot be compared strictly"
        for mask in (lacking, added) if blanks else ():
            subprocess.run(["convert", mask, "-fill", "black", *blanks, mask], capture_output=True)
        counts = {"missing from the screen": densest_square(lacking), "not in the golden": densest_square(added)}
        broken = {what: count for what, count in counts.items() if count is None or count > STRICT_TILE_PIXELS}
        if not broken:
            return ""
        subprocess.run(["convert", lacking, added, "-compose", "lighten", "-composite", difference], capture_output=True)
        found = subprocess.run(["convert", difference, "-format", "%@", "info:"], capture_output=True, text=True).stdout.strip()
        where = re.fullmatch(r"(\d+x\d+)\+(\d+)\+(\d+)", found)
        found = f"{where.group(1)}+{int(where.group(2)) + left}+{int(where.group(3)) + top}" if where else "?"
        return ", ".join(f"{count} pixels {what} in one {STRICT_TILE} px square (allowed {STRICT_TILE_PIXELS})"
                         for what, count in broken.items()) + f", within {found} (a text changed?)"
    finally:
        for path in (lacking, added, *pieces.values()):
            if os.path.exists(path):
                os.remove(path)


def image_pixels(path):
    result = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True)
    try:
        width, height = (int(v) for v in result.stdout.split()[:2])
        return width * height
    except ValueError:
        return 0


def arguments(argv):
    """program, xmllint, peer script and --output from a suite's command line."""
    output = None
    if "--output" in argv:
        at = argv.index("--output")
        output = argv[at + 1]
        argv = argv[:at] + argv[at + 2:]
    while len(argv) < 4:
        argv.append(None)
    return argv[1], argv[2], argv[3], output
