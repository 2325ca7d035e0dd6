#!/usr/bin/env bash
# Builds the library and the 8-thread test with ThreadSanitizer and runs it; any report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset tsan
cmake --build --preset tsan --target c_api_threads_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./build-tsan/tests/c_api_threads_test
echo "tsan: no data race reported"
