#!/usr/bin/env bash
# Runs a foreign-language example against the built library and compares what it prints with
# examples/example_output.txt (both examples print the same lines). Exits 77, which ctest reports
# as skipped, when the language's runtime or package is not available here.
# Usage: ffi_example_test.sh python|node LIBRARY
set -euo pipefail
language=$1
library=$2
root=$(cd "$(dirname "$0")/.." && pwd)
skip() {
  echo "SKIP: $*"
  exit 77
}

case $language in
  python)
    command -v python3 >/dev/null || skip "python3 is not installed; the ctypes example was not run"
    command=(python3 "$root/examples/ctypes_example.py" "$library")
    ;;
  node)
    command -v node >/dev/null || skip "node is not installed; the koffi example was not run"
    bash "$root/scripts/node_deps.sh" || skip "the npm package koffi could not be installed; the koffi example was not run"
    command=(node "$root/examples/koffi_example.js" "$library")
    ;;
  *)
    echo "unknown language: $language"
    exit 2
    ;;
esac

output=$("${command[@]}")
if ! diff -u "$root/examples/example_output.txt" <(printf '%s\n' "$output"); then
  echo "the $language example printed something else (diff above: expected, then printed)"
  exit 1
fi
echo "$language example: output as expected"
