#!/usr/bin/env bash
# Builds the device link's libFuzzer targets with clang (a small build of their own, in
# build/fuzz-comm) and runs each for a bounded time; exits non-zero when a target finds a crash.
#   scripts/fuzz-comm.sh            every target, FUZZ_SECONDS (default 20) each
#   scripts/fuzz-comm.sh <target>   only the named targets
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-20}"
build=build/fuzz-comm
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(FrameParserFuzzer SysExUnpackerFuzzer)

CC=clang CXX=clang++ cmake -S tests/fuzz/comm -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug > /dev/null
cmake --build "$build" -j 4 --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for target in "${targets[@]}"; do
    # A working corpus of its own, seeded from the checked-in one, so runs never change the sources.
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    cp -n "tests/fuzz/comm/corpus/$target"/* "$corpus"/
    log="$build/$target.log"
    echo "fuzz-comm.sh: $target for ${seconds}s"
    if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$build/$target-" "$corpus" > "$log" 2>&1; then
        tail -n 80 "$log" >&2
        echo "fuzz-comm.sh: $target failed; the failing input is in $build/$target-*" >&2
        exit 1
    fi
    grep -E '^(Done|stat::new_units_added)' "$log"
done
