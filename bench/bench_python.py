#!/usr/bin/env python3
"""Times the tarnwick module against the standard json module (and ujson, when installed) in one
process on the same data, and prints one table of ratios together with the C throughput.

    python3 bench/bench_python.py [DATA_DIR] [C_BENCH_JSON]

DATA_DIR holds the data sets of bench/make_datasets.py; C_BENCH_JSON, when given, is the
--benchmark_format=json output of bench_datasets, folded into the same table.

A ratio is the other library's time divided by tarnwick's: above 1 means tarnwick is faster.
"""
import json
import os
import sys
import timeit

import tarnwick

try:
    import ujson
except ImportError:
    ujson = None


def best_times(functions, budget=0.5):
    """Seconds per call of each function, the best of several runs. The runs take turns, so that
    every function meets the same state of the process (heap, caches): one that ran right after a
    large allocation was freed, or right before, would otherwise be favoured."""
    calls = [max(1, int(0.05 / max(timeit.timeit(f, number=1), 1e-9))) for f in functions]
    once = sum(timeit.timeit(f, number=n) for f, n in zip(functions, calls))
    rounds = min(15, max(3, int(budget * len(functions) / max(once, 1e-9))))
    best = [float("inf")] * len(functions)
    for _ in range(rounds):
        for i, (f, n) in enumerate(zip(functions, calls)):
            best[i] = min(best[i], timeit.timeit(f, number=n) / n)
    return best


def duration(seconds):
    return f"{seconds * 1e3:.2f} ms" if seconds >= 1e-4 else f"{seconds * 1e6:.2f} us"


# One small exchange, the size of most calls an agent makes: per-call costs dominate here.
SMALL_EXCHANGE = """[CALL]
[find_orders]
customer:17
status:open

[SCHEMA:Order]
ID:int|total:float|status:str
[DATA]
1|19.5|open
2|7.25|open
"""


def rows_for(name, text):
    messages = tarnwick.parse(text)
    value_form = json.dumps(messages, separators=(",", ":"), ensure_ascii=False)
    document = tarnwick.to_json(text)
    document_text = json.dumps(document, separators=(",", ":"), ensure_ascii=False)

    def serialize_all():
        for message in messages:
            tarnwick.serialize(message)

    def dumps_all(dumps):
        def run():
            for message in messages:
                dumps(message)
        return run

    cases = [
        ("parse", lambda: tarnwick.parse(text), lambda: json.loads(value_form),
         (lambda: ujson.loads(value_form)) if ujson else None, 1.5),
        ("serialize", serialize_all, dumps_all(lambda m: json.dumps(m, separators=(",", ":"), ensure_ascii=False)),
         dumps_all(ujson.dumps) if ujson else None, 1.5),
        ("to_json", lambda: tarnwick.to_json(text), lambda: json.loads(document_text),
         (lambda: ujson.loads(document_text)) if ujson else None, 1.0),
        ("from_json", lambda: tarnwick.from_json(document),
         lambda: json.dumps(document, separators=(",", ":"), ensure_ascii=False),
         (lambda: ujson.dumps(document)) if ujson else None, 1.0),
    ]
    rows = []
    for operation, ours, stdlib, other, target in cases:
        t_ours, t_json, *t_rest = best_times([ours, stdlib] + ([other] if other else []))
        t_other = t_rest[0] if t_rest else None
        ratio = t_json / t_ours
        rows.append([
            f"python {operation}", name, duration(t_ours), f"{ratio:.2f}x",
            f"{t_other / t_ours:.2f}x" if t_other else "-",
            f">= {target}x vs json: {'met' if ratio >= target else 'missed'}",
        ])
    return rows


def calls_rows():
    """Tool calling: the calls of a 1 000-call reply against parse of the same text, and a Toolbox
    of 1 000 tools against one of 100 (linear when the cost per tool stays the same)."""
    def make_tools(count):
        tools = []
        for i in range(count):
            def f(user_id: int, note: str = "", flag: bool = False) -> int:
                return user_id
            f.__name__ = f"tool_{i}"
            f.__doc__ = f"Tool number {i}."
            tools.append(tarnwick.tool(f))
        return tools

    box = tarnwick.Toolbox(*make_tools(10))
    # Prose, then the notation unfenced: parse reads the very same text (it skips the prose line).
    reply = "Sure, here are the calls.\n" + "".join(
        f"[CALL]\n[tool_{i % 10}]\nuser_id:{i}\nnote:looking up user {i}\nflag:true\n" for i in range(1000))
    assert len(box.calls(reply)) == 1000
    t_calls, t_parse = best_times([lambda: box.calls(reply), lambda: tarnwick.parse(reply)])
    few, many = make_tools(100), make_tools(1000)
    t_few, t_many = best_times([lambda: tarnwick.Toolbox(*few), lambda: tarnwick.Toolbox(*many)], budget=2.0)
    growth = (t_many / 1000) / (t_few / 100)
    return [
        ["python calls", "1000 calls", duration(t_calls), "-", "-",
         f"{t_calls / t_parse:.2f}x parse of the same text ({duration(t_parse)}); <= 2x + conversions"],
        ["python Toolbox", "1000 tools", duration(t_many), "-", "-",
         f"per tool {growth:.2f}x that of 100 tools; linear: {'met' if growth <= 1.5 else 'missed'}"],
    ]


def c_rows(path):
    if not path or not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    targets = {"wide/tarnwick_parse": 300, "wide/tarnwick_to_json": 150}
    speeds = {bench["name"]: bench.get("bytes_per_second", 0) / 1e6 for bench in report["benchmarks"]}
    rows = []
    for name, mb_per_s in speeds.items():
        dataset, function = name.split("/", 1)
        target = targets.get(name)
        verdict = f">= {target} MB/s: {'met' if mb_per_s >= target else 'missed'}" if target else ""
        if function == "tarnwick_reader_4k" and mb_per_s > 0:
            # Fed in 4 KiB pieces, the reader may take at most 1.2 times the time of one parse.
            ratio = speeds.get(f"{dataset}/tarnwick_parse", 0) / mb_per_s
            verdict = f"{ratio:.2f}x parse time, <= 1.2x: {'met' if ratio <= 1.2 else 'missed'}"
        rows.append([f"C {function}", dataset, f"{mb_per_s:.0f} MB/s", "", "", verdict])
    return rows


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else "bench/data"
    rows = c_rows(sys.argv[2] if len(sys.argv) > 2 else None)
    for name in ("catalogue", "wide", "nested"):
        with open(os.path.join(data, f"{name}.twk"), encoding="utf-8") as f:
            rows += rows_for(name, f.read())
    rows += rows_for("small", SMALL_EXCHANGE)
    rows += calls_rows()
    header = ["operation", "data set", "tarnwick", "vs json", "vs ujson", "target"]
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    print(f"\nPython {sys.version.split()[0]}, json (C-accelerated), ujson {'present' if ujson else 'absent'}; "
          "ratios: other time / tarnwick time, same process, same data.")


if __name__ == "__main__":
    main()
