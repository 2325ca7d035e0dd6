#!/usr/bin/env bash
# The benchmark suite in one command: builds a release library and module, generates the seeded
# data sets, measures the C conversions (Google Benchmark) and the Python module against the
# standard json module, orjson and ujson in one process, and prints one table.
# Extra arguments go to the C benchmark (e.g. --benchmark_min_time=2).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
dpkg -s python3-ujson >/dev/null 2>&1 || {
  DEBIAN_FRONTEND=noninteractive apt-get update -q && apt-get install -y -q --no-install-recommends python3-ujson
} || echo "ujson not installed: its column stays empty"
# The Python comparison runs under the first interpreter on PATH that imports orjson (on our
# machines pyenv's python3), else Debian's, which has ujson; the module is configured for it.
PYTHON=/usr/bin/python3
for candidate in python3 python3.13 python3.12 python3.11 python3.10; do
  if command -v "$candidate" > /dev/null && "$candidate" -c 'import orjson' 2> /dev/null; then
    PYTHON=$(command -v "$candidate")
    break
  fi
done
"$PYTHON" -c 'import orjson' 2> /dev/null || echo "orjson cannot be imported by any python3 on PATH: its column stays empty"
cmake --preset bench -DPython3_EXECUTABLE="$PYTHON" > /dev/null
cmake --build --preset bench > /dev/null
/usr/bin/python3 bench/make_datasets.py build-bench/data
TARNWICK_BENCH_DATA=build-bench/data ./build-bench/bench/bench_datasets --benchmark_format=json "$@" \
  > build-bench/c_bench.json 2> /dev/null
# The abi3 module loads in any CPython >= 3.10; a library the interpreter lacks leaves its column empty.
PYTHONPATH=build-bench/python "$PYTHON" bench/bench_python.py build-bench/data build-bench/c_bench.json
