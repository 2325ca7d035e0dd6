#!/usr/bin/env bash
# Builds the tarnwick command and the Python module, installs gpt-tokenizer from npm (once), and
# prints the token counts of the samples under bench/tokens/ as markdown tables.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/node_deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=ON \
  -DTARNWICK_BUILD_PYTHON=ON >/dev/null
cmake --build build-bench -j2 --target tarnwick_cli tarnwick_python >/dev/null
node bench/token_count.mjs build-bench/src/cli/tarnwick build-bench/python
