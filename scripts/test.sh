#!/usr/bin/env bash
# Builds every test and runs them all through CTest; exits non-zero on any failure.
#   scripts/test.sh            the test build (AddressSanitizer and UndefinedBehaviorSanitizer)
#   scripts/test.sh --tsan     a ThreadSanitizer build, running the suites labelled "threaded"
#   scripts/test.sh -R <regex> only the tests whose names match (passed on to CTest)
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

# GUI tests need a display: start a private X server when there is none. -noreset: a server that
# resets when its last client leaves drops a client connecting at that moment, and parallel tests
# come and go all the time (a test died of SIGPIPE on its X connection).
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -noreset > /dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 20 -u "$displayfd" display_number
    export DISPLAY=":$display_number"
fi

# Tests draw with JUCE's software renderer: Mesa's software OpenGL (all a CI machine has) leaves
# blocks behind at exit that LeakSanitizer reports and no suppression can name.
export SOLVANE_NO_OPENGL=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The crash handler, like any, does what a signal handler should not; that is its job.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:suppressions=$PWD/tests/tsan.supp"

status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -LE e2e "${ctest_args[@]}" || status=$?

# The end-to-end runs drive the whole program through an X server, one at a time. A run that fails
# leaves its screenshots, the program's log and the peer's record in its build folder and prints
# what differed; it is run once more before it counts as failed, as such a run also depends on
# the machine's X server and scheduling.
if [ "$mode" = asan ]; then
    ctest --test-dir "$build" --output-on-failure --timeout 420 -L e2e --repeat until-pass:2 "${ctest_args[@]}" \
        || status=$?
fi
[ "$status" -eq 0 ] || exit "$status"

# The content decoders', the link's, the engine's, the looper's, the sample files' and the library
# reader's libFuzzer targets: small clang builds of their own, then every target for its 20 s, as
# many side by side as there are processors.
if [ "$mode" = asan ] && [ ${#ctest_args[@]} -eq 0 ]; then
    scripts/fuzz.sh --all
fi
