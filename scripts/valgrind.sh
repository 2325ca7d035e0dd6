#!/usr/bin/env bash
# Runs every test binary of the C face under valgrind memcheck: any error, and any leaked block
# (definite, indirect or possible), fails. The soak makes fewer calls here (memcheck is ~50 times
# slower), the CPU bounds of the hostile table are stretched, and its 100 MB rows are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh valgrind
cmake --preset valgrind
cmake --build --preset valgrind --target c_api_test c_api_hostile_test c_api_threads_test c_api_soak_test \
  c_reader_test

memcheck=(valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --show-leak-kinds=all
          --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --quiet)
for test in c_api_test c_api_hostile_test c_api_threads_test c_api_soak_test c_reader_test; do
  echo "== $test"
  args=()
  # Each 100 MB row takes one to three minutes under memcheck; ASan runs them in the test suite.
  if [ "$test" = c_api_hostile_test ]; then args=(--gtest_filter=-*100_mb*); fi
  # So do the reader's 10^8 one-byte pieces of a 100 MB line and its million one-byte pieces.
  if [ "$test" = c_reader_test ]; then args=(--gtest_filter=-*HugeLine*:*Million*); fi
  TARNWICK_SOAK_CALLS=5000 TARNWICK_CPU_SCALE=100 "${memcheck[@]}" "./build-valgrind/tests/$test" "${args[@]}"
done
echo "valgrind: no errors, no leaks"
