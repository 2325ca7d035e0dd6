#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when they are present.
# python3-dev: headers for the extension module; python3-pytest (with exceptiongroup and tomli,
# which it needs under CPython 3.10) and python3-hypothesis: the Python tests, run under every
# CPython found; python3-pydantic: the tests of Pydantic models as tool parameters and results;
# python3-dask and python3-distributed: the cluster example's test, under Debian's interpreter.
# Scripts that need more (the fuzzers' clang, valgrind) name those packages as arguments.
set -euo pipefail
packages=(cmake make g++ binutils pkg-config libgtest-dev libbenchmark-dev
          python3 python3-dev python3-pytest python3-exceptiongroup python3-tomli python3-hypothesis python3-pydantic
          python3-dask python3-distributed "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
