#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when they are present.
# libre2-dev: the linear-time engine that checks the "pattern" of tool schemas;
# python3-dev: headers for the extension module; python3-pytest (with exceptiongroup and tomli,
# which it needs under CPython 3.10) and python3-hypothesis: the Python tests, run under every
# CPython found; python3-pydantic: the tests of Pydantic models as tool parameters and results;
# python3-dask and python3-distributed: the cluster example's test, under Debian's interpreter.
# python3-jsonschema and json-schema-test-suite: the references the argument checks are held to.
# Scripts that need more (the fuzzers' clang, valgrind) name those packages as arguments.
set -euo pipefail
packages=(cmake make g++ binutils pkg-config libgtest-dev libbenchmark-dev libre2-dev
          python3 python3-dev python3-pytest python3-exceptiongroup python3-tomli python3-hypothesis python3-pydantic
          python3-jsonschema json-schema-test-suite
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
