#!/usr/bin/env bash
# Installs what tarnwick needs, builds it, installs it (header, libtarnwick.so, the tarnwick
# command, pkg-config file, CMake package) under /usr/local, or under $PREFIX when set, converts
# the bundled example to value-form JSON with the installed command, then installs the Python
# module with pip (no download: the build backend is in the tree) and converts the example to a
# JSON document with it.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${PREFIX:-/usr/local}
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build build -j2
cmake --install build
# Refresh the loader's cache so that programs, ctypes and koffi find libtarnwick.so.0 by name.
ldconfig
"$prefix/bin/tarnwick" parse examples/conversation.twk
python3 -m pip install --no-index --no-build-isolation .
(cd / && python3 -c "import tarnwick; print(tarnwick.__all__)")
python3 examples/to_document.py examples/conversation.twk
