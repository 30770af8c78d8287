#!/bin/sh
# The WAV export of two builds side by side: the bench song (120 BPM, 4 repeats) through each
# build's kiru_export on one core, the two alternating run for run so that load falls on both,
# and kiru_render on the exported MIDI in the same rounds. Prints each run, then the best wall
# time, the CPU time of that run and the peak memory per binary, the x real time figures and
# their ratios; the two WAV files must be equal byte for byte.
# Usage: compare_builds.sh OLD_BUILD NEW_BUILD (Release trees); RUNS (5) rounds, CORE (0).
set -e
old=$(cd "${1:?usage: compare_builds.sh OLD_BUILD NEW_BUILD}" && pwd)
new=$(cd "${2:?usage: compare_builds.sh OLD_BUILD NEW_BUILD}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
core=${CORE:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOLVANE_DOCUMENTS_DIR="$work/docs" SOLVANE_PUBLIC_DOCUMENTS_DIR="$work/pub" SOLVANE_TEMP_DIR="$work/tmp"
mkdir -p "$SOLVANE_DOCUMENTS_DIR" "$SOLVANE_PUBLIC_DOCUMENTS_DIR" "$SOLVANE_TEMP_DIR"

/usr/bin/python3 "$here/make_dense_song.py" "$work/song.xml" > /dev/null
"$new/tools/song_export/kiru_export" --type midi --song "$work/song.xml" --out "$work/song4.mid" --repeat 4 > /dev/null
echo "core $core, $runs rounds; load: $(cut -d' ' -f1-3 /proc/loadavg)"

# measure NAME COMMAND...: one run; appends "wall_ms cpu_ms peak_mb" to $work/NAME.
measure() {
    name=$1; shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" taskset -c "$core" "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; exit 1; }
    awk -v name="$name" '{ printf "%d %d %d\n", $1 * 1000, ($2 + $3) * 1000, $4 / 1024 }' "$work/time" >> "$work/$name"
    printf '  %-8s %s\n' "$name" "$(tail -n 1 "$work/$name")"
}

for round in $(seq "$runs"); do
    echo "round $round (wall ms, cpu ms, peak MB)"
    measure old "$old/tools/song_export/kiru_export" --type audio --song "$work/song.xml" --out "$work/old.wav" --repeat 4
    measure new "$new/tools/song_export/kiru_export" --type audio --song "$work/song.xml" --out "$work/new.wav" --repeat 4
    measure render "$new/tools/render/kiru_render" --midi "$work/song4.mid" --out "$work/render.wav"
done

cmp "$work/old.wav" "$work/new.wav" && echo "old and new WAV files are equal"
seconds=$(soxi -D "$work/new.wav")
renderSeconds=$(soxi -D "$work/render.wav")
for name in old new render; do
    length=$seconds
    [ "$name" = render ] && length=$renderSeconds
    sort -n "$work/$name" | head -n 1 | awk -v name="$name" -v s="$length" \
        '{ printf "%-8s best %6d ms (cpu %6d ms) %5d MB  %6.1f x real time\n", name, $1, $2, $3, s * 1000 / $1 }'
done | tee "$work/best"
awk '{ ms[$1] = $3 } END { printf "new / old %.3f, old / render %.3f, new / render %.3f\n", ms["new"] / ms["old"], ms["old"] / ms["render"], ms["new"] / ms["render"] }' "$work/best"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
