# Reference counting: every function, on its success path and on each error path, is called
# 10^5 times (round robin over its cases); memory traced by tracemalloc and the process RSS must
# stay flat, and the arguments must not gain references.
import gc
import sys
import tracemalloc

import pytest
import tarnwick

pytestmark = pytest.mark.leaks

CALLS = 100_000


class Point:
    x: int
    y: int


@tarnwick.tool
def area(width: float, height: float = 1.0) -> list[Point]:
    """Compute."""


class Cyclic:
    pass


Cyclic.__annotations__ = {"me": Cyclic}


def cyclic_tool() -> Cyclic:
    pass


class Bad(dict):
    def keys(self):
        raise LookupError("no keys")


NOTATION = tarnwick.serialize({"Call": {"function_name": "f", "arguments": [("a", "1")]}}) + \
    "[SCHEMA:P]\nID:int|x:float\n[DATA]\n1|2.5\n"
DOCUMENT = {"staff": [{"name": "Ann", "age": 31, "tags": ["a", 1.5, None, True]}], "company": "Acme"}

def read_in_pieces(text):
    reader = tarnwick.Reader()
    messages = []
    for start in range(0, len(text), 7):
        messages += reader.feed(text[start:start + 7])
    return messages + reader.close()


SCHEMA_DEFINITION = {"name": "find", "inputSchema": {"properties": {
    "q": {"type": "string"}, "k": {"enum": ["a", 1]}, "at": {"properties": {"x": {"type": "number"}}}}}}
SCHEMA_BOX = tarnwick.Toolbox(tarnwick.from_json_schema(SCHEMA_DEFINITION, handler=lambda **a: [a]))

CLOSED_READER = tarnwick.Reader()
CLOSED_READER.close()

CASES = {
    "parse": [
        lambda: tarnwick.parse(NOTATION),
        lambda: tarnwick.parse("[CALL]\nbad\n"),
        lambda: tarnwick.parse(5),
        lambda: tarnwick.parse("\ud800"),
        lambda: tarnwick.parse(),
        lambda: tarnwick.parse("", input=""),
    ],
    "Reader": [
        lambda: read_in_pieces(NOTATION),
        lambda: tarnwick.Reader().feed("[CALL]\nbad\n"),
        lambda: tarnwick.Reader().feed(NOTATION[:40]),  # dropped unfinished
        lambda: tarnwick.Reader().feed(5),
        lambda: tarnwick.Reader().feed("\ud800"),
        lambda: CLOSED_READER.feed("[CALL]\n"),
        lambda: tarnwick.Reader(1),
    ],
    "serialize": [
        lambda: tarnwick.serialize({"Schema": {"id": 1, "label": "S", "fields": [
            {"name": "a", "field_type": {"Reference": ("T", "ID")}}]}}),
        lambda: tarnwick.serialize({"Call": {"function_name": "f"}}),
        lambda: tarnwick.serialize({"Call": Bad()}),
        lambda: tarnwick.serialize({"Schema": {"id": 2**40, "label": "S", "fields": []}}),
        lambda: tarnwick.serialize({"Data": {"records": [["[x"]]}}),
        lambda: tarnwick.serialize(bogus=1),
    ],
    "to_json": [
        lambda: tarnwick.to_json(NOTATION),
        lambda: tarnwick.to_json("[SCHEMA:x]\n"),
        lambda: tarnwick.to_json(b""),
    ],
    "from_json": [
        lambda: tarnwick.from_json(DOCUMENT),
        lambda: tarnwick.from_json({"a": [object()]}),
        lambda: tarnwick.from_json({"a": Bad()}),
        lambda: tarnwick.from_json([2**70]),
        lambda: tarnwick.from_json({1: 1}),
        lambda: tarnwick.from_json({"call": {"function": "f", "arguments": {"[": 1}}}),
    ],
    "tool": [
        lambda: tarnwick.tool(area),
        lambda: tarnwick.tool(cyclic_tool),
        lambda: tarnwick.tool(iter),
        lambda: tarnwick.tool(5),
    ],
    "from_json_schema": [
        lambda: tarnwick.Toolbox(tarnwick.from_json_schema(SCHEMA_DEFINITION)),
        lambda: tarnwick.from_json_schema({"name": "[x]"}),
        lambda: tarnwick.from_json_schema({"name": "f", "x": float("nan")}),
        lambda: SCHEMA_BOX.run("[CALL]\n[find]\nq:x\nk:1\nat:{\"x\":1}\n"),
        lambda: SCHEMA_BOX.calls("[CALL]\n[find]\nk:b\n"),
        lambda: SCHEMA_BOX.json_schema(),
    ],
    "serialize_result": [
        lambda: tarnwick.serialize_result(area, [{"x": 1, "y": 2}, None, {"x": [1]}], "ERROR", "e"),
        lambda: tarnwick.serialize_result(area, 1, status=2),
        lambda: tarnwick.serialize_result(len, 1),
        lambda: tarnwick.serialize_result(cyclic_tool, 1),
        lambda: tarnwick.serialize_result(area, "[x"),
    ],
}


def run(cases, calls):
    for i in range(calls):
        try:
            cases[i % len(cases)]()
        except (TypeError, ValueError, AttributeError, UnicodeEncodeError):
            pass


def rss_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


def traced_blocks():
    snapshot = tracemalloc.take_snapshot().filter_traces([tracemalloc.Filter(False, tracemalloc.__file__)])
    return sum(stat.count for stat in snapshot.statistics("filename"))


@pytest.mark.parametrize("name", list(CASES))
def test_memory_stays_flat(name):
    cases = CASES[name]
    watched = [area, cyclic_tool, DOCUMENT, NOTATION, Point]
    tracemalloc.start()
    try:
        # Warm caches, interned strings, free lists, and whatever tracemalloc sets up at first use.
        run(cases, 2_000)
        gc.collect()
        references = [sys.getrefcount(obj) for obj in watched]
        rss_before = rss_kib()
        blocks_before = traced_blocks()
        run(cases, CALLS)
        gc.collect()
        # Counted in blocks, not bytes: the interpreter may make one large table along the way,
        # and its type attribute cache keeps up to 4096 attribute names alive, while a leak of
        # one object per call adds 10^5 / len(cases) blocks at the very least.
        block_growth = traced_blocks() - blocks_before
    finally:
        tracemalloc.stop()
    rss_growth = rss_kib() - rss_before
    assert block_growth < 4096 + 500, block_growth
    assert rss_growth < 8 * 1024, rss_growth
    assert [sys.getrefcount(obj) for obj in watched] == references
