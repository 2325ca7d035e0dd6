#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when they are present.
# Scripts that need more (the fuzzers' clang, valgrind) name those packages as arguments.
set -euo pipefail
packages=(cmake make g++ binutils libgtest-dev libbenchmark-dev "$@")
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
