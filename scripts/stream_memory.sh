#!/usr/bin/env bash
# Shows that `tarnwick parse` and `tarnwick check` run in constant memory: a generated table of
# GIB GiB (default 2) in one Data block of about 10^8 rows is piped through each command (nothing
# is written to disk), and GNU time reports the command's peak resident set, which must stay under
# 64 MB. Not part of the test suite. Usage: scripts/stream_memory.sh [GIB] [BUILD_DIR, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
gib=${1:-2}
build=${2:-build}
bash scripts/deps.sh time
tarnwick=$build/src/cli/tarnwick
if [ ! -x "$tarnwick" ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target tarnwick_cli
fi

# The table: a schema, then short rows "n|name|price" numbered from 1 (2 GiB hold more than 10^8
# of them), 1 MiB of text per write.
generate() {
  python3 - "$gib" <<'PY'
import sys
total = int(float(sys.argv[1]) * (1 << 30))
out = sys.stdout.buffer
out.write(b"[SCHEMA:Item]\nID:int|name:str|price:float\n[DATA]\n")
written, n = 0, 0
while written < total:
    rows = []
    size = 0
    while size < (1 << 20):
        n += 1
        row = b"%d|i%d|%d.5\n" % (n, n % 100, n % 10)
        rows.append(row)
        size += len(row)
    out.write(b"".join(rows))
    written += size
sys.stderr.write("generated %d bytes, %d rows\n" % (written, n))
PY
}

limit_kb=$((64 * 1000))
for command in parse check; do
  echo "== tarnwick $command, ${gib} GiB on standard input"
  generate | /usr/bin/time -v "$tarnwick" "$command" 2>"$build/stream_memory_$command.txt" | wc -c |
    sed 's/^/output bytes: /'
  peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$build/stream_memory_$command.txt")
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$build/stream_memory_$command.txt")
  echo "peak RSS: ${peak_kb} kB, wall clock: ${seconds}"
  if [ "$peak_kb" -ge "$limit_kb" ]; then
    echo "tarnwick $command used more than 64 MB" >&2
    exit 1
  fi
done
