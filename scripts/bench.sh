#!/usr/bin/env bash
# Builds the benchmarks in a Release build of their own (build/release, with the test harness that
# several of them drive) and runs one of them; scripts/test.sh only compiles them.
#   scripts/bench.sh                     build every benchmark
#   scripts/bench.sh <name> [args...]    build the benchmark <name> (engine_bench, views_bench, ...)
#                                        and run it with the arguments given (Google Benchmark's own,
#                                        such as --benchmark_filter=<regex>)
# The window benchmarks (views_bench, settings_bench, samples_ui_bench) need a display: it runs
# them under a private Xvfb when there is none. Figures worth quoting are ratios against the
# benchmark's own baseline, run side by side (bench/CMakeLists.txt lists what each measures).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# The "release" preset of CMakePresets.json, which scripts/run.sh builds the program in too.
build=build/release
cmake --preset release > /dev/null

if [ $# -eq 0 ]; then
    cmake --build "$build" -j "$(nproc)" --target solvane_benchmarks
    exit 0
fi

name="$1"
shift
cmake --build "$build" -j "$(nproc)" --target "$name"
program=$(find "$build/bench" -type f -name "$name" -perm -u+x | head -n 1)
if [ -z "$program" ]; then
    echo "bench.sh: no benchmark program named $name in $build/bench" >&2
    exit 1
fi

source scripts/private_display.sh
trap stop_private_display EXIT
if [ -z "${DISPLAY:-}" ]; then
    start_private_display
    /usr/bin/python3 bench/support/intern_wm_atoms.py
fi
export SOLVANE_NO_OPENGL=1 SOLVANE_AUDIO_DEVICE="${SOLVANE_AUDIO_DEVICE:-null}"
"$program" "$@"
