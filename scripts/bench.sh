#!/usr/bin/env bash
# Builds the library in release mode and runs the C benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=ON
cmake --build build-bench -j"$(nproc)"
./build-bench/bench/bench_c_api "$@"
./build-bench/bench/bench_document "$@"
