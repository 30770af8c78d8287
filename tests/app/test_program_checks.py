"""Tests of what the program's tests share: a stopped peer leaves nothing on its link, neither a
socat nor a path, whether it quit when asked or had to be killed.

Run with Debian's interpreter: /usr/bin/python3 -m unittest discover -s tests/app -p 'test_*.py'"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PEER_FOLDER = os.path.join(HERE, "..", "comm", "peer")
PEER_SCRIPT = os.path.join(PEER_FOLDER, "kiru_peer.py")
sys.path.insert(0, HERE)

import program_checks  # noqa: E402

# A peer that makes its socat pair, says it is ready and then never quits: it takes no command.
STUCK_PEER = """import json, sys, time
sys.path.insert(0, %r)
import kiru_peer
socat = kiru_peer.SocatPair(sys.argv[sys.argv.index("--socat-link") + 1])
print(json.dumps({"event": "ready", "port": socat.link, "socat_pid": socat.pid}), flush=True)
while True:
    time.sleep(60)
""" % PEER_FOLDER


def running(pid):
    """Whether `pid` runs, as ps sees it (a zombie holds nothing)."""
    state = subprocess.run(["ps", "-o", "stat=", "-p", str(pid)], capture_output=True, text=True).stdout.strip()
    return state != "" and not state.startswith("Z")


class PeerStopTests(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(dir=os.environ.get("SOLVANE_TEMP_DIR"))
        self.addCleanup(self.folder.cleanup)
        self.stuck = os.path.join(self.folder.name, "stuck_peer.py")
        with open(self.stuck, "w") as f:
            f.write(STUCK_PEER)

    def test_a_stopped_peer_leaves_its_link_to_nobody(self):
        def restarted(peer):
            self.assertTrue(peer.command("restart"))

        cases = [
            # what, peer script, what the test does first, longest stop in seconds
            ("a peer that quits when asked", PEER_SCRIPT, None, 5),
            ("a peer that restarted first", PEER_SCRIPT, restarted, 5),
            ("a peer that never quits", self.stuck, None, 5),
        ]
        for what, script, before, longest in cases:
            with self.subTest(what):
                link = os.path.join(self.folder.name, what.replace(" ", "-"), "port")
                os.makedirs(os.path.dirname(link))
                peer = program_checks.Peer(script, link, os.path.join(self.folder.name, "store"))
                self.addCleanup(peer.stop, timeout=1)
                if before is not None:
                    before(peer)
                socats = peer.socat_pids()
                self.assertEqual(len(socats), 2 if before else 1)
                self.assertTrue(os.path.islink(link))

                started = time.monotonic()
                peer.stop(timeout=1)
                self.assertLess(time.monotonic() - started, longest)
                self.assertIsNotNone(peer.process.poll(), "the peer has ended")
                for pid in socats:
                    self.assertFalse(running(pid), f"socat {pid} has ended")
                for path in (link, link + ".peer"):
                    self.assertFalse(os.path.lexists(path), path + " is gone")
                peer.stop(timeout=1)   # a second stop has nothing left to do


if __name__ == "__main__":
    unittest.main()
