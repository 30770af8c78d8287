#!/usr/bin/env bash
# Builds suites of libFuzzer targets with clang (one build for all suites, in build/fuzz, so that
# what they share is compiled once) and runs each target for a bounded time; exits non-zero when a
# target finds a crash.
#   scripts/fuzz.sh <suite> [target...]    suite: a folder under tests/fuzz (content, comm, engine, looper, commands, samples, library)
#   scripts/fuzz.sh --all                  every suite: all builds first, then all targets side by side
#   scripts/fuzz.sh --build-all            every suite's targets built, none run
# Each suite's folder has a file "targets" (one target per line, then any libFuzzer options for it)
# and its seed corpus in corpus/<target>/ or, shared by all targets, in corpus/.
# FUZZ_SECONDS sets the time per target (default 20). With --all, at most FUZZ_JOBS targets run at
# once (default: the number of processors, so that each still has a processor for its time).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-20}"

declare -A options       # "suite/target" -> its libFuzzer options
declare -A suite_targets # suite -> its targets, space-separated

read_targets() {
    local suite="$1" target rest list=()
    while read -r target rest; do
        [ -n "$target" ] && [ "${target:0:1}" != "#" ] || continue
        list+=("$target")
        options[$suite/$target]="$rest"
    done < "tests/fuzz/$suite/targets"
    suite_targets[$suite]="${list[*]}"
}

launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Builds the targets named (every suite's are in one build).
build_targets() {
    CC=clang CXX=clang++ cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" > /dev/null
    cmake --build build/fuzz -j "$(nproc)" --target "$@"
}

# Runs one target for its time; its output goes to build/fuzz/<suite>/<target>.log.
run_target() {
    local suite="$1" target="$2"
    local build="build/fuzz/$suite" seeds="tests/fuzz/$suite/corpus/$target"
    # A working corpus of its own, seeded from the checked-in one, so runs never change the sources.
    local corpus="$build/corpus-$target"
    [ -d "$seeds" ] || seeds="tests/fuzz/$suite/corpus"
    mkdir -p "$corpus"
    find "$seeds" -maxdepth 1 -type f -exec cp -n {} "$corpus"/ \;

    # shellcheck disable=SC2086
    build/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        ${options[$suite/$target]:-} -artifact_prefix="$build/$target-" "$corpus" > "$build/$target.log" 2>&1
}

report() {
    local suite="$1" target="$2" status="$3" build="build/fuzz/$1"
    if [ "$status" -ne 0 ]; then
        tail -n 80 "$build/$target.log" >&2
        echo "fuzz.sh: $target failed; the failing input is in $build/$target-*" >&2
        return 1
    fi
    echo "fuzz.sh: $suite/$target ran ${seconds}s"
    grep -E '^(Done|stat::new_units_added)' "$build/$target.log"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

if [ "${1:-}" = "--all" ] || [ "${1:-}" = "--build-all" ]; then
    suites=()
    for folder in tests/fuzz/*/; do
        [ -f "$folder/targets" ] && suites+=("$(basename "$folder")")
    done
    all_targets=()
    for suite in "${suites[@]}"; do
        read_targets "$suite"
        # shellcheck disable=SC2206
        all_targets+=(${suite_targets[$suite]})
    done
    build_targets "${all_targets[@]}"
    [ "$1" = "--all" ] || exit 0

    # Side by side, each with the same time as on its own; a slot is taken again as soon as one ends.
    jobs_at_once="${FUZZ_JOBS:-$(nproc)}"
    declare -A running=()   # process id -> "suite target"
    failed=0
    finish_one() {
        local pid status=0
        wait -n -p pid "${!running[@]}" || status=$?
        # shellcheck disable=SC2086
        report ${running[$pid]} "$status" || failed=1
        unset "running[$pid]"
    }
    for suite in "${suites[@]}"; do
        for target in ${suite_targets[$suite]}; do
            while [ "${#running[@]}" -ge "$jobs_at_once" ]; do finish_one; done
            echo "fuzz.sh: $suite/$target for ${seconds}s"
            run_target "$suite" "$target" &
            running[$!]="$suite $target"
        done
    done
    while [ "${#running[@]}" -gt 0 ]; do finish_one; done
    exit "$failed"
fi

suite="${1:?usage: scripts/fuzz.sh <suite> [target...] | --all}"
shift
read_targets "$suite"
targets=("$@")
# shellcheck disable=SC2206
[ ${#targets[@]} -gt 0 ] || targets=(${suite_targets[$suite]})
build_targets "${targets[@]}"

for target in "${targets[@]}"; do
    echo "fuzz.sh: $suite/$target for ${seconds}s"
    status=0
    run_target "$suite" "$target" || status=$?
    report "$suite" "$target" "$status"
done
