"""Starts the real program with something in the way of the folder or the log it writes, and checks
that it says so on stderr, one line naming the path and the reason, and still quits on SIGTERM.
Tests run as root, where permission bits stop nothing: a file in a folder's place, or a folder in
a file's place, does."""

import os
import signal
import subprocess
import sys
import tempfile

from program_checks import check, finish, read, wait_for

program = sys.argv[1]


# name, what is in the way (relative to the scratch root), whether it is a folder, the path the
# line names, the reason it gives
CASES = [
    ("documents folder is a file", "Documents", False, "Documents/Veltrano/Kiru", "Documents is a file, not a folder"),
    ("application folder is a file", "Documents/Veltrano/Kiru", False, "Documents/Veltrano/Kiru", "Kiru is a file, not a folder"),
    ("log is a folder", "Documents/Veltrano/Kiru/KiruDebugLog.txt", True, "Documents/Veltrano/Kiru/KiruDebugLog.txt",
     "a folder is in its place"),
]


def catches_sigterm(pid):
    for line in read(f"/proc/{pid}/status").splitlines():
        if line.startswith("SigCgt:"):
            return bool(int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)))
    return False


def run_case(name, blocked, as_folder, reported, reason, root):
    os.makedirs(os.path.dirname(os.path.join(root, blocked)), exist_ok=True)
    if as_folder:
        os.makedirs(os.path.join(root, blocked))
    else:
        with open(os.path.join(root, blocked), "w") as f:
            f.write("in the way")

    env = dict(os.environ,
               SOLVANE_DOCUMENTS_DIR=os.path.join(root, "Documents"),
               SOLVANE_PUBLIC_DOCUMENTS_DIR=os.path.join(root, "Public"),
               SOLVANE_TEMP_DIR=os.path.join(root, "Temp"),
               HOME=os.path.join(root, "home"))
    errors_path = os.path.join(root, "stderr.txt")
    wanted = f'Cannot write "{os.path.join(root, reported)}": '

    with open(errors_path, "w") as errors:
        process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=errors)
        said = wait_for(lambda: wanted in read(errors_path), 60)
        # The line comes early in the start-up: the signal goes once the program's handler is in.
        check(wait_for(lambda: catches_sigterm(process.pid), 60), f"{name}: the program handles SIGTERM")
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            check(False, f"{name}: the program did not quit")

    lines = [line for line in read(errors_path).splitlines() if line.startswith("Cannot write ")]
    check(said, f"{name}: stderr names the path; it holds:\n{read(errors_path)}")
    check(len([line for line in lines if line.startswith(wanted) and line.endswith(reason)]) == 1,
          f"{name}: one line with the reason {reason!r}; lines that name a path: "
          f"{[line for line in read(errors_path).splitlines() if 'Cannot write ' in line]}")
    check(os.path.exists(os.path.join(root, blocked)), f"{name}: what is in the way is left alone")
    check(process.returncode == 0, f"{name}: quit with exit code {process.returncode}")


with tempfile.TemporaryDirectory(prefix="solvane-unwritable-") as scratch:
    for number, case in enumerate(CASES):
        run_case(*case, os.path.join(scratch, str(number)))

finish()
