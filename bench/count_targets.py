"""Instructions per call of every operation the speed targets name, counted by callgrind, which the
machine's load does not move: so two builds (before and after a change) can be compared on a busy
machine. Prints one markdown table.

    python3 bench/count_targets.py BUILD_DIR DATA_DIR [PYTHON]

BUILD_DIR holds libtarnwick.so and python/ (a release build: build-bench after scripts/bench.sh);
DATA_DIR the sets of bench/make_datasets.py. PYTHON is the interpreter binary itself, not a pyenv
shim (callgrind would follow the shell). C calls run through bench/count_c_call.c with only the
call collected; a Python call is N calls minus none in a fresh interpreter, divided by N.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The 1 000-call reply of bench_python.calls_rows, checked against a catalogue of its ten tools.
CALLS_CATALOGUE = "[FUNCTIONS]\n" + "".join(
    f"[tool_{i}]\nDESC[Look up user {i}]\nIN[user_id:int*|note:str|flag:str]\nOUT[]\n" for i in range(10))
CALLS_REPLY = "Sure, here are the calls.\n" + "".join(
    f"[CALL]\n[tool_{i % 10}]\nuser_id:{i}\nnote:looking up user {i}\nflag:true\n" for i in range(1000))

# (label, operation, data set) for the C face.
C_CALLS = [
    ("C parse", "parse", "wide"), ("C parse", "parse", "nested"),
    ("C reader, 4 KiB pieces", "reader", "wide"), ("C reader, 4 KiB pieces", "reader", "nested"),
    ("C to_json", "to_json", "wide"), ("C to_json", "to_json", "nested"),
    ("C from_json", "from_json", "wide"), ("C from_json", "from_json", "nested"),
    ("C check_calls", "calls", "1 000 calls"), ("C parse", "parse", "1 000 calls"),
]
# (label, expression, data set, calls): the expression sees tarnwick, orjson, text, document.
PYTHON_CALLS = [
    ("Python parse", "tarnwick.parse(text)", "small", 2000),
    ("Python to_json", "tarnwick.to_json(text)", "small", 2000),
    ("Python to_json", "tarnwick.to_json(text)", "catalogue", 20),
    ("Python to_json", "tarnwick.to_json(text)", "nested", 2),
    ("Python from_json", "tarnwick.from_json(document)", "small", 2000),
    ("Python from_json", "tarnwick.from_json(document)", "catalogue", 20),
    ("Python from_json", "tarnwick.from_json(document)", "wide", 1),
    ("Python from_json", "tarnwick.from_json(document)", "nested", 2),
    ("orjson.loads (document)", "orjson.loads(document_text)", "small", 2000),
    ("orjson.dumps (document)", "orjson.dumps(document)", "small", 2000),
    ("orjson.dumps (document)", "orjson.dumps(document)", "wide", 1),
]


def callgrind(command, env=None, toggle=None):
    with tempfile.NamedTemporaryFile(suffix=".out") as out:
        args = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}"]
        if toggle:
            args.append(f"--toggle-collect={toggle}")
        subprocess.run(args + command, env=env, check=True, capture_output=True)
        summary = re.search(rb"^summary: (\d+)", open(out.name, "rb").read(), re.M)
        return int(summary.group(1))


def text_of(data_dir, name):
    if name == "small":
        from bench_python import SMALL_EXCHANGE  # imports the build's tarnwick too
        return SMALL_EXCHANGE
    if name == "1 000 calls":
        return CALLS_REPLY
    with open(os.path.join(data_dir, f"{name}.twk"), encoding="utf-8") as f:
        return f.read()


def count_c(build_dir, data_dir, work):
    driver = os.path.join(work, "count_c_call")
    subprocess.run(["cc", "-O2", "-I", os.path.join(HERE, "..", "include"), os.path.join(HERE, "count_c_call.c"),
                    "-o", driver, "-L", build_dir, "-ltarnwick"], check=True)
    env = dict(os.environ, LD_LIBRARY_PATH=build_dir)
    catalogue = os.path.join(work, "calls-catalogue.twk")
    with open(catalogue, "w", encoding="utf-8") as f:
        f.write(CALLS_CATALOGUE)
    rows = []
    for label, operation, name in C_CALLS:
        path = os.path.join(work, f"{name}.{'json' if operation == 'from_json' else 'twk'}")
        if not os.path.exists(path):
            with open(path, "w", encoding="utf-8") as f:
                f.write(document_text(text_of(data_dir, name)) if operation == "from_json"
                        else text_of(data_dir, name))
        extra = [catalogue] if operation == "calls" else []
        rows.append((label, name, callgrind([driver, operation, path] + extra, env=env, toggle="run_op")))
    return rows


def document_text(text):
    import tarnwick
    return json.dumps(tarnwick.to_json(text), separators=(",", ":"), ensure_ascii=False)


PROGRAM = """
import json, sys
sys.path.insert(0, sys.argv[1])
import tarnwick
try:
    import orjson
except ImportError:
    orjson = None
text = open(sys.argv[2], encoding="utf-8").read()
document = tarnwick.to_json(text)
document_text = json.dumps(document, separators=(",", ":"), ensure_ascii=False)
f = eval("lambda: " + sys.argv[3])
for _ in range(int(sys.argv[4])):
    f()
"""


def count_python(build_dir, data_dir, work, python):
    program = os.path.join(work, "calls.py")
    with open(program, "w", encoding="utf-8") as f:
        f.write(PROGRAM)
    rows = []
    for label, expression, name, calls in PYTHON_CALLS:
        if expression.startswith("orjson") and subprocess.run([python, "-c", "import orjson"]).returncode != 0:
            continue
        path = os.path.join(work, f"{name}.text")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text_of(data_dir, name))
        base = [python, program, os.path.join(build_dir, "python"), path, expression]
        counts = [callgrind(base + [str(n)]) for n in (calls, 0)]
        rows.append((label, name, (counts[0] - counts[1]) // calls))
    return rows


def figure(count):
    if count >= 10**6:
        return f"{count / 1e6:,.1f} M".replace(",", " ")
    return f"{count:,}".replace(",", " ")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build_dir, data_dir = (os.path.abspath(p) for p in sys.argv[1:3])
    sys.path[:0] = [os.path.join(build_dir, "python"), HERE]
    python = sys.argv[3] if len(sys.argv) > 3 else sys.executable
    with tempfile.TemporaryDirectory() as work:
        rows = count_c(build_dir, data_dir, work) + count_python(build_dir, data_dir, work, python)
    print("| call | data set | instructions |\n|---|---|---:|")
    for label, name, count in rows:
        print(f"| {label} | {name} | {figure(count)} |")


if __name__ == "__main__":
    main()
