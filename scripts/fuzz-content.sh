#!/usr/bin/env bash
# Builds the content model's libFuzzer targets with clang (a small build of their own, in
# build/fuzz-content) and runs each for a bounded time; exits non-zero when a target finds a crash.
#   scripts/fuzz-content.sh            every target, FUZZ_SECONDS (default 25) each
#   scripts/fuzz-content.sh <target>   only the named targets
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-25}"
build=build/fuzz-content
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(content_record_fuzzer)

CC=clang CXX=clang++ cmake -S tests/fuzz/content -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$build" -j 4 --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for target in "${targets[@]}"; do
    # A working corpus of its own, seeded from the checked-in one, so runs never change the sources.
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    cp -n tests/fuzz/content/corpus/* "$corpus"/
    log="$build/$target.log"
    echo "fuzz-content.sh: $target for ${seconds}s"
    if ! "$build/$target" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
            -artifact_prefix="$build/$target-" "$corpus" > "$log" 2>&1; then
        tail -n 80 "$log" >&2
        echo "fuzz-content.sh: $target failed; the failing input is in $build/$target-*" >&2
        exit 1
    fi
    grep -E '^(Done|stat::new_units_added)' "$log"
done
