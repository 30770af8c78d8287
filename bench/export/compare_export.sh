#!/bin/sh
# The song export's three kinds through kiru_export, each beside a baseline on the same input:
#   MIDI  four dense 64-bar loops, repeat 1 and 8, beside song_to_midi on the same song file;
#   WAV   the song at 120 BPM, 4 repeats, on one core, beside kiru_render on the exported MIDI
#         (both with the engine's default sounds), with peak memory;
#   MP4   the same at 1562 x 1562 and 24000/1001 fps, beside ffmpeg encoding the same picture
#         (raw RGBA, looped) and the same render (raw float) with the same codecs, preset, tune,
#         threads and cores.
# Goals: MIDI under 500 ms (repeat 1); WAV at least 100 x real time; MP4 at least 4 x real time.
# Usage: compare_export.sh BUILD_DIR (a Release tree with kiru_export, kiru_render, song_to_midi).
# CORE picks the one core of the WAV rows (0, the issue's figure; core 0 takes the interrupts on
# some machines, so quote another beside it), CORES the MP4 rows' cores (0-3).
set -e
build=$(cd "${1:?usage: compare_export.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOLVANE_DOCUMENTS_DIR="$work/docs" SOLVANE_PUBLIC_DOCUMENTS_DIR="$work/pub" SOLVANE_TEMP_DIR="$work/tmp"
mkdir -p "$SOLVANE_DOCUMENTS_DIR" "$SOLVANE_PUBLIC_DOCUMENTS_DIR" "$SOLVANE_TEMP_DIR"

notes=$(/usr/bin/python3 "$here/make_dense_song.py" "$work/song.xml")
echo "song: $notes in four 64-bar loops, 120 BPM; load: $(cut -d' ' -f1-3 /proc/loadavg)"

# best COMMAND...: the least wall time of $runs runs, in ms, and that run's peak RSS in MB.
runs=3
best() {
    bestMs=""
    for run in $(seq "$runs"); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; exit 1; }
        read -r wall kb < "$work/time"
        ms=$(awk "BEGIN { printf \"%d\", $wall * 1000 }")
        if [ -z "$bestMs" ] || [ "$ms" -lt "$bestMs" ]; then bestMs=$ms; bestMb=$((kb / 1024)); fi
    done
}

row() { printf '%-44s %9s ms %7s MB  %s\n' "$1" "$2" "$3" "$4"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

echo "--- MIDI"
for repeat in 1 8; do
    best "$build/tools/song_export/kiru_export" --type midi --song "$work/song.xml" --out "$work/song.mid" --repeat "$repeat"
    ours=$bestMs; row "kiru_export midi, repeat $repeat" "$ours" "$bestMb"
    best "$build/tools/song_to_midi/song_to_midi" "$work/song.xml" "$work/base.mid" "$repeat"
    row "song_to_midi, repeat $repeat" "$bestMs" "$bestMb" "ratio $(ratio "$ours" "$bestMs")"
done

core=${CORE:-0}
echo "--- WAV (core $core, 4 repeats)"
"$build/tools/song_export/kiru_export" --type midi --song "$work/song.xml" --out "$work/song4.mid" --repeat 4 > /dev/null
best taskset -c "$core" "$build/tools/song_export/kiru_export" --type audio --song "$work/song.xml" --out "$work/song.wav" --repeat 4
ours=$bestMs
seconds=$(soxi -D "$work/song.wav")
row "kiru_export audio" "$ours" "$bestMb" "$(awk "BEGIN { printf \"%.0f\", $seconds * 1000 / $ours }") x real time ($seconds s)"
best taskset -c "$core" "$build/tools/render/kiru_render" --midi "$work/song4.mid" --out "$work/base.wav"
row "kiru_render on the exported MIDI" "$bestMs" "$bestMb" "$(awk "BEGIN { printf \"%.0f\", $(soxi -D "$work/base.wav") * 1000 / $bestMs }") x real time; ratio $(ratio "$ours" "$bestMs")"

# The MP4s take minutes each: one run of each.
runs=1
cores=${CORES:-0-3}
echo "--- MP4 (cores $cores, 4 repeats, one run each)"
best taskset -c "$cores" "$build/tools/song_export/kiru_export" --type video --song "$work/song.xml" --out "$work/song.mp4" --repeat 4
ours=$bestMs
row "kiru_export video" "$ours" "$bestMb" "$(awk "BEGIN { printf \"%.1f\", $seconds * 1000 / $ours }") x real time"
still="$root/resources/images/Save_Export_Video_Static_Image_Save_to_Camera_Roll_Kiru.png"
ffmpeg -v error -y -i "$still" -f rawvideo -pix_fmt rgba "$work/still.rgba"
ffmpeg -v error -y -i "$work/song.wav" -f f32le -ar 48000 -ac 2 "$work/song.f32"
best taskset -c "$cores" ffmpeg -v error -y \
    -f rawvideo -pix_fmt rgba -s 1562x1562 -framerate 24000/1001 -stream_loop -1 -i "$work/still.rgba" \
    -f f32le -ar 48000 -ac 2 -i "$work/song.f32" -shortest \
    -c:v libx264 -preset veryfast -tune stillimage -g 240 -pix_fmt yuv420p \
    -c:a aac -b:a 192k "$work/base.mp4"
row "ffmpeg from raw picture and render" "$bestMs" "$bestMb" "$(awk "BEGIN { printf \"%.1f\", $seconds * 1000 / $bestMs }") x real time; ratio $(ratio "$ours" "$bestMs")"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
