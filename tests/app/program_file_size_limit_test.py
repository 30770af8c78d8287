"""Starts the real program under a file size limit of 2 KiB (as `prlimit --fsize` sets it): it must
not die of SIGXFSZ but start, show its window, quit on SIGTERM with exit code 0, and leave a
well-formed settings file (the writes that do not fit fail and are reported instead).

The factory content and the flashing tools it unpacks at start are checked against the archives
they come from: under the limit each file is either whole or absent, never cut, and no temporary
of the unpacking is left beside them; a start without the limit then puts every one in place."""

import os
import resource
import signal
import subprocess
import sys
import tempfile
import zipfile

from program_checks import check, finish, read, wait_for, wait_or_kill

program, xmllint, bundle, tools = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]

# The tool archives the program carries and the folder each is unpacked into.
TOOL_FOLDERS = {"esp32_programmer.zip": "veltrano_esp32v4_programmer", "dfu_util.zip": "dfu-util-win",
                "capsense.zip": "capsense", "kiru_fw.zip": "kiruFw", "nxp.zip": "nxp"}


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048))


def window_shown(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() != ""


def start_and_quit(env, output_path, limited):
    with open(output_path, "w") as output:
        process = subprocess.Popen([program], env=env, stdout=output, stderr=subprocess.STDOUT,
                                   preexec_fn=limit_file_size if limited else None)
        shown = wait_for(lambda: window_shown(process.pid) or process.poll() is not None, 10) and process.poll() is None
        check(shown, f"the window shows (limited: {limited}; ended with {process.poll()})")
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            wait_or_kill(process, 30)
    check(process.returncode == 0, f"exit code {process.returncode} (-{signal.SIGXFSZ} is SIGXFSZ):\n{read(output_path)[-3000:]}")


def archives_and_folders(root):
    yield bundle, os.path.join(root, "Public", "Veltrano", "Common")
    for name, folder in TOOL_FOLDERS.items():
        yield os.path.join(tools, name), os.path.join(root, "Public", "Veltrano", "Kiru", "UpdateUtilities", folder)


def compare_with_archives(root, limited):
    """Counts the entries found whole and absent; a file of other bytes is a failure."""
    whole = absent = 0
    for archive, folder in archives_and_folders(root):
        with zipfile.ZipFile(archive) as zip_file:
            for entry in zip_file.infolist():
                if entry.is_dir():
                    continue
                path = os.path.join(folder, entry.filename)
                if not os.path.isfile(path):
                    absent += 1
                    check(limited, f"{path} is in place")
                    continue
                with open(path, "rb") as f:
                    same = f.read() == zip_file.read(entry)
                whole += same
                check(same, f"{path} holds its entry's {entry.file_size} bytes, not {os.path.getsize(path)}")
        for folder_path, _, names in os.walk(folder):
            for name in names:
                check(".saving-" not in name, f"no temporary is left: {os.path.join(folder_path, name)}")
    return whole, absent


with tempfile.TemporaryDirectory(prefix="solvane-fsize-") as root:
    env = dict(os.environ,
               SOLVANE_DOCUMENTS_DIR=os.path.join(root, "Documents"),
               SOLVANE_PUBLIC_DOCUMENTS_DIR=os.path.join(root, "Public"),
               SOLVANE_TEMP_DIR=os.path.join(root, "Temp"),
               SOLVANE_SERIAL_PORTS=os.path.join(root, "no-such-port"),
               HOME=os.path.join(root, "home"))
    output_path = os.path.join(root, "output.txt")

    start_and_quit(env, output_path, True)
    settings = os.path.join(root, "Documents", "Veltrano", "Kiru", "app.properties")
    if os.path.exists(settings):
        result = subprocess.run([xmllint, "--noout", settings], capture_output=True, text=True)
        check(result.returncode == 0, f"app.properties is well-formed: {result.stderr}")
    whole, absent = compare_with_archives(root, True)
    check(whole > 0 and absent > 0, f"under the limit, the small files are written and the large ones not ({whole} whole, {absent} absent)")

    start_and_quit(env, output_path, False)
    compare_with_archives(root, False)

finish()
