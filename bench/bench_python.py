#!/usr/bin/env python3
"""Times the tarnwick module against the standard json module, and orjson and ujson when they can
be imported, in one process on the same data, and prints one table of ratios together with the C
throughput.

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

try:
    import orjson
except ImportError:
    orjson = None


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

    def optional(library, make):
        return make(library) if library else None

    # (operation, ours, json, orjson, ujson, target vs json, target vs orjson)
    cases = [
        ("parse", lambda: tarnwick.parse(text), lambda: json.loads(value_form),
         optional(orjson, lambda o: lambda: o.loads(value_form)),
         optional(ujson, lambda u: lambda: u.loads(value_form)), 1.5, 1.0),
        ("serialize", serialize_all, dumps_all(lambda m: json.dumps(m, separators=(",", ":"), ensure_ascii=False)),
         optional(orjson, lambda o: dumps_all(o.dumps)), optional(ujson, lambda u: dumps_all(u.dumps)), 1.5, 1.0),
        ("to_json", lambda: tarnwick.to_json(text), lambda: json.loads(document_text),
         optional(orjson, lambda o: lambda: o.loads(document_text)),
         optional(ujson, lambda u: lambda: u.loads(document_text)), 1.0, 1.0),
        ("from_json", lambda: tarnwick.from_json(document),
         lambda: json.dumps(document, separators=(",", ":"), ensure_ascii=False),
         optional(orjson, lambda o: lambda: o.dumps(document)),
         optional(ujson, lambda u: lambda: u.dumps(document)), 1.0, 0.5),
    ]
    rows = []
    for operation, ours, stdlib, fast, other, target, fast_target in cases:
        others = [f for f in (fast, other) if f]
        t_ours, t_json, *t_rest = best_times([ours, stdlib] + others)
        t_fast = t_rest.pop(0) if fast else None
        t_other = t_rest.pop(0) if other else None
        ratio = t_json / t_ours
        verdicts = [f">= {target}x json: {'met' if ratio >= target else 'missed'}"]
        if t_fast:
            fast_ratio = t_fast / t_ours
            verdicts.append(f">= {fast_target}x orjson: {'met' if fast_ratio >= fast_target else 'missed'}")
        rows.append([
            f"python {operation}", name, duration(t_ours), f"{ratio:.2f}x",
            f"{t_fast / t_ours:.2f}x" if t_fast else "-",
            f"{t_other / t_ours:.2f}x" if t_other else "-",
            "; ".join(verdicts),
        ])
    return rows


def calls_rows():
    """Tool calling: the calls of a 1 000-call reply against parse of the same text, a Toolbox of
    1 000 tools against one of 100 (linear when the cost per tool stays the same), and the grammar
    of those 1 000 tools."""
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
    many_box = tarnwick.Toolbox(*many)
    t_gbnf, t_lark = best_times([lambda: many_box.grammar("gbnf"), lambda: many_box.grammar("lark")])
    return [
        ["python calls", "1000 calls", duration(t_calls), "-", "-", "-",
         f"{t_calls / t_parse:.2f}x parse of the same text ({duration(t_parse)}); <= 2x + conversions"],
        ["python Toolbox", "1000 tools", duration(t_many), "-", "-", "-",
         f"per tool {growth:.2f}x that of 100 tools; linear: {'met' if growth <= 1.5 else 'missed'}"],
        ["python grammar", "1000 tools", duration(t_gbnf), "-", "-", "-",
         f"GBNF; Lark {duration(t_lark)}; well under a second (<= 0.1 s): "
         f"{'met' if max(t_gbnf, t_lark) <= 0.1 else 'missed'}"],
    ]


def schema_rows():
    """Argument checks against a tool's JSON Schema, as time per KB of the argument: an ordinary
    schema (an array of order lines, each with a pattern, bounds and unique items) at 1 KB and at
    100 KB, linear when the time per KB stays the same; and hostile schemas, which stay bounded: a
    pattern that backtracks elsewhere against 100 KB, and 24 nested alternatives that double the
    work at each level against a one-byte value."""
    line = {"type": "object", "required": ["sku", "qty"], "properties": {
        "sku": {"type": "string", "pattern": "^[A-Z]{3}-[0-9]{4}$"}, "qty": {"type": "integer", "minimum": 1},
        "note": {"type": "string", "maxLength": 200}}}
    order = tarnwick.Toolbox(tarnwick.from_json_schema({"name": "order", "parameters": {
        "type": "object", "required": ["lines"],
        "properties": {"lines": {"type": "array", "items": line, "uniqueItems": True}}}}))

    def lines_reply(count):
        text = json.dumps([{"sku": f"ABC-{i:04d}", "qty": i + 1, "note": "rush"} for i in range(count)])
        return f"[CALL]\n[order]\nlines:{text}\n", len(text) / 1024

    small, small_kb = lines_reply(20)
    large, large_kb = lines_reply(2000)
    assert len(order.calls(small)) == len(order.calls(large)) == 1
    pattern = tarnwick.Toolbox(tarnwick.from_json_schema({"name": "p", "parameters": {
        "properties": {"v": {"type": "string", "pattern": "^(a|a)*$"}}}}))
    hostile_text = "a" * 102400 + "!"
    levels = {"l24": {"type": "integer", "minimum": 1}}
    for i in range(24):
        levels[f"l{i}"] = {"anyOf": [{"$ref": f"#/$defs/l{i + 1}"}] * 2}
    doubling = tarnwick.Toolbox(tarnwick.from_json_schema({"name": "d", "parameters": {
        "properties": {"v": {"$ref": "#/$defs/l0"}}, "$defs": levels}}))

    def refused(box, reply):
        try:
            box.calls(reply)
        except tarnwick.CallError:
            return
        raise AssertionError("a hostile argument was let through")

    t_small, t_large, t_pattern, t_doubling = best_times([
        lambda: order.calls(small), lambda: order.calls(large),
        lambda: refused(pattern, f"[CALL]\n[p]\nv:{hostile_text}\n"),
        lambda: refused(doubling, "[CALL]\n[d]\nv:0\n")])
    growth = (t_large / large_kb) / (t_small / small_kb)
    return [
        ["python schema check", f"{small_kb:.1f} KB", duration(t_small / small_kb) + "/KB", "-", "-", "-", ""],
        ["python schema check", f"{large_kb:.0f} KB", duration(t_large / large_kb) + "/KB", "-", "-", "-",
         f"per KB {growth:.2f}x that of {small_kb:.1f} KB; linear: {'met' if growth <= 1.5 else 'missed'}"],
        ["python schema check", "pattern, 100 KB", duration(t_pattern / 100) + "/KB", "-", "-", "-",
         "^(a|a)*$ against a near miss: linear time (RE2)"],
        ["python schema check", "2^24 alternatives", duration(t_doubling), "-", "-", "-",
         "refused when its budget runs out"],
    ]


def c_rows(path):
    if not path or not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    targets = {"wide/tarnwick_parse": 1000, "wide/tarnwick_to_json": 300}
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
        rows.append([f"C {function}", dataset, f"{mb_per_s:.0f} MB/s", "", "", "", verdict])
    return rows


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else "bench/data"
    rows = c_rows(sys.argv[2] if len(sys.argv) > 2 else None)
    for name in ("catalogue", "wide", "nested", "varied"):
        with open(os.path.join(data, f"{name}.twk"), encoding="utf-8") as f:
            rows += rows_for(name, f.read())
    rows += rows_for("small", SMALL_EXCHANGE)
    rows += calls_rows()
    rows += schema_rows()
    if orjson is None:
        print(f"note: orjson cannot be imported by {sys.executable}: its column stays empty", file=sys.stderr)
    header = ["operation", "data set", "tarnwick", "vs json", "vs orjson", "vs ujson", "target"]
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    print(f"\nPython {sys.version.split()[0]}, json (C-accelerated), "
          f"orjson {orjson.__version__ if orjson else 'absent'}, ujson {'present' if ujson else 'absent'}; "
          "ratios: other time / tarnwick time, same process, same data.")


if __name__ == "__main__":
    main()
