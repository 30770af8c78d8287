#!/usr/bin/env bash
# Renders one MIDI file that keeps every melodic voice of the engine busy, with drums on channel
# 10, with kiru_render and with fluidsynth (General MIDI sound font), each pinned to one core, and
# prints each one's speed as a multiple of real time and their ratio.
#   bench/engine/compare_fluidsynth.sh [KIRU_RENDER] [SECONDS] [CORE]
# KIRU_RENDER defaults to build/release/tools/render/kiru_render (configure a Release build);
# CORE to 0. Compare builds on the same core: cores can differ in speed.
set -euo pipefail
cd "$(dirname "$0")/../.."

render="${1:-build/release/tools/render/kiru_render}"
seconds="${2:-60}"
core="${3:-0}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Lead (channel 1) and Chords (channel 2) hold six notes each, Bass (channel 3) one, restruck
# every beat at 120 bpm so that every voice sounds all the time; channel 10 strikes kick, snare,
# hi-hat, crash and shaker on every beat.
/usr/bin/python3 - "$work/load.mid" "$seconds" <<'PY'
import sys, mido
mid = mido.MidiFile(ticks_per_beat=480)
track = mido.MidiTrack(); mid.tracks.append(track)
track.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
chords = {0: [48, 53, 58, 63, 68, 73], 1: [49, 54, 59, 64, 69, 74], 2: [36], 9: [36, 38, 42, 49, 70]}
for beat in range(int(sys.argv[2]) * 2):
    first = True
    for channel, notes in chords.items():
        for n in notes:
            track.append(mido.Message('note_on', channel=channel, note=n, velocity=100, time=0))
    for channel, notes in chords.items():
        for n in notes:
            track.append(mido.Message('note_off', channel=channel, note=n, velocity=0, time=470 if first else 0))
            first = False
    track.append(mido.Message('control_change', channel=0, control=1, value=beat % 128, time=10))
mid.save(sys.argv[1])
PY

line="$(taskset -c "$core" "$render" --midi "$work/load.mid" --out "$work/kiru.wav" --tail 0)"
echo "kiru_render: $line"
audio="$(echo "$line" | sed -E 's/rendered ([0-9.]+) s of audio in ([0-9.]+) s/\1/')"
taken="$(echo "$line" | sed -E 's/rendered ([0-9.]+) s of audio in ([0-9.]+) s/\2/')"

start="$(date +%s.%N)"
taskset -c "$core" fluidsynth -ni -q -F "$work/fluid.wav" -r 48000 /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/load.mid" > /dev/null 2>&1
end="$(date +%s.%N)"
fluid_audio="$(soxi -D "$work/fluid.wav")"

/usr/bin/python3 - "$audio" "$taken" "$fluid_audio" "$start" "$end" <<'PY'
import sys
audio, taken, fluid_audio, start, end = map(float, sys.argv[1:])
kiru = audio / taken
fluid = fluid_audio / (end - start)
print("kiru_render: %.1f x real time (%.1f s of audio in %.3f s, render loop only)" % (kiru, audio, taken))
print("fluidsynth:  %.1f x real time (%.1f s of audio in %.3f s, whole process)" % (fluid, fluid_audio, end - start))
print("ratio kiru_render / fluidsynth: %.2f" % (kiru / fluid))
PY
