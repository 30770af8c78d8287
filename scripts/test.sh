#!/usr/bin/env bash
# Builds every test and runs them all through CTest; exits non-zero on any failure.
#   scripts/test.sh            the test build (AddressSanitizer and UndefinedBehaviorSanitizer)
#   scripts/test.sh --tsan     a ThreadSanitizer build, running the suites labelled "threaded"
#   scripts/test.sh -R <regex> only the tests whose names match (passed on to CTest), each test
#                              case on its own; without arguments the suites run as shards
# At its end it prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=()
stage_started=$SECONDS
stage_done() {
    stages+=("$(printf '%-12s %5d s' "$1" $((SECONDS - stage_started)))")
    stage_started=$SECONDS
}
print_stages() {
    [ ${#stages[@]} -gt 0 ] || return 0
    echo "test.sh: time by stage"
    printf '  %s\n' "${stages[@]}"
    printf '  %-12s %5d s\n' total "$SECONDS"
}

mode=asan
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --tsan) mode=tsan ;;
        *) ctest_args+=("$1") ;;
    esac
    shift
done

# Whether the caller chose tests (then each case runs on its own) or runs them all.
chosen=${#ctest_args[@]}

scripts/setup.sh
stage_done setup

jobs=$(nproc)
# The build folders, their options and the tests' environment are the presets of CMakePresets.json
# ("test" and "tsan"); this script adds only the steps.
if [ "$mode" = tsan ]; then
    preset=tsan
else
    preset=test
fi
build=build/$preset

# Precompiled JUCE and GoogleTest headers take a sixth off the processor time of a build from
# nothing, as on a fresh machine, but the compiler cache cannot keep the compiles that use them. So
# a build folder's first configure chooses: with them, unless the compiler cache is in use and has
# something to give.
precompiled=()
if [ ! -f "$build/CMakeCache.txt" ]; then
    cached=0
    if command -v ccache > /dev/null && [ -z "${CCACHE_DISABLE:-}" ]; then
        cached=$(ccache --print-stats 2> /dev/null | awk '$1 == "files_in_cache" { print $2 }')
    fi
    if [ "${cached:-0}" -gt 0 ]; then
        precompiled=(-DSOLVANE_PRECOMPILED_HEADERS=OFF)
    else
        precompiled=(-DSOLVANE_PRECOMPILED_HEADERS=ON)
    fi
fi

cmake --preset "$preset" "${precompiled[@]}" > /dev/null
cmake --build "$build" -j "$jobs"
stage_done build

# GUI tests need a display: a private X server when there is none.
source scripts/private_display.sh
side_builds=0
cleanup() {
    [ "$side_builds" -eq 0 ] || kill -- -"$(cat "$side_group")" 2> /dev/null || true
    stop_private_display
    print_stages
}
trap cleanup EXIT
start_private_display

# Beside the unit tests and the end-to-end runs, which leave a third to a half of the processors'
# time idle as they wait on peers, timers and the X server, the benchmarks are compiled and the fuzz
# targets built, at the lowest processor and disk priority so that the tests keep what they use;
# what is left of it is waited for after the end-to-end runs.
if [ "$mode" = asan ] && [ "$chosen" -eq 0 ]; then
    side_log="$build/side-builds.log" side_group="$build/side-builds.group"
    # A process group of its own, whose number it writes down, so that an early exit stops all of it.
    # Its own session too, which the kernel's automatic grouping would give an equal share of the
    # processors beside the tests' session whatever the processes' nice: the group's nice is set.
    nice -n 19 ionice -c 3 setsid -w bash -c \
        'echo $$ > "$3"; echo 19 2> /dev/null > /proc/self/autogroup
         cmake --build "$1" -j "$2" --target solvane_benchmarks && scripts/fuzz.sh --build-all' \
        side-builds "$build" "$jobs" "$side_group" > "$side_log" 2>&1 &
    side_builds=$!
fi

# Without arguments every suite runs as its shards (a process runs a share of the suite's cases);
# with arguments, such as -R, each matching case runs on its own.
if [ "$chosen" -eq 0 ]; then
    unit_selection=(-LE '^(e2e|program|case)$')
else
    unit_selection=(-LE '^(e2e|program|shard)$')
fi
status=0
# Each shard leaves its GoogleTest report in test-reports: what CTest's "Passed" does not say (the
# cases skipped and why, the kernel forms run and skipped) is printed from them.
rm -rf "$build/test-reports"
ctest --preset "$preset" -j "$jobs" --timeout 300 "${unit_selection[@]}" "${ctest_args[@]}" \
    || status=$?
if [ "$chosen" -eq 0 ]; then
    /usr/bin/python3 tests/build/shard_report.py "$build/test-reports" || status=$?
fi
stage_done "unit tests"

# The end-to-end runs drive the whole program, each through an X server of its own, side by side
# but never beside the unit tests; with them the runs of the real program against the device peer
# (label "program"). A run that fails leaves its screenshots, the program's log and the peer's
# record in its build folder and prints what differed. It runs once: every wait in it is on the
# program's barrier or on what the program or the peer did, not on the machine's speed.
# The runs mostly wait on the program, the peer and the X server (two of them leave two cores more
# than half idle), so on up to four processors twice as many run as there are processors. Not on
# more: sixteen at once on eight cores gain nothing over eight and fail time checks that eight pass.
if [ "$mode" = asan ]; then
    e2e_jobs=$(( jobs <= 4 ? jobs * 2 : jobs ))
    ctest --preset "$preset" -j "$e2e_jobs" --timeout 420 -L '^(e2e|program)$' \
        "${ctest_args[@]}" || status=$?
    stage_done end-to-end
    if [ "$side_builds" -ne 0 ] && [ "$status" -eq 0 ]; then
        side_status=0
        wait "$side_builds" || side_status=$?
        side_builds=0
        if [ "$side_status" -ne 0 ]; then
            tail -n 60 "$side_log" >&2
            echo "test.sh: the benchmarks' or the fuzz targets' build failed (all of it in $side_log)" >&2
            status=$side_status
        fi
        stage_done "bench+fuzz build"
    fi
fi
[ "$status" -eq 0 ] || exit "$status"

# The content decoders', the link's, the engine's, the looper's, the sample files' and the library
# reader's libFuzzer targets (built beside the tests): every target for its 20 s, as
# many side by side as there are processors.
if [ "$mode" = asan ] && [ "$chosen" -eq 0 ]; then
    scripts/fuzz.sh --all
    stage_done fuzz
fi
