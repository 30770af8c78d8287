#!/usr/bin/env bash
# Renders the same MIDI files and presets with two builds of kiru_render and compares the WAV files
# byte for byte: a change meant to leave the engine's output alone must give identical files.
#   bench/engine/compare_renders.sh OLD_KIRU_RENDER NEW_KIRU_RENDER [FILES] [SEED]
# FILES random MIDI files (default 12, each 8 s with every channel busy: notes, bends, controllers,
# pedals, pressures, kit notes on channel 10) are each rendered with the default patches and with
# random synth presets in parts 0, 1 and 2 (synth modes 0 to 5, either filter mode). Prints one
# line per render that differs and a summary; exits 1 when any differs.
# NEW_RUNNER runs the new build through a command: NEW_RUNNER="env SOLVANE_ENGINE_SCALAR=1" holds
# its scalar forms to the old build's output, and NEW_RUNNER="valgrind --tool=none -q" runs it on
# valgrind's processor (AVX2, no AVX-512), as an AVX2 machine would.
set -euo pipefail
cd "$(dirname "$0")/../.."

old="$1"
new="$2"
files="${3:-12}"
seed="${4:-1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$files" "$seed" source/engine/dsp/EngineParameterTables.cpp <<'PY'
import random, re, sys, mido
from xml.sax.saxutils import quoteattr
work, files, seed, tables = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = random.Random(seed)

# The synth patch's rows are the first table of the file: (id, minimum, maximum) in byte order.
text = open(tables).read()
first = text[:text.index('mixPatch')]
rows = [(m.group(1), int(m.group(2)), int(m.group(3)))
        for m in re.finditer(r'row \("[^"]*", "([^"]*)", (-?\d+), (-?\d+)\)', first) if m.group(1)]

def preset(path, mode):
    values = {}
    for ident, lo, hi in rows:
        values[ident] = rng.randint(lo, hi)
    values['synthMode'] = mode
    values['ampEnvSustain'] = rng.choice([200, 255, values['ampEnvSustain']])
    values['outputLevel'] = rng.randint(60, 127) if 'outputLevel' in values else None
    attrs = ' '.join('%s=%s' % (k, quoteattr(str(v))) for k, v in values.items() if v is not None)
    with open(path, 'w') as f:
        f.write('<PresetEntry><SoundPreset><SynthPatch %s/></SoundPreset></PresetEntry>\n' % attrs)

def midi(path):
    mid = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack(); mid.tracks.append(track)
    track.append(mido.MetaMessage('set_tempo', tempo=rng.choice([400000, 500000, 600000]), time=0))
    held = []
    ticks = 0
    end = 8 * 2 * 480
    while ticks < end:
        dt = rng.choice([0, 0, 0, 5, 20, 60, 120, 240])
        ticks += dt
        channel = rng.choice([0, 0, 1, 1, 2, 9, 9, rng.randint(0, 15)])
        kind = rng.random()
        if kind < 0.45:
            note = rng.randint(20, 100) if channel != 9 else rng.randint(30, 90)
            track.append(mido.Message('note_on', channel=channel, note=note, velocity=rng.randint(1, 127), time=dt))
            held.append((channel, note))
        elif kind < 0.75 and held:
            channel, note = held.pop(rng.randrange(len(held)))
            track.append(mido.Message('note_off', channel=channel, note=note, velocity=rng.randint(0, 127), time=dt))
        elif kind < 0.83:
            track.append(mido.Message('pitchwheel', channel=channel, pitch=rng.randint(-8192, 8191), time=dt))
        elif kind < 0.93:
            control = rng.choice([1, 2, 74, 113, 91, 92, 64, 66, 7, 10])
            track.append(mido.Message('control_change', channel=channel, control=control, value=rng.randint(0, 127), time=dt))
        elif kind < 0.97:
            track.append(mido.Message('aftertouch', channel=channel, value=rng.randint(0, 127), time=dt))
        else:
            note = held[-1][1] if held else 60
            track.append(mido.Message('polytouch', channel=channel, note=note, value=rng.randint(0, 127), time=dt))
    for channel, note in held:
        track.append(mido.Message('note_off', channel=channel, note=note, velocity=64, time=0))
    mid.save(path)

with open(work + '/jobs', 'w') as jobs:
    for i in range(files):
        m = '%s/song%d.mid' % (work, i)
        midi(m)
        jobs.write('%s\n' % m)
        for part in range(3):
            p = '%s/song%d-part%d.veltpreset' % (work, i, part)
            preset(p, (i + part) % 6)
            jobs.write('%s %s %d\n' % (m, p, part))
PY

renders=0
differ=0
while read -r mid preset part; do
    args=(--midi "$mid" --tail 1)
    [ -n "${preset:-}" ] && args+=(--preset "$preset" --part "$part")
    "$old" "${args[@]}" --out "$work/old.wav" > /dev/null
    ${NEW_RUNNER:-} "$new" "${args[@]}" --out "$work/new.wav" > /dev/null
    renders=$((renders + 1))
    if ! cmp -s "$work/old.wav" "$work/new.wav"; then
        differ=$((differ + 1))
        echo "differs: $(basename "$mid") ${preset:+$(basename "$preset") part $part}"
    fi
done < "$work/jobs"

echo "$renders renders, $differ differ"
[ "$differ" -eq 0 ]
