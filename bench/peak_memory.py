#!/usr/bin/env python3
"""Growth of the peak resident set during one document conversion, each in a fresh process.

    python3 bench/peak_memory.py BUILD_DIR DATA_DIR

For each call and data set a child process loads the library (and the module), reads its input,
resets the peak to the current resident set (writing 5 to /proc/self/clear_refs), makes the one
call and reads VmHWM again. Input and output are counted in bytes of text; the target is at most
input + output + one more copy of the larger. The Python rows start from the document as Python
objects, so their input is the compact JSON text of the same document, for comparison only.
"""
import json
import os
import subprocess
import sys
import tempfile

CHILD = r"""
import ctypes, json, os, sys
build, data, call, name = sys.argv[1:5]

def peak_kb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])

def reset_peak():
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")

notation = open(os.path.join(data, name + ".twk"), "rb").read()
library = ctypes.CDLL(os.path.join(build, "libtarnwick.so"))
for f in ("tarnwick_to_json", "tarnwick_from_json"):
    getattr(library, f).restype = ctypes.c_void_p
    getattr(library, f).argtypes = [ctypes.c_char_p]
library.tarnwick_free_string.argtypes = [ctypes.c_void_p]

def c_call(function, text):
    pointer = getattr(library, function)(text)
    out = len(ctypes.string_at(pointer))
    library.tarnwick_free_string(pointer)
    return out

if call == "document":  # the input of the from_json calls, made apart from the process they run in
    pointer = library.tarnwick_to_json(notation)
    sys.stdout.buffer.write(ctypes.string_at(pointer))
    sys.exit()
if call == "tarnwick_to_json":
    given = notation
elif call == "tarnwick_from_json":
    # Read, not made here: what a conversion frees shapes the allocator's heap (glibc raises its
    # threshold for mapping large blocks), so an export before the import would move its peak.
    given = open(os.path.join(os.environ["TARNWICK_DOCUMENTS"], name + ".json"), "rb").read()
else:
    sys.path.insert(0, os.path.join(build, "python"))
    import tarnwick
    document = tarnwick.to_json(notation.decode())
    given = json.dumps(document, separators=(",", ":"), ensure_ascii=False).encode()

reset_peak()
before = peak_kb()
if call.startswith("tarnwick_"):
    produced = c_call(call, given)
else:
    produced = len(tarnwick.from_json(document).encode())
print(json.dumps({"input": len(given), "output": produced, "growth_kb": peak_kb() - before}))
"""


def main():
    build, data = sys.argv[1], sys.argv[2]
    rows = []
    with tempfile.TemporaryDirectory() as documents:
        env = dict(os.environ, TARNWICK_DOCUMENTS=documents)
        for name in ("wide", "nested"):
            with open(os.path.join(documents, name + ".json"), "wb") as out:
                subprocess.run([sys.executable, "-c", CHILD, build, data, "document", name], check=True, stdout=out)
        for call in ("tarnwick_to_json", "tarnwick_from_json", "python from_json"):
            for name in ("wide", "nested"):
                result = subprocess.run([sys.executable, "-c", CHILD, build, data, call, name],
                                        check=True, capture_output=True, text=True, env=env)
                rows.append((call, name, json.loads(result.stdout)))
    print("| call | data set | input | output | peak growth | input + output + larger | |")
    print("|---|---|---:|---:|---:|---:|---|")
    for call, name, r in rows:
        target = (r["input"] + r["output"] + max(r["input"], r["output"])) // 1024
        verdict = "met" if r["growth_kb"] <= target else "missed"
        print(f"| `{call}` | {name} | {r['input'] // 1024} KB | {r['output'] // 1024} KB "
              f"| {r['growth_kb']} KB | {target} KB | {verdict} |")


if __name__ == "__main__":
    main()
