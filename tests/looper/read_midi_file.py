"""Prints a MIDI file as mido reads it, as JSON: type, ticks per beat, and per track its name,
its channel messages with absolute times, the time of its end of track and what comes after it."""
import json
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
tracks = []
for track in midi.tracks:
    now = 0
    name = None
    events = []
    end = None
    after_end = 0
    for message in track:
        now += message.time
        if end is not None:
            after_end += 1
        if message.type == "track_name":
            name = message.name
        elif message.type == "end_of_track":
            end = now
        elif message.type in ("note_on", "note_off"):
            events.append([now, message.type, message.channel, message.note, message.velocity])
        elif not message.is_meta:
            events.append([now, message.type, message.channel])
    tracks.append({"name": name, "events": events, "end": end, "afterEnd": after_end})

print(json.dumps({"type": midi.type, "ticksPerBeat": midi.ticks_per_beat, "tracks": tracks}))
