#!/usr/bin/env bash
# Runs the whole test suite: a release build, its C++ tests, then the Python tests under every
# CPython 3.10 to 3.13 found, and once (under 3.11) the grammars held by the engines that use them;
# the npm package (scripts/npm_test.sh) after the release build, whose C library it is held to;
# then the same C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the Python
# tests once more against the sanitized module.
# Both builds are CMake presets (CMakePresets.json), where warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/test_deps.sh

python3 scripts/check_layers.py
cmake --workflow --preset dev
# The npm package (WebAssembly) against the C library just built, and its playground in Chromium.
bash scripts/npm_test.sh
bash scripts/test_python.sh build -m "not engines"
TARNWICK_PYTHONS=3.11 bash scripts/test_python.sh build -m engines

cmake --workflow --preset sanitize
# The interpreter is not instrumented, so the runtimes are preloaded and leak checking is off
# (CPython keeps much alive until exit); PYTHONMALLOC=malloc lets ASan see every object.
# The 10^5-call leak test and the engines are left to the release run.
TARNWICK_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
  TARNWICK_PYTHONS=3.11 PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  bash scripts/test_python.sh build-sanitize -m "not leaks and not engines"
