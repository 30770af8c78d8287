#!/usr/bin/env bash
# Renders one MIDI file that keeps every melodic voice of the engine busy, with drums on channel
# 10, with kiru_render and with fluidsynth (General MIDI sound font), and times both as whole
# processes (start-up, reading, rendering and writing the WAV file, as a user runs them), each
# pinned to the same core, alternating, ROUNDS times. Prints each round and the medians of the
# processor time: each one's speed as a multiple of real time, and their ratio.
#   bench/engine/compare_fluidsynth.sh [KIRU_RENDER] [SECONDS] [CORE] [ROUNDS]
# KIRU_RENDER defaults to build/release/tools/render/kiru_render (configure a Release build);
# SECONDS to 60, CORE to 0, ROUNDS to 5. Compare builds on the same core: cores can differ in
# speed. KIRU_RUNNER runs kiru_render through a command (e.g. "env SOLVANE_ENGINE_SCALAR=1").
set -euo pipefail
cd "$(dirname "$0")/../.."

render="${1:-build/release/tools/render/kiru_render}"
seconds="${2:-60}"
core="${3:-0}"
rounds="${4:-5}"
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

# A command's processor seconds (user and system) and its wall-clock seconds, as a whole
# process. Processor time is what the comparison uses: on a shared machine the wall clock also
# counts the time other processes held the core.
timed() {
    /usr/bin/time -f "%U %S %e" -o "$work/time" "$@" > /dev/null 2>&1
    awk '{ printf "%.3f:%.3f", $1 + $2, $3 }' "$work/time"
}

kiru_times=()
fluid_times=()
for round in $(seq "$rounds"); do
    # shellcheck disable=SC2086
    kiru_times+=("$(timed taskset -c "$core" ${KIRU_RUNNER:-} "$render" --midi "$work/load.mid" --out "$work/kiru.wav" --tail 0)")
    fluid_times+=("$(timed taskset -c "$core" fluidsynth -ni -q -F "$work/fluid.wav" -r 48000 /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/load.mid")")
done

kiru_audio="$(soxi -D "$work/kiru.wav")"
fluid_audio="$(soxi -D "$work/fluid.wav")"

/usr/bin/python3 - "$kiru_audio" "$fluid_audio" "${kiru_times[*]}" "${fluid_times[*]}" <<'PY'
import statistics, sys
kiru_audio, fluid_audio = float(sys.argv[1]), float(sys.argv[2])
parse = lambda text: [tuple(float(x) for x in t.split(':')) for t in text.split()]
kiru, fluid = parse(sys.argv[3]), parse(sys.argv[4])
for i, ((k, kw), (f, fw)) in enumerate(zip(kiru, fluid), 1):
    print("round %d: kiru_render %.3f s (wall %.3f s), fluidsynth %.3f s (wall %.3f s), ratio %.2f"
          % (i, k, kw, f, fw, (kiru_audio / k) / (fluid_audio / f)))
k, f = statistics.median(t for t, _ in kiru), statistics.median(t for t, _ in fluid)
print("kiru_render: %.1f x real time (%.1f s of audio in %.3f processor s, median of %d whole processes)" % (kiru_audio / k, kiru_audio, k, len(kiru)))
print("fluidsynth:  %.1f x real time (%.1f s of audio in %.3f processor s, median of %d whole processes)" % (fluid_audio / f, fluid_audio, f, len(fluid)))
print("ratio kiru_render / fluidsynth: %.2f" % ((kiru_audio / k) / (fluid_audio / f)))
PY
