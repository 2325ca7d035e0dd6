# Tools from JSON Schema and back: from_json_schema's tool objects in a Toolbox (their catalogue,
# calls typed by the schema, run through the handler), and json_schema() of every kind of tool.
import asyncio
import dataclasses
import enum
import json
import re
from typing import Optional

import pytest
import tarnwick


def lines_of(definition):
    """The four lines of the tool's function in its __tarnwick__ text."""
    text = tarnwick.from_json_schema(definition).__tarnwick__
    return text.split("[FUNCTIONS]\n", 1)[1].strip("\n")


WEATHER = {"name": "weather", "description": "Weather now.",
           "parameters": {"type": "object",
                          "properties": {"city": {"type": "string", "description": "City name"},
                                         "unit": {"type": "string", "enum": ["c", "f"], "default": "c"}},
                          "required": ["city"]}}
WEATHER_LINES = "[weather]\nDESC[Weather now. city: City name; unit c/f =c]\nIN[city:str*|unit:str]\nOUT[result:any]"

SHAPES = [
    pytest.param(WEATHER, id="plain"),
    pytest.param({"type": "function", "function": WEATHER}, id="function-calling"),
    pytest.param({"name": "weather", "description": "Weather now.", "input_schema": WEATHER["parameters"]},
                 id="input_schema"),
    pytest.param({"name": "weather", "description": "Weather now.", "inputSchema": WEATHER["parameters"]}, id="mcp"),
]


@pytest.mark.parametrize("definition", SHAPES)
def test_every_shape_gives_the_same_tool(definition):
    made = tarnwick.from_json_schema(definition)
    assert made.__name__ == "weather"
    assert lines_of(definition) == WEATHER_LINES
    assert made.definition == WEATHER  # json_schema() gives it back in one shape
    assert tarnwick.parse(made.__tarnwick__)[0]["Functions"]["functions"][0]["name"] == "weather"


def test_dialects_and_output_schema():
    definition = {"name": "q", "inputSchema": {"properties": {
        "n": {"type": "int"}, "x": {"type": ["number", "null"]}, "d": {"type": "dict"}, "t": {"type": "tuple"},
        "b": {"type": "bool"}, "a": {"type": "any"}, "o": {"anyOf": [{"type": "string"}, {"type": "null"}]}}},
        "outputSchema": {"type": "object", "properties": {"rows": {"type": "integer"}, "at": {
            "type": "object", "properties": {"city": {"type": "string"}}}}, "required": ["rows"]}}
    assert tarnwick.from_json_schema(definition).__tarnwick__ == (
        "[SCHEMA:q_at]\nID:int|city:str\n\n"
        "[FUNCTIONS]\n[q]\nDESC[d object; t array; b bool]\nIN[n:int|x:float|d:any|t:any|b:any|a:any|o:str]\n"
        "OUT[rows:int*|at:@q_at.ID]\n\n")


DEEP = {}
_node = DEEP
for _ in range(100000):
    _node["a"] = {}
    _node = _node["a"]

OVER_127 = []
for _ in range(130):
    OVER_127 = [OVER_127]

REFUSED = [
    pytest.param({"description": "x"}, 'expected "name" to be a string', id="no-name"),
    pytest.param({"name": "f", "parameters": {"properties": {"a:b": {}}}}, 'the input name "a:b" holds ":" or "|"',
                 id="colon-in-input"),
    pytest.param({"name": "a\nb"}, "holds a line break", id="line-break-in-name"),
    pytest.param({"name": "[CALL]"}, 'begins with "[" or ends with "]"', id="bracketed-name"),
    pytest.param({"name": "RESULT"}, "would open a block", id="name-opens-block"),
    pytest.param({"name": "f", "parameters": []}, "expected the input schema to be a JSON object", id="wrong-type"),
    pytest.param([WEATHER], "expected one definition, found a list", id="list"),
    pytest.param({"name": "f", "x": float("nan")}, "not JSON", id="nan"),
    pytest.param({"name": "f", "x": {1, 2}}, "not JSON", id="set"),
    pytest.param({"name": "f", "x": DEEP}, "not JSON", id="deep-nesting"),
    pytest.param({"name": "f", "x": OVER_127}, "Invalid JSON", id="over-127-deep"),
]


