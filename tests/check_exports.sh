#!/bin/sh
# Fails unless the library's dynamic symbol table defines exactly the named functions.
# Usage: check_exports.sh LIBRARY NAME...
library=$1
shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from the expected list"
  echo "expected:"; echo "$expected"
  echo "actual:"; echo "$actual"
  exit 1
fi
echo "exports ok: $(echo "$actual" | tr '\n' ' ')"
