"""What the tests that start the real program share: failures collected as they happen, a bounded
wait for a condition, reading a file that may not exist yet, the device peer as a process of its
own on a pseudo-terminal of this script's, and the program with its folders in a scratch directory
and its tests' barrier (TestBarrier) on two pipes."""

import json
import os
import queue
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import tty

# How long any wait for the peer or the program's barrier lasts at most: long past anything a busy
# machine takes, so that reaching it means the answer will not come.
PATIENCE = 120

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
    """The device peer (tests/comm/peer/kiru_peer.py) as a process of its own, on a pseudo-terminal
    this object makes: the master goes to the peer with its `plug` line, and a symbolic link at
    `link`, in the test's own folder, leads the program to the slave. While plugged in this object
    holds both ends as well, so that a peer that dies leaves the pair standing, silent, and the
    pair's number goes back to the kernel only once its path is gone: no path ever leads to another
    test's pair.

    Commands go to the peer's standard input (a Unix socket, which carries the master along), each
    answered on its standard output. What the peer saw is read only through sync(), the peer's half
    of the barrier (the end-to-end Session's settle is both halves); every record synced is kept
    in `record`, and the peer writes its events to `log_path` as well, for people."""

    def __init__(self, peer_script, link, store, options=()):
        self.link = link
        self.log_path = os.path.join(os.path.dirname(link), "peer-events.log")
        self.record = []
        self.master = self.slave = None
        self.stopped = False
        self.talking = threading.Lock()
        self.control, theirs = socket.socketpair()
        self.process = subprocess.Popen(["/usr/bin/python3", peer_script, "--store", store, "--log", self.log_path, *options],
                                        stdin=theirs, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        theirs.close()
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        ready = self._answer("start")
        if ready is None or ready.get("event") != "ready" or not self.plug():
            self.stop()
            raise RuntimeError("the peer did not start (python3-serial, python3-crcmod)")

    def _read(self):
        for line in self.process.stdout:
            try:
                self.answers.put(json.loads(line))
            except ValueError:
                continue
        self.answers.put(None)

    def _answer(self, line):
        try:
            answer = self.answers.get(timeout=PATIENCE)
        except queue.Empty:
            print(f"the peer did not answer '{line}' within {PATIENCE} s")
            return None
        if answer is None:
            self.answers.put(None)      # ended: so will every later answer be
        elif answer.get("event") == "error":
            print("the peer:", answer.get("message"))
        return answer

    def _say(self, line, fds=()):
        with self.talking:           # one command and its answer at a time, whichever thread asks
            try:
                socket.send_fds(self.control, [(line + "\n").encode()], list(fds))
            except OSError:
                return None
            return self._answer(line)

    def command(self, line):
        """One control command; True once the peer says it took effect."""
        answer = self._say(line)
        return answer is not None and answer.get("event") == "done"

    def sync(self):
        """The peer's record since the last sync, once every frame it has read is answered and
        recorded; None when the peer did not answer."""
        answer = self._say("sync")
        if answer is None or answer.get("event") != "done":
            return None
        self.record.extend(answer["record"])
        return answer["record"]

    def plug(self):
        """The device plugged in: a new pair at the link's path. After an earlier link the device
        has restarted: what it stores stays, its transfers in flight and the misbehaviour go."""
        self.unplug()
        master, slave = os.openpty()
        tty.setraw(slave)          # raw from the first byte: an echo would hand the peer its answers
        os.symlink(os.ttyname(slave), self.link)
        self.master, self.slave = master, slave
        answer = self._say("plug", [master])
        if answer is None or answer.get("event") != "done":
            self.unplug()
            return False
        return True

    def restart(self):
        """The device restarted (say after a flash): unplugged and plugged in again."""
        return self.plug()

    def unplug(self, tell=True):
        """The device's cable pulled: the link's path goes, then the pair, and the program's end
        hangs up. The peer keeps running, with what its device stores."""
        if self.master is None:
            return
        try:
            os.unlink(self.link)
        except FileNotFoundError:
            pass
        if tell:
            self._say("unplug")
        for fd in (self.master, self.slave):
            os.close(fd)
        self.master = self.slave = None

    def stop(self, timeout=10):
        """The link's path goes, the peer's input ends (it quits) and the peer is waited for,
        killed after `timeout` s. A second stop has nothing left to do."""
        if self.stopped:
            return
        self.stopped = True
        self.unplug(tell=False)
        self.control.close()
        wait_or_kill(self.process, timeout)
        self.process.stdout.close()


class Program:
    """The program with its three folders under `root` and its serial ports at `ports`; `env` adds
    to (or overrides) the environment."""

    def __init__(self, program, xmllint, root, arguments, ports, env=None):
        """The program also gets its tests' barrier: two pipes, named in SOLVANE_TEST_BARRIER."""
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
        questions, self.questions = os.pipe()
        self.answers, answers = os.pipe()
        env["SOLVANE_TEST_BARRIER"] = f"{questions},{answers}"
        self.process = subprocess.Popen([program] + arguments, env=env, pass_fds=(questions, answers),
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        os.close(questions)
        os.close(answers)
        self.output = []
        threading.Thread(target=lambda: self.output.extend(self.process.stdout), daemon=True).start()

    def barrier(self, question="idle"):
        """Asks the program's barrier and waits for its answer: "idle" once it has handled the X
        server's events, its messages and its repaints from before the question, "link" once its
        device link has also answered everything queued before. False when it did not answer."""
        try:
            os.write(self.questions, (question + "\n").encode())
        except OSError:
            return False
        deadline, answer = time.monotonic() + PATIENCE, b""
        while not answer.endswith(b"\n"):
            ready, _, _ = select.select([self.answers], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(self.answers, 64) if ready else b""
            if not chunk:
                print(f"the program did not answer '{question}'" + (" (it ended)" if ready else f" within {PATIENCE} s"))
                return False
            answer += chunk
        return answer.decode().strip() == question

    def close_barrier(self):
        for fd in (self.questions, self.answers):
            try:
                os.close(fd)
            except OSError:
                pass
        self.questions = self.answers = -1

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
            self.close_barrier()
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
