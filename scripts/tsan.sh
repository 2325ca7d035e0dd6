#!/usr/bin/env bash
# Builds the library and the 8-thread tests with ThreadSanitizer and runs them; any report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset tsan
cmake --build --preset tsan --target c_api_threads_test c_reader_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./build-tsan/tests/c_api_threads_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./build-tsan/tests/c_reader_test --gtest_filter=*Thread*
echo "tsan: no data race reported"
