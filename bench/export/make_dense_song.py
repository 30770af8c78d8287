#!/usr/bin/python3
"""Writes the export benchmarks' song: four dense 64-bar loops at 120 BPM, through the tests'
write_export_song.py. Each loop holds as many notes as the looper's event memory takes (4096 bytes,
eight bytes a note: eight notes a bar): drums on every eighth (kick, hat, snare, hat), bass on
every eighth, a two-note chord on every quarter, lead on every eighth. TEMPO (120) sets the song's
tempo: at 128 BPM five repeats of the 64 bars last 10 minutes.

    make_dense_song.py OUT [TEMPO]"""

import os
import subprocess
import sys

BARS, BAR = 64, 1920


def notes():
    for b in range(BARS):
        for e in range(8):
            t = b * BAR + e * 240
            yield f"Drums:{t}:0:{(36, 42, 38, 42)[e % 4]}:100:30"
            yield f"Bass:{t}:0:{36 + (e * 7) % 12}:100:200"
            yield f"Lead:{t}:0:{72 + (e * 5) % 12}:90:200"
        for q in range(4):
            for n in (60, 64):
                yield f"Chords:{b * BAR + q * 480}:0:{n + (b % 4)}:80:440"


def main():
    writer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "export", "write_export_song.py")
    all_notes = list(notes())
    tempo = sys.argv[2] if len(sys.argv) > 2 else "120"
    subprocess.run(["/usr/bin/python3", writer, sys.argv[1], tempo, str(BARS)] + all_notes, check=True)
    print(f"{len(all_notes)} notes")


if __name__ == "__main__":
    main()
