#!/usr/bin/env bash
# Installs what tarnwick needs, builds it, converts the bundled example to value-form JSON with
# the C library, installs the Python module with pip (no download: the build backend is in the
# tree) and converts the example to a JSON document with it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF
cmake --build build -j2
./build/tarnwick_parse_file examples/conversation.twk
python3 -m pip install --no-index --no-build-isolation .
(cd / && python3 -c "import tarnwick; print(tarnwick.__all__)")
python3 examples/to_document.py examples/conversation.twk
