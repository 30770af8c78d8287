"""Starts the real program under a file size limit of 2 KiB (as `prlimit --fsize` sets it): it must
not die of SIGXFSZ but start, show its window, quit on SIGTERM with exit code 0, and leave a
well-formed settings file (the writes that do not fit fail and are reported instead)."""

import os
import resource
import signal
import subprocess
import sys
import tempfile

from program_checks import check, finish, read, wait_for, wait_or_kill

program, xmllint = sys.argv[1], sys.argv[2]


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048))


def window_shown(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() != ""


with tempfile.TemporaryDirectory(prefix="solvane-fsize-") as root:
    env = dict(os.environ,
               SOLVANE_DOCUMENTS_DIR=os.path.join(root, "Documents"),
               SOLVANE_PUBLIC_DOCUMENTS_DIR=os.path.join(root, "Public"),
               SOLVANE_TEMP_DIR=os.path.join(root, "Temp"),
               SOLVANE_SERIAL_PORTS=os.path.join(root, "no-such-port"),
               HOME=os.path.join(root, "home"))
    output_path = os.path.join(root, "output.txt")
    with open(output_path, "w") as output:
        process = subprocess.Popen([program], env=env, stdout=output, stderr=subprocess.STDOUT, preexec_fn=limit_file_size)
        shown = wait_for(lambda: window_shown(process.pid) or process.poll() is not None, 10) and process.poll() is None
        check(shown, f"the window shows under the limit (ended with {process.poll()})")
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            wait_or_kill(process, 30)
    check(process.returncode == 0, f"exit code {process.returncode} (-{signal.SIGXFSZ} is SIGXFSZ):\n{read(output_path)[-3000:]}")
    settings = os.path.join(root, "Documents", "Veltrano", "Kiru", "app.properties")
    if os.path.exists(settings):
        result = subprocess.run([xmllint, "--noout", settings], capture_output=True, text=True)
        check(result.returncode == 0, f"app.properties is well-formed: {result.stderr}")

finish()
