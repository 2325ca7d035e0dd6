#!/usr/bin/env bash
# Instructions per call of the Python functions on the small exchange of bench_python.py, counted
# by callgrind: per-call costs are too small and the machine too noisy for wall-clock times, so
# cuts to them are decided by these counts. Each operation runs N times and 0 times in a fresh
# interpreter; the difference over N is the cost of one call (for serialize, of its 3 messages).
#     bash bench/callgrind_small.sh MODULE_DIR [PYTHON] [N]
# PYTHON must be the interpreter binary itself (not a pyenv shim: callgrind would follow the shell).
set -euo pipefail
cd "$(dirname "$0")/.."
module_dir=$(realpath "$1")
python=${2:-$(command -v python3)}
calls=${3:-20000}
program='
import json, sys
sys.path.insert(0, "bench")
from bench_python import SMALL_EXCHANGE as text
import tarnwick
try:
    import orjson
except ImportError:
    orjson = None
messages = tarnwick.parse(text)
value_form = json.dumps(messages, separators=(",", ":"), ensure_ascii=False)
document = json.dumps(tarnwick.to_json(text), separators=(",", ":"), ensure_ascii=False)
operations = {
    "parse": lambda: tarnwick.parse(text),
    "serialize": lambda: [tarnwick.serialize(m) for m in messages],
    "to_json": lambda: tarnwick.to_json(text),
    "json.loads": lambda: json.loads(value_form),
}
if orjson:
    operations["orjson.loads"] = lambda: orjson.loads(value_form)
    operations["orjson.dumps"] = lambda: [orjson.dumps(m) for m in messages]
    operations["orjson.loads(document)"] = lambda: orjson.loads(document)
operation, n = sys.argv[1], int(sys.argv[2])
if operation == "list":
    print(" ".join(operations))
f = operations.get(operation, lambda: None)
for _ in range(n):
    f()
'
count() {
  PYTHONPATH="$module_dir" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$python" -c "$program" "$1" "$2" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
for operation in $(PYTHONPATH="$module_dir" "$python" -c "$program" list 0); do
  with=$(count "$operation" "$calls")
  without=$(count "$operation" 0)
  echo "$operation: $(((with - without) / calls)) instructions per call"
done
