#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan, and runs each for a bounded time,
# one after the other on one worker. Usage: scripts/fuzz.sh [seconds per target, default 60]
#                                          [target...]   (default: every target)
# Inputs found along the way stay in build-fuzz/corpus/<target>; a crashing input is written to
# build-fuzz/crashes/ and the script fails. The committed seeds are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash scripts/deps.sh clang-14 libclang-rt-14-dev

cmake --preset fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_c_parse fuzz_c_serialize fuzz_c_to_json fuzz_c_from_json fuzz_c_check_calls fuzz_c_toolbox fuzz_notation fuzz_value_form fuzz_json fuzz_stream fuzz_json_schema fuzz_schema_check)
fi
cmake --build --preset fuzz --target "${targets[@]}"

dictionary_of() {
  case "$1" in
    fuzz_c_parse|fuzz_c_to_json|fuzz_c_check_calls|fuzz_c_toolbox|fuzz_notation|fuzz_stream) echo tests/fuzz/notation.dict ;;
    *) echo tests/fuzz/json.dict ;;
  esac
}

mkdir -p build-fuzz/crashes
for target in "${targets[@]}"; do
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  echo "== $target: ${seconds}s"
  # -timeout catches hangs, -rss_limit_mb runaway memory; both count as failures. A sub-kilobyte
  # input may make the export write up to its output limit, 64 MiB, before it stops: about 0.5 s
  # in a release build, 10 s or more with the fuzzer's instrumentation, hence the minute.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "./build-fuzz/tests/fuzz/$target" "$work" "tests/fuzz/corpus/$target" \
    -dict="$(dictionary_of "$target")" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/crashes/$target-" -print_final_stats=1 2>"build-fuzz/$target.log" ||
    { tail -n 60 "build-fuzz/$target.log"; echo "$target FAILED (log: build-fuzz/$target.log)"; exit 1; }
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "build-fuzz/$target.log" | sed "s/^/  /"
done
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a failure"
