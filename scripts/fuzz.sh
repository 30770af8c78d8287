#!/usr/bin/env bash
# Builds one suite of libFuzzer targets with clang (a small build of its own, in build/fuzz-<suite>)
# and runs each target for a bounded time; exits non-zero when a target finds a crash.
#   scripts/fuzz.sh <suite> [target...]    suite: a folder under tests/fuzz (content, comm, engine, looper, commands, samples, library)
# Each suite's folder has a file "targets" (one target per line, then any libFuzzer options for it)
# and its seed corpus in corpus/<target>/ or, shared by all targets, in corpus/.
# FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

suite="${1:?usage: scripts/fuzz.sh <suite> [target...]}"
shift
source_dir="tests/fuzz/$suite"
build="build/fuzz-$suite"
seconds="${FUZZ_SECONDS:-20}"

declare -A options
all_targets=()
while read -r target rest; do
    [ -n "$target" ] && [ "${target:0:1}" != "#" ] || continue
    all_targets+=("$target")
    options[$target]="$rest"
done < "$source_dir/targets"

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for target in "${targets[@]}"; do
    # A working corpus of its own, seeded from the checked-in one, so runs never change the sources.
    corpus="$build/corpus-$target"
    seeds="$source_dir/corpus/$target"
    [ -d "$seeds" ] || seeds="$source_dir/corpus"
    mkdir -p "$corpus"
    find "$seeds" -maxdepth 1 -type f -exec cp -n {} "$corpus"/ \;

    log="$build/$target.log"
    echo "fuzz.sh: $suite/$target for ${seconds}s"
    # shellcheck disable=SC2086
    if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            ${options[$target]:-} -artifact_prefix="$build/$target-" "$corpus" > "$log" 2>&1; then
        tail -n 80 "$log" >&2
        echo "fuzz.sh: $target failed; the failing input is in $build/$target-*" >&2
        exit 1
    fi
    grep -E '^(Done|stat::new_units_added)' "$log"
done
