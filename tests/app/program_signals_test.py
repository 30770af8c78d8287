"""Starts the real program with its folders in a scratch directory, asks it to quit with SIGTERM
and with SIGINT, and checks what it leaves behind: its folders, the debug log with its header and
the command-line line, and a well-formed settings file."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from program_checks import check, finish, quit_steps_in_order, read, wait_for

program, xmllint = sys.argv[1], sys.argv[2]
LOG_HEADER = sys.argv[3]      # the first line the log must open with, as the build names the program


def run_once(sig, arguments, root):
    env = dict(os.environ,
               SOLVANE_DOCUMENTS_DIR=os.path.join(root, "Documents"),
               SOLVANE_PUBLIC_DOCUMENTS_DIR=os.path.join(root, "Public"),
               SOLVANE_TEMP_DIR=os.path.join(root, "Temp"),
               HOME=os.path.join(root, "home"))
    app_folder = os.path.join(root, "Documents", "Veltrano", "Kiru")
    log_path = os.path.join(app_folder, "KiruDebugLog.txt")
    settings_path = os.path.join(app_folder, "app.properties")

    earlier = len(read(log_path))   # a second start appends to the same log
    process = subprocess.Popen([program] + arguments, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    started = wait_for(lambda: "(SolvaneApplication) -> Started" in read(log_path)[earlier:], 60)
    check(started, f"{signal.Signals(sig).name}: the program started and logged its start-up")

    sent = time.monotonic()
    process.send_signal(sig)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        check(False, f"{signal.Signals(sig).name}: the program did not quit")
        return
    elapsed = time.monotonic() - sent
    output = process.stdout.read().decode(errors="replace")
    print(f"{signal.Signals(sig).name}: quit after {elapsed:.3f} s with exit code {process.returncode}")

    check(process.returncode == 0, f"{signal.Signals(sig).name}: exit code {process.returncode}; output:\n{output}")
    check("Leaked objects detected" not in output, f"{signal.Signals(sig).name}: objects outlived the program; output:\n{output}")
    # The time taken depends on the machine's load; the log shows the quit's steps in order.
    check(quit_steps_in_order(read(log_path)[earlier:]), f"{signal.Signals(sig).name}: the log shows the quit's steps")

    for folder in ("Public/Veltrano/Common/Songs", "Public/Veltrano/Common/Presets", "Documents/Veltrano/Kiru"):
        check(os.path.isdir(os.path.join(root, folder)), f"folder {folder} exists")

    lines = read(log_path)[earlier:].splitlines()
    check(LOG_HEADER in lines, f"the log opens with its header ({LOG_HEADER})")
    check(any(re.fullmatch(r" Memory: \d+mb", line) for line in lines), "the header names the memory")
    if arguments:
        wanted = "Application received command line parameters: " + " ".join(arguments)
        check(lines.count(wanted) == 1, "the command line is logged once, without the prefix")
    else:
        check(not any("Application received command line" in line for line in lines), "no command-line line")
    check(all(re.match(r"\[\d{10,}\]\+\d{4,} \[t:[^\]]+\] \(\w+\) -> ", line)
              for line in lines if line.startswith("[")), "every logged line has the log format")

    check(os.path.exists(settings_path), "app.properties is written")
    if os.path.exists(settings_path):
        result = subprocess.run([xmllint, "--noout", settings_path], capture_output=True, text=True)
        check(result.returncode == 0, f"app.properties is well-formed: {result.stderr}")
        with open(settings_path, "rb") as f:
            check(f.read().startswith(b'<?xml version="1.0" encoding="UTF-8"?>\r\n'), "app.properties has its declaration")
        width = subprocess.run([xmllint, "--xpath", "string(/PersistentRoot/GUI/@boundsWidth)", settings_path],
                               capture_output=True, text=True).stdout.strip()
        check(width.isdigit() and int(width) >= 375, f"the window's bounds are kept (width {width!r})")


with tempfile.TemporaryDirectory(prefix="solvane-program-") as scratch:
    run_once(signal.SIGTERM, ["usbmidi", "--verbose"], os.path.join(scratch, "term"))
    run_once(signal.SIGINT, [], os.path.join(scratch, "int"))
    # A second start in the same folders reads what the first one left.
    run_once(signal.SIGTERM, [], os.path.join(scratch, "term"))

finish()
