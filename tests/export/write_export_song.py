#!/usr/bin/python3
"""Writes a song file for the export tool from hand-made loop bytes: each part's loop is built
byte by byte from the loop layout (kind in the low nibble, channel in the high nibble, 16-bit
little-endian delta, then note number, on velocity, off velocity and a 16-bit duration).

    write_export_song.py OUT TEMPO BARS [PART:TICK:CHANNEL:NOTE:VELOCITY:DURATION ...]

PART is Lead, Chords, Bass or Drums; each part gets a loop of BARS bars with its notes."""

import base64
import struct
import sys
from xml.sax.saxutils import quoteattr


def loop_bytes(notes):
    out = bytearray()
    last = 0
    for tick, channel, note, velocity, duration in sorted(notes):
        out.append((channel << 4) | 0)
        out += struct.pack("<H", tick - last)
        last = tick
        out += bytes([note, velocity, 0]) + struct.pack("<H", duration)
    return bytes(out)


def main():
    out, tempo, bars = sys.argv[1], sys.argv[2], int(sys.argv[3])
    parts = {name: [] for name in ("Drums", "Bass", "Chords", "Lead")}
    for note_text in sys.argv[4:]:
        part, tick, channel, note, velocity, duration = note_text.split(":")
        parts[part].append((int(tick), int(channel), int(note), int(velocity), int(duration)))

    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<SongEntry name="Export fixture" tempo=%s>' % quoteattr(tempo)]
    for name, notes in parts.items():
        data = loop_bytes(notes)
        lines.append('  <Mode name="%s" quantizationMode="0" volume="200">' % name)
        lines.append('    <LoopData writeIndex="%d" recordStartTime="0" recordStopTime="0" lastEventTime="0" '
                     'nBars="%d" eventData="%s" eventDataCrc="0"/>' % (len(data), bars, base64.b64encode(data).decode()))
        lines.append('  </Mode>')
    lines.append('</SongEntry>')
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
