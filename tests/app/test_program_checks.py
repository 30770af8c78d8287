"""Tests of what the program's tests share: the peer's link is a pseudo-terminal whose path lives
only while it is plugged in, the peer's record comes through its sync, and a stopped peer leaves
its link to nobody, whether it quit or had to be killed.

Run with Debian's interpreter: /usr/bin/python3 -m unittest discover -s tests/app -p 'test_*.py'"""

import os
import select
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PEER_FOLDER = os.path.join(HERE, "..", "comm", "peer")
PEER_SCRIPT = os.path.join(PEER_FOLDER, "kiru_peer.py")
sys.path.insert(0, HERE)
sys.path.insert(0, PEER_FOLDER)

import program_checks  # noqa: E402
import velt_protocol  # noqa: E402

# A peer that takes its link, says so, and then never answers again nor quits.
STUCK_PEER = """import json, socket, sys, time
control = socket.socket(fileno=0)
print(json.dumps({"event": "ready"}), flush=True)
socket.recv_fds(control, 1024, 4)
print(json.dumps({"event": "done", "command": "plug"}), flush=True)
while True:
    time.sleep(60)
"""


def ask(path, payload, sequence=1):
    """The program's side: one request over the link's path, and its answer's payload."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd)
        os.write(fd, velt_protocol.build_frame(payload, sequence))
        parser, deadline = velt_protocol.FrameParser(), time.monotonic() + 10
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.2)
            for frame in parser.feed(os.read(fd, 4096) if ready else b""):
                return frame.payload
        return None
    finally:
        os.close(fd)


class PeerTests(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(dir=os.environ.get("SOLVANE_TEMP_DIR"))
        self.addCleanup(self.folder.cleanup)
        self.stuck = os.path.join(self.folder.name, "stuck_peer.py")
        with open(self.stuck, "w") as f:
            f.write(STUCK_PEER)

    def peer(self, name, script=PEER_SCRIPT):
        link = os.path.join(self.folder.name, name, "port")
        os.makedirs(os.path.dirname(link))
        peer = program_checks.Peer(script, link, os.path.join(self.folder.name, "store"))
        self.addCleanup(peer.stop, timeout=1)
        return peer

    def test_the_link_leads_to_the_peer_while_it_is_plugged_in_and_the_sync_says_what_it_saw(self):
        peer = self.peer("plugged")
        self.assertEqual(ask(peer.link, bytes([2, 1, 0, 6])), b"\x02\x01\x00\x06K2A0001234\x00")
        self.assertEqual([e["event"] for e in peer.sync()], ["frame", "reply"])

        peer.unplug()
        self.assertFalse(os.path.lexists(peer.link), "an unplugged link has no path")
        self.assertEqual([e["event"] for e in peer.sync()], ["unplugged"])

        self.assertTrue(peer.restart())
        self.assertEqual(ask(peer.link, bytes([2, 1, 0, 6]), 2), b"\x02\x01\x00\x06K2A0001234\x00", "plugged in again")
        self.assertEqual([e["event"] for e in peer.sync()], ["frame", "reply"])
        self.assertEqual([e["event"] for e in peer.record], ["frame", "reply", "unplugged", "frame", "reply"],
                         "every record synced is kept")

    def test_a_stopped_peer_leaves_its_link_to_nobody(self):
        cases = [
            # what, peer script, what the test does first
            ("a peer that quits when asked", PEER_SCRIPT, None),
            ("a peer that restarted first", PEER_SCRIPT, lambda peer: self.assertTrue(peer.restart())),
            ("a peer that never quits", self.stuck, None),
        ]
        for what, script, before in cases:
            with self.subTest(what):
                peer = self.peer(what.replace(" ", "-"), script)
                if before is not None:
                    before(peer)
                self.assertTrue(os.path.islink(peer.link))
                held = (peer.master, peer.slave)

                peer.stop(timeout=1)
                self.assertIsNotNone(peer.process.poll(), "the peer has ended")
                self.assertFalse(os.path.lexists(peer.link), "the link's path is gone")
                for fd in held:
                    with self.assertRaises(OSError, msg="the pair's ends are closed"):
                        os.fstat(fd)
                peer.stop(timeout=1)   # a second stop has nothing left to do


if __name__ == "__main__":
    unittest.main()
