#!/usr/bin/env bash
# The benchmark suite in one command: builds a release library and module, generates the seeded
# data sets, measures the C conversions (Google Benchmark) and the Python module against the
# standard json module and ujson in one process, and prints one table.
# Extra arguments go to the C benchmark (e.g. --benchmark_min_time=2).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
dpkg -s python3-ujson >/dev/null 2>&1 || {
  DEBIAN_FRONTEND=noninteractive apt-get update -q && apt-get install -y -q --no-install-recommends python3-ujson
} || echo "ujson not installed: its column stays empty"
cmake --preset bench > /dev/null
cmake --build --preset bench > /dev/null
/usr/bin/python3 bench/make_datasets.py build-bench/data
TARNWICK_BENCH_DATA=build-bench/data ./build-bench/bench/bench_datasets --benchmark_format=json "$@" \
  > build-bench/c_bench.json 2> /dev/null
# Debian's interpreter, where Debian's ujson lives; the abi3 module loads in any CPython >= 3.10.
PYTHONPATH=build-bench/python /usr/bin/python3 bench/bench_python.py build-bench/data build-bench/c_bench.json
