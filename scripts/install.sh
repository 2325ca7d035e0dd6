#!/usr/bin/env bash
# Installs what tarnwick needs, builds it, and converts the bundled example to value-form JSON.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
./build/tarnwick_parse_file examples/conversation.twk