@pytest.mark.parametrize(("definition", "message"), REFUSED)
def test_definitions_refused_with_value_error(definition, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        tarnwick.from_json_schema(definition)


def test_handler_must_be_callable():
    with pytest.raises(TypeError, match="handler must be callable or None, not int"):
        tarnwick.from_json_schema(WEATHER, handler=3)


SEARCH = {"name": "search", "description": "Search.", "inputSchema": {"type": "object", "properties": {
    "q": {"type": "string"}, "kind": {"enum": ["a", "b", 3]}, "exact": {"type": "boolean"},
    "tags": {"type": "array", "items": {"type": "string"}}, "opts": {"type": "object"},
    "near": {"type": "object", "properties": {"lat": {"type": "number"}, "lon": {"type": "number"}}},
    "limit": {"type": ["integer", "null"]}}, "required": ["q"]}}
OPEN = {"name": "open_tool", "parameters": {"properties": {"a": {"type": "integer"}}, "additionalProperties": True}}
received = []
BOX = tarnwick.Toolbox(tarnwick.from_json_schema(SEARCH, handler=lambda **a: received.append(a) or "found"),
                       tarnwick.from_json_schema(OPEN, handler=lambda **a: a))

TYPED = [
    pytest.param("q:x\nkind:3\nexact:FALSE\ntags:[\"t\"]\nopts:{\"k\":1}\nlimit:null\n",
                 {"q": "x", "kind": 3, "exact": False, "tags": ["t"], "opts": {"k": 1}, "limit": None}, id="kinds"),
    pytest.param("q:x\nnear:{\"lat\":1,\"lon\":2.5}\n", {"q": "x", "near": {"lat": 1, "lon": 2.5}}, id="json-object"),
    pytest.param("q:x\nkind: b \nlimit:7\n", {"q": "x", "kind": "b", "limit": 7}, id="enum-trimmed"),
]


@pytest.mark.parametrize(("arguments", "typed"), TYPED)
def test_calls_typed_by_the_schema(arguments, typed):
    assert BOX.calls("[CALL]\n[search]\n" + arguments) == [tarnwick.Call("search", typed)]


def test_object_argument_from_a_row():
    reply = "[SCHEMA:search_near]\nID:int|lat:float|lon:float\n[DATA]\n1|59.9|10.7\n[CALL]\n[search]\nq:x\nnear:1\n"
    assert BOX.calls(reply)[0].arguments["near"] == {"lat": 59.9, "lon": 10.7}
    assert "[SCHEMA:search_near]\nID:int|lat:float|lon:float\n" in BOX.catalogue


REFUSED_CALLS = [
    pytest.param("q:x\nkind:c\n", 'search: argument kind: expected one of a, b, 3, found "c"', id="enum"),
    pytest.param("q:x\nexact:yes\n", 'search: argument exact: expected true or false, found "yes"', id="boolean"),
    pytest.param("q:x\ntags:t\n", 'search: argument tags: expected a JSON array, found "t"', id="array"),
    pytest.param("q:x\nopts:[]\n", 'search: argument opts: expected a JSON object, found "[]"', id="object"),
    pytest.param("q:x\nlimit:ten\n", "search: argument limit: expected an integer (optional sign and digits, "
                 'within 64 bits) or null, found "ten"', id="nullable-int"),
    pytest.param("q:x\nextra:1\n", 'search: argument "extra": expected one of the inputs (q, kind, exact, tags, opts, '
                 "near, limit), found an unknown name", id="not-a-property"),
]


@pytest.mark.parametrize(("arguments", "message"), REFUSED_CALLS)
def test_calls_refused_by_the_schema(arguments, message):
    with pytest.raises(tarnwick.CallError, match="^" + re.escape(message) + "$"):
        BOX.calls("[CALL]\n[search]\n" + arguments)


def test_additional_properties_take_other_arguments_as_text():
    assert BOX.calls("[CALL]\n[open_tool]\na:1\nb:2\n") == [tarnwick.Call("open_tool", {"a": 1, "b": "2"})]


ORDERS = {"name": "order", "parameters": {"type": "object", "required": ["lines"], "$defs": {
    "Line": {"type": "object", "required": ["sku"], "additionalProperties": False,
             "properties": {"sku": {"type": "string", "minLength": 1}, "qty": {"type": "integer", "minimum": 1},
                            "note": {"type": "string"}}}},
    "properties": {"lines": {"type": "array", "items": {"$ref": "#/$defs/Line"}},
                   "first": {"$ref": "#/$defs/Line"}}}}

NESTED_REFUSED = [
    pytest.param('lines:[{"sku":"a","qty":2},{"sku":"b","qty":0}]',
                 "order: argument lines[1].qty: expected an integer >= 1, found 0", id="minimum"),
    pytest.param('lines:[{"qty":1}]', "order: argument lines[0].sku: expected a text (required), found none",
                 id="required"),
    pytest.param('lines:[{"sku":"a","colour":"red"}]',
                 "order: argument lines[0].colour: expected one of the keys (sku, qty, note), found an unknown name",
                 id="additional-false"),
    pytest.param('lines:[{"sku":"a","qty":1e400}]', "order: argument lines: expected a finite number, found 1e400",
                 id="overflow"),
    pytest.param("lines:[]\nfirst:7",
                 "order: argument first.sku: expected a text (required), found none", id="row-is-checked"),
]


@pytest.mark.parametrize(("arguments", "message"), NESTED_REFUSED)
def test_nested_values_are_checked_before_the_handler(arguments, message):
    seen = []
    box = tarnwick.Toolbox(tarnwick.from_json_schema(ORDERS, handler=lambda **a: seen.append(a) or "ok"))
    reply = "[SCHEMA:Line]\nID:int|sku:str|qty:int|note:str\n[DATA]\n7||3|\n[CALL]\n[order]\n" + arguments + "\n"
    with pytest.raises(tarnwick.CallError, match="^" + re.escape(message) + "$"):
        box.calls(reply)
    assert results_of(box.run(reply)) == [([], message)]
    assert seen == []


def test_a_referenced_row_gives_only_declared_keys():
    seen = []
    box = tarnwick.Toolbox(tarnwick.from_json_schema(ORDERS, handler=lambda **a: seen.append(a) or "ok"))
    reply = "[SCHEMA:Line]\nID:int|sku:str|qty:int|note:str\n[DATA]\n7|a-1||\n[CALL]\n[order]\nlines:[]\nfirst:7\n"
    assert results_of(box.run(reply)) == [([["ok"]], None)]
    assert seen == [{"lines": [], "first": {"sku": "a-1"}}]


def results_of(answer):
    return [(m["Result"]["records"], m["Result"]["error_message"]) for m in tarnwick.parse(answer) if "Result" in m]


@pytest.mark.parametrize(("value", "records"), [
    pytest.param("sunny\nwarm", [['"sunny\\nwarm"']], id="str-is-the-cell"),
    pytest.param({"t": 21.5, "sky": "clear"}, [['{"t":21.5,"sky":"clear"}']], id="dict-as-json"),
    pytest.param(None, [["null"]], id="none-as-json"),
    pytest.param(["a", {"x": 1}, 2], [["a"], ['{"x":1}'], ["2"]], id="list-one-row-per-item"),
])
def test_run_writes_the_handlers_value(value, records):
    box = tarnwick.Toolbox(tarnwick.from_json_schema(WEATHER, handler=lambda **a: value))
    assert results_of(box.run("[CALL]\n[weather]\ncity:Oslo\n")) == [(records, None)]


def test_run_passes_typed_arguments_and_reports_errors():
    received.clear()
    answer = BOX.run("[CALL]\n[search]\nq:x\nlimit:3\n[CALL]\n[search]\nkind:z\n")
    assert received == [{"q": "x", "limit": 3}]
    assert results_of(answer) == [
        ([["found"]], None),
        ([], 'search: argument kind: expected one of a, b, 3, found "z"'),
    ]


def test_output_schema_lays_out_columns():
    quote = {"name": "quote", "inputSchema": {}, "outputSchema": {"properties": {
        "price": {"type": "number"}, "at": {"type": "object", "properties": {"city": {"type": "string"}}}}}}
    box = tarnwick.Toolbox(tarnwick.from_json_schema(quote, handler=lambda: {"price": 3.5, "at": {"city": "Oslo"}}))
    assert box.run("[CALL]\n[quote]\n") == (
        "[SCHEMA:quote_at]\nID:int|city:str\n[DATA]\n1|Oslo\n\n"
        "[RESULT]\n[price:float|at:@quote_at.ID]\n3.5|1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n")


def test_without_a_handler_run_says_so():
    box = tarnwick.Toolbox(tarnwick.from_json_schema(WEATHER))
    assert results_of(box.run("[CALL]\n[weather]\ncity:Oslo\n")) == [
        ([], "NotImplementedError: the tool weather has no handler to run it")]


def test_arun_awaits_an_async_handler():
    async def handler(city, unit="c"):
        await asyncio.sleep(0)
        return f"{city}:{unit}"

    box = tarnwick.Toolbox(tarnwick.from_json_schema(WEATHER, handler=handler))
    answer = asyncio.run(box.arun("[CALL]\n[weather]\ncity:Oslo\n[CALL]\n[weather]\ncity:Rome\nunit:f\n"))
    assert results_of(answer) == [([["Oslo:c"]], None), ([["Rome:f"]], None)]


def test_python_and_schema_tools_in_one_toolbox():
    @tarnwick.tool
    def add(a: int, b: int = 0) -> int:
        """Add."""
        return a + b

    weather = tarnwick.from_json_schema(WEATHER, handler=lambda **a: "ok")
    box = tarnwick.Toolbox(add, weather)
    assert box.catalogue.count("[FUNCTIONS]") == 1
    assert [c.name for c in box.calls("[CALL]\n[add]\na:1\n[CALL]\n[weather]\ncity:x\n")] == ["add", "weather"]
    assert box.run("[CALL]\n[add]\na:1\nb:2\n").split("\n")[2] == "3"
    with pytest.raises(ValueError, match="two tools are named 'weather'"):
        tarnwick.Toolbox(weather, tarnwick.from_json_schema(WEATHER))


def with_filter(name, fields, seen):
    return tarnwick.from_json_schema({"name": name, "inputSchema": {
        "$defs": {"Filter": {"type": "object", "properties": fields, "required": list(fields)}},
        "properties": {"f": {"$ref": "#/$defs/Filter"}}, "required": ["f"]}},
        handler=lambda **a: seen.append((name, a)) or "ok")


def test_clashing_schema_labels_are_renamed_per_toolbox():
    seen = []
    shared = tarnwick.Toolbox(with_filter("a", {"x": {}}, seen), with_filter("b", {"x": {}}, seen))
    assert shared.catalogue.count("[SCHEMA:Filter]") == 1  # the same Filter: offered once
    box = tarnwick.Toolbox(with_filter("issues", {"state": {"enum": ["open", "closed"]}}, seen),
                           with_filter("files", {"size": {"type": "integer", "minimum": 0}}, seen))
    assert "[SCHEMA:Filter]\nID:int|state:str\n" in box.catalogue
    assert "[SCHEMA:Filter2]\nID:int|size:int\n" in box.catalogue
    assert "[issues]\nDESC[f.state open/closed]\nIN[f:@Filter.ID*]" in box.catalogue
    assert "[files]\nDESC[]\nIN[f:@Filter2.ID*]" in box.catalogue
    reply = ("[SCHEMA:Filter]\nID:int|state:str\n[DATA]\n1|open\n[SCHEMA:Filter2]\nID:int|size:int\n[DATA]\n1|5\n"
             "[CALL]\n[issues]\nf:1\n[CALL]\n[files]\nf:1\n[CALL]\n[files]\nf:{\"size\":7}\n")
    assert results_of(box.run(reply)) == [([["ok"]], None)] * 3
    assert seen == [("issues", {"f": {"state": "open"}}), ("files", {"f": {"size": 5}}), ("files", {"f": {"size": 7}})]
    with pytest.raises(tarnwick.CallError, match=re.escape("files: argument f.size: expected an integer >= 0, found -1")):
        box.calls('[CALL]\n[files]\nf:{"size":-1}\n')


def test_clashing_class_names_of_python_tools_are_renamed():
    def make(fields):
        return dataclasses.make_dataclass("Filter", fields)

    first, second = make([("state", str)]), make([("size", int)])

    @tarnwick.tool
    def issues(f: first) -> str:
        return f.state

    @tarnwick.tool
    def files(f: second) -> int:
        return f.size

    box = tarnwick.Toolbox(issues, with_filter("mcp", {"name": {"type": "string"}}, []), files)
    assert [line for line in box.catalogue.splitlines() if line.startswith(("[SCHEMA", "IN["))] == [
        "[SCHEMA:Filter]", "[SCHEMA:Filter2]", "[SCHEMA:Filter3]", "IN[f:@Filter.ID*]", "IN[f:@Filter2.ID*]",
        "IN[f:@Filter3.ID*]"]
    reply = "[SCHEMA:Filter3]\nID:int|size:int\n[DATA]\n4|12\n[CALL]\n[files]\nf:4\n[CALL]\n[issues]\nf:{\"state\":\"x\"}\n"
    assert [call.arguments["f"] for call in box.calls(reply)] == [second(size=12), first(state="x")]


# json_schema() of Python tools, from their annotations.
class Colour(enum.Enum):
    RED = "red"
    BLUE = "blue"


@dataclasses.dataclass
class Place:
    city: str
    zip: int = 0


@dataclasses.dataclass
class Tree:
    name: str
    parent: Optional["Tree"] = None


@tarnwick.tool
def everything(n: int, x: float, s: str, b: bool, items: list[int], pair: tuple[int, str], meta: dict[str, float],
               colour: Colour, place: Place, maybe: Optional[int], tree: Tree, anything=None, **extra) -> str:
    """Every kind.

    In two paragraphs."""


def test_json_schema_of_a_python_tool():
    assert tarnwick.Toolbox(everything).json_schema() == [{
        "name": "everything", "description": "Every kind.\n\nIn two paragraphs.",
        "parameters": {"type": "object", "properties": {
            "n": {"type": "integer"}, "x": {"type": "number"}, "s": {"type": "string"}, "b": {"type": "boolean"},
            "items": {"type": "array", "items": {"type": "integer"}},
            "pair": {"type": "array", "prefixItems": [{"type": "integer"}, {"type": "string"}], "minItems": 2,
                     "maxItems": 2},
            "meta": {"type": "object", "additionalProperties": {"type": "number"}},
            "colour": {"type": "string", "enum": ["red", "blue"]},
            "place": {"$ref": "#/$defs/Place"},
            "maybe": {"type": ["integer", "null"]},
            "tree": {"$ref": "#/$defs/Tree"},
            "anything": {}},
            "required": ["n", "x", "s", "b", "items", "pair", "meta", "colour", "place", "tree"],
            "additionalProperties": True,
            "$defs": {
                "Place": {"type": "object", "properties": {"city": {"type": "string"}, "zip": {"type": "integer", "default": 0}},
                          "required": ["city"], "additionalProperties": False},
                "Tree": {"type": "object", "properties": {
                    "name": {"type": "string"}, "parent": {"anyOf": [{"$ref": "#/$defs/Tree"}, {"type": "null"}]}},
                    "required": ["name"], "additionalProperties": False}}}}]


def test_json_schema_reads_back_as_the_same_inputs():
    box = tarnwick.Toolbox(everything, tarnwick.from_json_schema(SEARCH))
    definitions = box.json_schema()
    assert definitions[1] == {"name": "search", "description": "Search.", "parameters": SEARCH["inputSchema"]}
    json.dumps(definitions)  # plain JSON data
    again = tarnwick.Toolbox(*(tarnwick.from_json_schema(d) for d in definitions))
    inputs = tarnwick.parse(again.catalogue)[-1]["Functions"]["functions"][0]["inputs"]
    assert [(i["name"], i["required"]) for i in inputs] == [
        ("n", True), ("x", True), ("s", True), ("b", True), ("items", True), ("pair", True), ("meta", True),
        ("colour", True), ("place", True), ("maybe", False), ("tree", True), ("anything", False)]
    definitions[1]["name"] = "changed"
    assert box.json_schema()[1]["name"] == "search"  # a copy each time
