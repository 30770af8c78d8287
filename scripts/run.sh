#!/usr/bin/env bash
# Builds the program (Release) and starts it; arguments are passed on to it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# The "release" preset of CMakePresets.json, shared with the benchmarks: only the program is built.
build=build/release
cmake --preset release > /dev/null
cmake --build "$build" -j "$(nproc)" --target SolvaneApp

# The program's file is named after the product; the build says where it put it.
exec "$(< "$build/SolvaneApp.path")" "$@"
