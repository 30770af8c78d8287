"""What the tests that start the real program share: failures collected as they happen, a bounded
wait for a condition, reading a file that may not exist yet, the device peer as a process of its
own, and the program with its folders in a scratch directory."""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_or_kill(process, timeout):
    """Waits for a process asked to end; one that does not within `timeout` s is killed."""
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def finish():
    if failures:
        sys.exit(1)
    print("ok")



QUIT_STEPS = ("(SolvaneApplication) -> Quit requested", "(SolvaneApplication) -> Quitting",
              "(SolvaneApplication) -> Shutting down")


def quit_steps_in_order(log):
    """The program logged that it took the quit request, quit, and shut down, in that order."""
    at = 0
    for step in QUIT_STEPS:
        at = log.find(step, at)
        if at < 0:
            return False
    return True

class Peer:
    """The peer as a process of its own, in a process group of its own with the socat pairs it
    makes (one more at each restart): its JSON events are collected, commands written."""

    def __init__(self, peer_script, link, store):
        self.link = link
        self.events = []
        self.lock = threading.Lock()
        self.stopped = False
        self.process = subprocess.Popen(["/usr/bin/python3", peer_script, "--socat-link", link, "--store", store],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()
        if not wait_for(lambda: self.count("ready") == 1, 20):
            raise RuntimeError("the peer did not start (socat, python3-serial)")

    def _read(self):
        for line in self.process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            with self.lock:
                self.events.append(event)

    def count(self, kind):
        with self.lock:
            return sum(1 for e in self.events if e.get("event") == kind)

    def frame_times(self):
        with self.lock:
            return [e["t"] for e in self.events if e.get("event") == "frame"]

    def mark(self):
        with self.lock:
            return len(self.events)

    def since(self, mark):
        with self.lock:
            return list(self.events[mark:])

    def command(self, text):
        done = self.count("done")
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        return wait_for(lambda: self.count("done") > done, 10)

    def socat_pids(self):
        with self.lock:
            return [e["socat_pid"] for e in self.events if e.get("event") == "ready"]

    def stop(self, timeout=10):
        """Asks the peer to vanish and quit; one that has not within `timeout` s is killed with its
        socat pairs. Returns once the peer and every socat it made are gone, and the link's paths
        with them: a path left behind leads to whichever pseudo-terminal the kernel hands out
        next, another test's, so whatever starts next on the link would meet that test's device."""
        if self.stopped:
            return
        self.stopped = True
        if self.process.poll() is None:
            try:
                self.process.stdin.write("vanish\nquit\n")
                self.process.stdin.flush()
            except OSError:
                pass
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.remove_link()
                # Before the peer is reaped its process group cannot be another's: it goes whole,
                # with a socat pair that a restart had only begun.
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        for pid in self.socat_pids():
            if in_group(pid, self.process.pid):
                os.kill(pid, signal.SIGKILL)
        if not wait_for(lambda: not any(in_group(pid, self.process.pid) for pid in self.socat_pids()), 10):
            raise RuntimeError(f"the peer's socat pairs {self.socat_pids()} outlived SIGKILL")
        self.remove_link()

    def remove_link(self):
        """The link's two paths (PATH for the program, PATH.peer for the peer), if still there."""
        for path in (self.link, self.link + ".peer"):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


def in_group(pid, group):
    """Whether process `pid` still runs (a zombie holds nothing) in process group `group`."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rpartition(")")[2].split()
    except OSError:
        return False
    return fields[0] != "Z" and int(fields[2]) == group


class Program:
    """The program with its three folders under `root` and its serial ports at `ports`; `env` adds
    to (or overrides) the environment."""

    def __init__(self, program, xmllint, root, arguments, ports, env=None):
        self.xmllint = xmllint
        self.app_folder = os.path.join(root, "Documents", "Veltrano", "Kiru")
        self.log_path = os.path.join(self.app_folder, "KiruDebugLog.txt")
        self.settings_path = os.path.join(self.app_folder, "app.properties")
        self.start = len(read(self.log_path))
        env = dict(os.environ,
                   SOLVANE_DOCUMENTS_DIR=os.path.join(root, "Documents"),
                   SOLVANE_PUBLIC_DOCUMENTS_DIR=os.path.join(root, "Public"),
                   SOLVANE_TEMP_DIR=os.path.join(root, "Temp"),
                   SOLVANE_SERIAL_PORTS=ports,
                   HOME=os.path.join(root, "home"), **(env or {}))
        self.process = subprocess.Popen([program] + arguments, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.output = []
        threading.Thread(target=lambda: self.output.extend(self.process.stdout), daemon=True).start()

    def text(self):
        """What the program wrote on stdout and stderr so far."""
        return b"".join(self.output).decode(errors="replace")

    def log(self):
        return read(self.log_path)[self.start:]

    def logged(self, text, times=1):
        return self.log().count(text) >= times

    def quit(self, name, ask=None):
        """Asks the program to quit (by default with SIGTERM) and checks how it went; returns the
        seconds from the request to the program's exit (None when it had to be killed)."""
        sent = time.monotonic()
        if ask is None:
            self.process.send_signal(signal.SIGTERM)
        else:
            ask()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            stacks = ""
            if shutil.which("gdb"):
                stacks = subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-ex", "thread apply all bt 25"],
                                        capture_output=True, text=True, timeout=120).stdout
            self.process.kill()
            self.process.wait()
            check(False, f"{name}: the program did not quit; its log ends:\n{self.log()[-3000:]}\nits threads:\n{stacks[-12000:]}")
            return None
        elapsed = time.monotonic() - sent
        output = self.text()
        print(f"{name}: quit after {elapsed:.3f} s with exit code {self.process.returncode}")
        check(self.process.returncode == 0, f"{name}: exit code {self.process.returncode}; output:\n{output[-4000:]}")
        check("Leaked objects detected" not in output, f"{name}: objects outlived the program:\n{output[-4000:]}")
        check("ERROR: AddressSanitizer" not in output and "runtime error:" not in output,
              f"{name}: a sanitizer spoke:\n{output[-4000:]}")
        # How long the exit took depends on the machine's load (teardown and the sanitizers' exit);
        # what counts is that the quit went through its steps, which the log shows in order.
        check(quit_steps_in_order(self.log()), f"{name}: the log shows the quit's steps; it ends:\n{self.log()[-2000:]}")
        result = subprocess.run([self.xmllint, "--noout", self.settings_path], capture_output=True, text=True)
        check(result.returncode == 0, f"{name}: app.properties is well-formed: {result.stderr}")
        return elapsed
