#!/usr/bin/env bash
# The npm package against JSON.parse in Node.js on the benchmark data sets (bench/make_datasets.py):
# builds the package (scripts/npm_package.sh; TARNWICK_WASM_OPT=-Oz for the size build), writes
# the data into build-npm/data and prints one table (bench/bench_wasm.mjs). Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/npm_package.sh
python3 bench/make_datasets.py build-npm/data
node bench/bench_wasm.mjs build-npm/data build-npm/package
