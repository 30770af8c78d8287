#!/usr/bin/python3
"""Reads an exported file with independent tools and prints what it found as JSON.

    read_export_files.py midi FILE    mido: type, resolution, per track name, notes, tempos, end
    read_export_files.py wav FILE     the standard wave module: rate, channels, width, frames,
                                      and the first frame's samples
    read_export_files.py runs FILE    the wave module: frames, and per channel the samples as
                                      runs of [value, count] in order
    read_export_files.py mp4 FILE     ffprobe: streams, and the video packets' pts"""

import json
import subprocess
import sys
import wave


def midi(path):
    import mido
    f = mido.MidiFile(path)
    tracks = []
    for track in f.tracks:
        now, name, notes, tempos, end = 0, None, [], [], None
        for m in track:
            now += m.time
            if m.type == "track_name":
                name = m.name
            elif m.type == "set_tempo":
                tempos.append([now, m.tempo])
            elif m.type == "end_of_track":
                end = now
            elif m.type in ("note_on", "note_off"):
                notes.append([now, m.type, m.channel, m.note, m.velocity])
        tracks.append({"name": name, "notes": notes, "tempos": tempos, "end": end})
    return {"type": f.type, "ticksPerBeat": f.ticks_per_beat, "tracks": tracks}


def wav(path):
    with wave.open(path, "rb") as w:
        first = w.readframes(1)
        width = w.getsampwidth()
        samples = [int.from_bytes(first[i:i + width], "little", signed=True) for i in range(0, len(first), width)]
        return {"rate": w.getframerate(), "channels": w.getnchannels(), "width": width,
                "frames": w.getnframes(), "first": samples}


def runs(path):
    with wave.open(path, "rb") as w:
        width, channels = w.getsampwidth(), w.getnchannels()
        data = w.readframes(w.getnframes())
        out = [[] for _ in range(channels)]
        for i in range(0, len(data), width):
            value = int.from_bytes(data[i:i + width], "little", signed=True)
            channel = out[(i // width) % channels]
            if channel and channel[-1][0] == value:
                channel[-1][1] += 1
            else:
                channel.append([value, 1])
        return {"frames": w.getnframes(), "runs": out}


def mp4(path):
    streams = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
        check=True, capture_output=True, text=True).stdout)["streams"]
    packets = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts", "-of", "json", path],
        check=True, capture_output=True, text=True).stdout)["packets"]
    return {"streams": [{k: s.get(k) for k in ("codec_type", "codec_name", "width", "height", "pix_fmt",
                                                "r_frame_rate", "sample_rate", "channels", "duration",
                                                "time_base")} for s in streams],
            "videoPts": sorted(int(p["pts"]) for p in packets)}


if __name__ == "__main__":
    print(json.dumps({"midi": midi, "wav": wav, "runs": runs, "mp4": mp4}[sys.argv[1]](sys.argv[2])))
