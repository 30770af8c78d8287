#!/usr/bin/env bash
# Builds every test and runs them all through CTest; exits non-zero on any failure.
#   scripts/test.sh            the test build (AddressSanitizer and UndefinedBehaviorSanitizer)
#   scripts/test.sh --tsan     a ThreadSanitizer build, running the suites labelled "threaded"
#   scripts/test.sh -R <regex> only the tests whose names match (passed on to CTest)
# The full test build also builds the fuzz targets (tests/fuzz, clang's libFuzzer) and runs each
# for SOLVANE_FUZZ_SECONDS (default 20; 0 skips them; skipped too when CTest arguments are given).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=asan
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --tsan) mode=tsan ;;
        *) ctest_args+=("$1") ;;
    esac
    shift
done

scripts/setup.sh

jobs=$(nproc)
if [ "$mode" = tsan ]; then
    build=build/tsan
    sanitize=thread
    ctest_args+=(-L threaded)
else
    build=build/test
    sanitize=address,undefined
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSOLVANE_SANITIZE="$sanitize" \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DSOLVANE_BUILD_TESTS=ON -DSOLVANE_BUILD_BENCH=ON > /dev/null
cmake --build "$build" -j "$jobs"

# GUI tests need a display: start a private X server when there is none.
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 20 -u "$displayfd" display_number
    export DISPLAY=":$display_number"
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"

# Fuzz targets first, so that CTest's summary stays the last thing printed; their verdict counts
# after the tests ran.
fuzz_failed=0
fuzz_seconds=${SOLVANE_FUZZ_SECONDS:-$([ ${#ctest_args[@]} -eq 0 ] && echo 20 || echo 0)}
if [ "$mode" = asan ] && [ "$fuzz_seconds" -gt 0 ]; then
    cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ > /dev/null
    cmake --build build/fuzz -j "$jobs" > /dev/null
    for target in frame_parser sysex_unpacker; do
        mkdir -p "build/fuzz/work/$target"
        if build/fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
               -artifact_prefix="build/fuzz/$target-" "build/fuzz/work/$target" "tests/fuzz/corpus/$target" \
               > "build/fuzz/$target.log" 2>&1; then
            echo "fuzz_$target: clean after $(grep -o 'Done [0-9]* runs' "build/fuzz/$target.log" | tail -1 | cut -d' ' -f2) runs"
        else
            echo "fuzz_$target: FAILED (build/fuzz/$target.log):"
            tail -40 "build/fuzz/$target.log"
            fuzz_failed=1
        fi
    done
fi

ctest_status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "${ctest_args[@]}" || ctest_status=$?
[ "$fuzz_failed" -eq 0 ] || exit 1
exit "$ctest_status"
