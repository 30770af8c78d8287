"""Starts the real program without a usable display: with no DISPLAY, with the DISPLAY of a server
that is not there, and with the DISPLAY of one that takes the connection and never answers. Each
time it must print one line on stderr that says so and names the DISPLAY it tried, and exit with
status 1 within 2 s, before it writes anything."""

import os
import socket
import subprocess
import sys
import tempfile
import time

from program_checks import check, finish

program = sys.argv[1]


def free_display_number():
    """A display number with no X server: no socket file, and no one listening on its TCP port."""
    for number in range(4711, 4811):
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", 6000 + number)) != 0:
                return number
    raise RuntimeError("no free display number")


def silent_server():
    """A listener on an X server's TCP port that takes connections and never answers."""
    for number in range(4811, 4911):
        listener = socket.socket()
        try:
            listener.bind(("127.0.0.1", 6000 + number))
        except OSError:
            listener.close()
            continue
        listener.listen(8)
        return listener, f"127.0.0.1:{number}"
    raise RuntimeError("no free port for the silent server")


def stderr_lines(text):
    # A debug build of JUCE announces its version before main runs.
    return [line for line in text.splitlines() if line.strip() and not line.startswith("JUCE v")]


listener, silent = silent_server()
absent = f":{free_display_number()}"
CASES = [
    ("no DISPLAY", None, "needs a display to show its window, and DISPLAY is not set"),
    ("an empty DISPLAY", "", "needs a display to show its window, and DISPLAY is not set"),
    ("a DISPLAY with no server", absent, f'cannot open the display "{absent}" (DISPLAY): no X server takes a connection there'),
    ("a DISPLAY that does not answer", silent, f'cannot open the display "{silent}" (DISPLAY): it does not answer within'),
]

with tempfile.TemporaryDirectory(prefix="solvane-nodisplay-") as root:
    for name, display, said in CASES:
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(SOLVANE_DOCUMENTS_DIR=os.path.join(root, "Documents"), SOLVANE_PUBLIC_DOCUMENTS_DIR=os.path.join(root, "Public"),
                   SOLVANE_TEMP_DIR=os.path.join(root, "Temp"), SOLVANE_SERIAL_PORTS=os.path.join(root, "no-such-port"),
                   HOME=os.path.join(root, "home"))
        if display is not None:
            env["DISPLAY"] = display
        started = time.monotonic()
        try:
            result = subprocess.run([program], env=env, capture_output=True, text=True, timeout=20)
            elapsed, code, err = time.monotonic() - started, result.returncode, result.stderr
        except subprocess.TimeoutExpired as e:
            elapsed, code, err = time.monotonic() - started, None, (e.stderr or b"").decode(errors="replace")
        lines = stderr_lines(err)
        check(code == 1, f"{name}: exit status 1 (got {code})")
        check(elapsed < 2, f"{name}: ended within 2 s (took {elapsed:.2f} s)")
        check(len(lines) == 1 and said in lines[0] and lines[0].startswith("Kiru 2 "),
              f"{name}: one line on stderr saying so: {lines}")
        check(not os.path.exists(os.path.join(root, "Documents")), f"{name}: nothing was written")

listener.close()
finish()
