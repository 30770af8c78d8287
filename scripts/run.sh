#!/usr/bin/env bash
# Builds the program (Release) and starts it; arguments are passed on to it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSOLVANE_BUILD_TESTS=OFF -DSOLVANE_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target SolvaneApp

# The program's file is named after the product; the build says where it put it.
exec "$(< "$build/SolvaneApp.path")" "$@"
