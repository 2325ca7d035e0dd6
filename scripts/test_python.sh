#!/usr/bin/env bash
# Runs tests/python against the module built in BUILD_DIR (BUILD_DIR/python/tarnwick/, a package as a wheel installs it)
# under each CPython 3.10 to 3.13 on the machine: the same .abi3 file must work in all of them.
# Usage: scripts/test_python.sh BUILD_DIR [pytest arguments...]
# TARNWICK_PYTHONS narrows the versions ("3.11"); TARNWICK_PRELOAD is put in LD_PRELOAD of the
# interpreters only (the sanitizer runtimes, for a sanitized module).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "$1")
shift

# Debian's pytest and hypothesis are pure Python, so they run under any of the versions; only
# they and their dependencies are put on the path, since the rest of dist-packages is built for
# Debian's own 3.11. Debian's pydantic 1.10 is pure Python too (its tests skip on the versions
# whose typing it predates).
pytest_path="$build_dir/pytest-path"
mkdir -p "$pytest_path"
for name in pytest _pytest pluggy iniconfig packaging py py.py attr exceptiongroup tomli \
            hypothesis sortedcontainers lark pydantic typing_extensions.py; do
  if [ -e "/usr/lib/python3/dist-packages/$name" ]; then
    ln -sfn "/usr/lib/python3/dist-packages/$name" "$pytest_path/$name"
  fi
done

# The interpreter of version $1: a pyenv build, else python3.X on the PATH if it really runs.
find_python() {
  local candidate
  for candidate in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/"$1".*/bin/python"$1" "$(command -v "python$1" || true)"; do
    if [ -x "$candidate" ] && "$candidate" -c 'import sys' >/dev/null 2>&1; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

ran=0
for version in ${TARNWICK_PYTHONS:-3.10 3.11 3.12 3.13}; do
  if ! python=$(find_python "$version"); then
    echo "SKIPPED: CPython $version is not installed on this machine"
    continue
  fi
  echo "== CPython $version ($python)"
  env ${TARNWICK_PRELOAD:+LD_PRELOAD="$TARNWICK_PRELOAD"} \
    PYTHONPATH="$build_dir/python:$pytest_path" TARNWICK_BUILD_DIR="$build_dir" PYTHONDONTWRITEBYTECODE=1 \
    HYPOTHESIS_STORAGE_DIRECTORY="$build_dir/hypothesis" \
    "$python" -m pytest -p no:cacheprovider "$@"
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "no CPython between 3.10 and 3.13 found: the Python tests did not run" >&2
  exit 1
fi
