#!/usr/bin/env python3
"""The end-to-end harness's own rules, without the program: a screenshot against its golden
(a version erased or a word added fails, a layout a pixel or two away passes, and so does what
animates on the program's own clock where it is left out), and the seconds a WAV file being
recorded holds."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness  # noqa: E402

GOLDEN = os.path.join(e2e_harness.GOLDEN_DIR, "firmware-hardware-latest.png")
# "2.1.0 (Latest)", right-aligned at the foot of the page: its box and an erasure of it.
X, Y, WIDTH, HEIGHT = 588, 653, 100, 24
ERASED = ["-fill", "black", "-draw", f"rectangle {X},{Y} {X + WIDTH},{Y + HEIGHT}"]


class ScreenDifferenceTests(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def changed(self, name, *operations):
        path = os.path.join(self.folder, name + ".png")
        subprocess.run(["convert", GOLDEN, *operations, path], check=True)
        return path

    def difference(self, actual, strict=True):
        return e2e_harness.screen_difference(actual, GOLDEN, os.path.join(self.folder, "difference.png"),
                                             "8%", 0.01, strict)

    def test_a_screen_matches_or_not_by_where_its_differences_gather(self):
        cases = [
            ("the golden itself", [], ""),
            # 457 pixels differ, far below the 1 % the share allows: only the squares see it.
            ("the version erased", ERASED, "missing from the screen"),
            ("a word's box added", ["-fill", "white", "-draw", "rectangle 40,648 100,662"], "not in the golden"),
            ("the version two pixels to the left",
             ["(", "-clone", "0", "-crop", f"{WIDTH}x{HEIGHT}+{X}+{Y}", "+repage", ")",
              "(", "-clone", "0", *ERASED, ")", "-swap", "0,2", "-delete", "2",
              "-geometry", f"+{X - 2}+{Y}", "-composite"], ""),
            ("every shade a little darker", ["-modulate", "95"], ""),
        ]
        for what, operations, expected in cases:
            with self.subTest(what):
                report = self.difference(self.changed(what.replace(" ", "-"), *operations))
                if expected:
                    self.assertIn(expected, report)
                else:
                    self.assertEqual(report, "")

    def test_the_share_alone_lets_an_erased_version_through(self):
        erased = self.changed("erased", *ERASED)
        self.assertEqual(self.difference(erased, strict=False), "")
        self.assertNotEqual(self.difference(erased), "")
        self.assertTrue(os.path.exists(os.path.join(self.folder, "difference.png")))

    def test_a_picture_of_another_size_differs(self):
        self.assertIn("pixels differ", self.difference(self.changed("small", "-resize", "50%")))

    def test_what_moves_on_the_programs_clock_is_left_out_and_only_that(self):
        golden = os.path.join(e2e_harness.GOLDEN_DIR, "start-play.png")
        x, y, width, height = e2e_harness.START_VIEW_RING
        cases = [
            # The preset ring in the middle of a breath: a quarter of its opacity.
            ("the ring dimmed", ["-region", f"{width}x{height}+{x}+{y}", "-modulate", "30"], ""),
            ("the preset's name under it erased", ["-fill", "black", "-draw", "rectangle 470,395 520,410"],
             "missing from the screen"),
        ]
        for what, operations, expected in cases:
            with self.subTest(what):
                path = os.path.join(self.folder, what.replace(" ", "-") + ".png")
                subprocess.run(["convert", golden, *operations, path], check=True)
                report = e2e_harness.screen_difference(path, golden, os.path.join(self.folder, "difference.png"),
                                                       "8%", 0.01, True, [e2e_harness.START_VIEW_RING])
                if expected:
                    self.assertIn(expected, report)
                else:
                    self.assertEqual(report, "")


def wav(*chunks):
    body = b"".join(kind + len(data).to_bytes(4, "little") + data for kind, data in chunks)
    return b"RIFF" + (4 + len(body)).to_bytes(4, "little") + b"WAVE" + body


# 48 kHz, two channels of 16 bits: 192000 bytes a second.
FORMAT = (1).to_bytes(2, "little") + (2).to_bytes(2, "little") + (48000).to_bytes(4, "little") \
    + (192000).to_bytes(4, "little") + (4).to_bytes(2, "little") + (16).to_bytes(2, "little")


class RecordedSecondsTests(unittest.TestCase):
    def test_the_seconds_held_by_a_file_being_written(self):
        growing = wav((b"fmt ", FORMAT)) + b"data" + (0).to_bytes(4, "little") + bytes(96000)
        cases = [
            ("a plain header", wav((b"fmt ", FORMAT), (b"data", bytes(384000))), 2.0),
            ("a JUNK chunk before the format", wav((b"JUNK", bytes(28)), (b"fmt ", FORMAT), (b"data", bytes(192000))), 1.0),
            ("a data size not written yet", growing, 0.5),
            ("no data chunk yet", wav((b"fmt ", FORMAT)), None),
            ("no format before the data", wav((b"data", bytes(1000))), None),
            ("not a WAV file", b"OggS" + bytes(100), None),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for what, content, seconds in cases:
                with self.subTest(what):
                    path = os.path.join(folder, "take.wav")
                    with open(path, "wb") as f:
                        f.write(content)
                    self.assertEqual(e2e_harness.recorded_seconds(path), seconds)
            self.assertIsNone(e2e_harness.recorded_seconds(os.path.join(folder, "none.wav")))


if __name__ == "__main__":
    unittest.main()
