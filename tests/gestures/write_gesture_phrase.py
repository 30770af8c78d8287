#!/usr/bin/python3
"""Writes the gesture phrase the parser's feeder test plays: a type-0 Standard MIDI File at
120 beats a minute, 480 ticks a beat (48 ticks = 50 ms between events).

    write_gesture_phrase.py OUT.mid

Channels are mido's, counted from 0: 9 is the Drums part's channel 10, 8 Bass (9), 15 Chords (16)
and 0 Lead (1)."""
import sys

import mido

STEP = 48

events = [
    mido.Message('note_on', channel=9, note=36, velocity=127),
    mido.Message('note_on', channel=9, note=39, velocity=64),        # bump
    mido.Message('note_on', channel=0, note=60, velocity=100),       # Lead: pads 60 and 72
    mido.Message('aftertouch', channel=0, value=64),                 # their pressure
    mido.Message('control_change', channel=8, control=1, value=127),  # Bass tilt
    mido.Message('pitchwheel', channel=0, pitch=170),                # 14-bit 8362: vibrato 1
    mido.Message('note_on', channel=15, note=52, velocity=90),       # Chords: pad 52
    mido.Message('note_off', channel=9, note=36, velocity=0),
    mido.Message('note_on', channel=9, note=69, velocity=100),       # shaking on
    mido.Message('control_change', channel=9, control=2, value=100),  # shake
    mido.Message('note_off', channel=9, note=69, velocity=0),        # shaking off, shake back to 0
    mido.Message('program_change', channel=0, program=5),            # ignored
    mido.Message('polytouch', channel=0, note=60, value=20),         # ignored
    mido.Message('control_change', channel=4, control=1, value=100),  # channel 5: no part
    mido.Message('sysex', data=[0x7d, 0x01, 0x02]),                  # ignored
]


def main():
    midi_file = mido.MidiFile(type=0, ticks_per_beat=480)
    track = mido.MidiTrack()
    midi_file.tracks.append(track)
    track.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))

    for index, message in enumerate(events):
        track.append(message.copy(time=0 if index == 0 else STEP))

    midi_file.save(sys.argv[1])


if __name__ == '__main__':
    main()
