#!/usr/bin/python3
"""Writes the Standard MIDI Files the meta-event readers' test reads, and what each reader should
find in each, worked out here from the file format (not from the program's code).

    write_meta_event_files.py OUT_FOLDER

Writes OUT_FOLDER/<case>.mid for every case and OUT_FOLDER/expected.json: a list of
{"file", "reader", "start", "expect"}, where start is the result the caller sets before the walk
and expect what it holds after. Malformed events are written as raw meta events of the right type
with too few data bytes, a tempo of 0, or a time-signature exponent of 31."""
import json
import math
import os
import sys

import mido
from mido.midifiles.meta import UnknownMetaMessage

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)

MAJOR = ["C Flat", "G Flat", "D Flat", "A Flat", "E Flat", "B Flat", "F", "C",
         "G", "D", "A", "E", "B", "F Sharp", "C Sharp"]
MINOR = ["A Flat", "E Flat", "B Flat", "F", "C", "G", "D", "A",
         "E", "B", "F Sharp", "C Sharp", "G Sharp", "D Sharp", "A Sharp"]

cases = []


def raw(type_byte, data, time=0):
    return UnknownMetaMessage(type_byte=type_byte, data=data, time=time)


def note(time=0, on=True):
    return mido.Message('note_on' if on else 'note_off', note=60, velocity=64 if on else 0, time=time)


def write(name, tracks):
    midi = mido.MidiFile(type=1 if len(tracks) > 1 else 0, ticks_per_beat=480)
    for events in tracks:
        track = mido.MidiTrack()
        track.extend(events)
        midi.tracks.append(track)
    midi.save(os.path.join(OUT, name + '.mid'))
    return midi


def bpm(microseconds):
    return math.trunc(60 / (microseconds / 1000000) * 100) / 100


def expect(name, reader, start, result):
    cases.append({"file": name + ".mid", "reader": reader, "start": start, "expect": result})


# Tempo
write("tempo_two", [[mido.MetaMessage('set_tempo', tempo=500000), note(), mido.MetaMessage('set_tempo', tempo=416667, time=10)]])
expect("tempo_two", "tempo", 0.0, bpm(500000))
write("tempo_second_track", [[mido.MetaMessage('track_name', name='conductor'), note()],
                             [note(), mido.MetaMessage('set_tempo', tempo=416667, time=5)]])
expect("tempo_second_track", "tempo", 0.0, bpm(416667))
write("tempo_zero_then_real", [[raw(0x51, [0, 0, 0]), mido.MetaMessage('set_tempo', tempo=600000, time=1)]])
expect("tempo_zero_then_real", "tempo", 0.0, bpm(600000))
write("tempo_truncated_then_real", [[raw(0x51, [0x07, 0xa1]), mido.MetaMessage('set_tempo', tempo=750000, time=1)]])
expect("tempo_truncated_then_real", "tempo", 0.0, bpm(750000))
write("tempo_only_truncated", [[raw(0x51, [0x07])]])
expect("tempo_only_truncated", "tempo", 99.0, 99.0)
write("tempo_none", [[note(), note(10, False)]])
expect("tempo_none", "tempo", 99.0, 99.0)

# Time signature
write("time_6_8", [[mido.MetaMessage('time_signature', numerator=6, denominator=8)]])
expect("time_6_8", "timeSignature", [4, 4], [6, 8])
write("time_exponent_31_then_3_4", [[raw(0x58, [7, 31, 24, 8]), mido.MetaMessage('time_signature', numerator=3, denominator=4, time=1)]])
expect("time_exponent_31_then_3_4", "timeSignature", [4, 4], [3, 4])
write("time_exponent_31_only", [[raw(0x58, [7, 31, 24, 8])]])
expect("time_exponent_31_only", "timeSignature", [4, 4], [4, 4])
write("time_exponent_30", [[raw(0x58, [1, 30, 24, 8])]])
expect("time_exponent_30", "timeSignature", [4, 4], [1, 2 ** 30])
write("time_truncated_then_5_16", [[raw(0x58, [9]), mido.MetaMessage('time_signature', numerator=5, denominator=16, time=2)]])
expect("time_truncated_then_5_16", "timeSignature", [4, 4], [5, 16])

# Key signature: mido's names, sharps and flats as the file stores them
for key, sf, minor in [("F#m", 3, 1), ("F", -1, 0), ("Cb", -7, 0), ("A#m", 7, 1), ("C", 0, 0), ("Ebm", -6, 1)]:
    name = "key_" + key.replace('#', 's')
    write(name, [[mido.MetaMessage('key_signature', key=key)]])
    expect(name, "keySignature", "", (MINOR if minor else MAJOR)[sf + 7] + (" Minor" if minor else " Major"))
write("key_nine_sharps", [[raw(0x59, [9, 0])]])
expect("key_nine_sharps", "keySignature", "Was", "Was Major")
write("key_truncated_then_d", [[raw(0x59, [3]), mido.MetaMessage('key_signature', key='D', time=1)]])
expect("key_truncated_then_d", "keySignature", "", MAJOR[2 + 7] + " Major")
write("key_in_second_track", [[note()], [mido.MetaMessage('key_signature', key='Bbm')]])
expect("key_in_second_track", "keySignature", "", MINOR[-5 + 7] + " Minor")

# Text events
write("text_track_name", [[note(), mido.MetaMessage('track_name', name='Intro \u00e9'), mido.MetaMessage('lyrics', text='la')]])
expect("text_track_name", "text", "", "Intro \u00e9")
write("text_lyric", [[mido.MetaMessage('lyrics', text='la la')]])
expect("text_lyric", "text", "", "la la")
write("text_type_15", [[raw(0x0f, list(b'fifteen'))]])
expect("text_type_15", "text", "", "fifteen")
write("text_first_byte_zero", [[raw(0x01, [0, 65, 66])]])
expect("text_first_byte_zero", "text", "old", "")
write("text_empty", [[raw(0x03, [])]])
expect("text_empty", "text", "old", "")
write("text_none", [[mido.MetaMessage('set_tempo', tempo=500000), note()]])
expect("text_none", "text", "old", "old")

# Last event time: the latest tick of any track (end-of-track events included)
midi = write("last_time_three_tracks", [[note(0), note(100, False)],
                                        [note(30), note(2000, False)],
                                        [mido.MetaMessage('track_name', name='x', time=50)]])
latest = max(sum(m.time for m in track) for track in midi.tracks)
expect("last_time_three_tracks", "lastEventTime", 0.0, float(latest))

with open(os.path.join(OUT, "expected.json"), "w") as f:
    json.dump(cases, f, indent=1)
