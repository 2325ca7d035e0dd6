# The grammar of a Toolbox's calls, held by the engines that use such grammars: Lark's Earley
# parser and llama.cpp's GBNF engine (through node-llama-cpp). Every call the writer makes of
# valid arguments is in both languages; mutants that calls() refuses are in neither; and a text
# that either grammar accepts is one that calls() accepts, the two grammars agreeing.
import dataclasses
import enum
import json
import os
import random
import shutil
import subprocess
from pathlib import Path
from typing import Literal, Optional

import pytest
import tarnwick
from hypothesis import HealthCheck, given, settings, strategies as st

lark = pytest.importorskip("lark", reason="python3-lark is not installed (scripts/test_deps.sh)")

pytestmark = pytest.mark.engines
ROOT = Path(__file__).resolve().parents[2]
ENGINES = ROOT / "tests" / "grammar"


class Gbnf:
    """llama.cpp's grammar engine in a Node.js process kept for the module."""

    def __init__(self):
        self.process = subprocess.Popen(["node", str(ENGINES / "gbnf_check.mjs")], cwd=ENGINES, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def matches(self, grammar, texts):
        self.process.stdin.write(json.dumps({"grammar": grammar, "texts": texts}) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        assert "error" not in answer, answer
        return answer["matches"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


@pytest.fixture(scope="module")
def gbnf():
    if shutil.which("node") is None or not (ENGINES / "node_modules" / "node-llama-cpp").is_dir():
        pytest.skip("node-llama-cpp is not installed (scripts/test_deps.sh)")
    engine = Gbnf()
    yield engine
    engine.close()


class Grammars:
    """A Toolbox with its grammar in both syntaxes, parsed once."""

    def __init__(self, box, prose=False):
        self.box = box
        self.gbnf = box.grammar("gbnf", prose=prose)
        self.lark = lark.Lark(box.grammar("lark", prose=prose), parser="earley", start="start")
        self.tools = {d["name"]: d["parameters"] for d in box.json_schema()}

    def lark_matches(self, text):
        try:
            self.lark.parse(text)
        except lark.exceptions.LarkError:
            return False
        return True

    def calls_accept(self, text):
        try:
            self.box.calls(text)
        except tarnwick.CallError:
            return False
        return True


# MARK: - Catalogues

class Team(enum.Enum):
    BILLING = "billing"
    TECH = "tech support"


@dataclasses.dataclass
class Address:
    city: str
    zip: int = 0


@tarnwick.tool
def escalate(ticket_id: int, team: Team, urgent: bool = False, priority: Literal["low", "high"] = "low",
             note: str = "", weight: Optional[float] = None) -> str:
    """Hand a ticket over."""


@tarnwick.tool
def move(home: Address, tags: list[str] = (), scores: dict[str, int] = None, level: Literal[1, 2, 3] = 1, **extra) -> str:
    """Move a home."""


@tarnwick.tool
def ping() -> str:
    """No arguments."""


SCHEMA_TOOLS = [
    {"name": "search", "description": "Search.", "inputSchema": {"type": "object", "properties": {
        "query": {"type": "string"},
        "mode": {"enum": ["a|b", " lead", "trail ", '"quoted"', "x/y", "", "new\nline"]},
        "limit": {"type": ["integer", "null"]},
        "ratio": {"anyOf": [{"type": "number"}, {"type": "null"}]},
        "codes": {"type": "array", "items": {"type": "integer"}},
        "filter": {"$ref": "#/$defs/Filter"},
        "kind": {"const": "fixed"},
        "anything": {}},
        "required": ["query"], "$defs": {"Filter": {"type": "object", "properties": {
            "field": {"type": "string"}, "child": {"$ref": "#/$defs/Filter"}}, "required": ["field"]}}}},
    {"name": "weird name/with:chars", "parameters": {"type": "object", "properties": {
        "a b": {"type": "boolean"}, "\u00e9t\u00e9": {"type": "string", "enum": ["\u00e9", "\u4e2d\u6587"]}},
        "required": ["a b"]}},
]

MANY_TOOLS = [{"name": f"tool_{i}", "parameters": {"type": "object", "properties": {
    "id": {"type": "integer"}, "label": {"type": "string"}, "state": {"enum": ["on", "off", str(i)]}},
    "required": ["id"] if i % 2 else []}} for i in range(1000)]


def schema_box(definitions):
    return tarnwick.Toolbox(*(tarnwick.from_json_schema(d) for d in definitions))


BOXES = {
    "python": lambda: tarnwick.Toolbox(escalate, move, ping),
    "json-schema": lambda: schema_box(SCHEMA_TOOLS),
    "1000-tools": lambda: schema_box(MANY_TOOLS),
}


@pytest.fixture(scope="module", params=list(BOXES))
def grammars(request):
    return Grammars(BOXES[request.param]())


# MARK: - Valid calls, written by the writer

PLAIN_TEXTS = st.text(st.characters(blacklist_categories=("Cs", "Cc")), min_size=1, max_size=12)
TEXTS = st.one_of(PLAIN_TEXTS, st.text(max_size=12).filter(lambda t: "\x00" not in t and not any(
    0xD800 <= ord(c) <= 0xDFFF for c in t)))


def as_argument(text, trimmed=False):
    """text as a call argument: as it is when the reader keeps it so (trimmed: a choice, whose text
    is trimmed at both ends), else its JSON string."""
    plain = (text and not text.startswith('"') and not text[-1].isspace() and not (trimmed and text[0].isspace())
             and not any(ord(c) < 0x20 and c != "\t" or c == "\x7f" for c in text))
    return text if plain else json.dumps(text, ensure_ascii=False)


def resolve(schema, defs):
    while "$ref" in schema:
        schema = defs[schema["$ref"].rsplit("/", 1)[1]]
    return schema


def values(schema, defs, depth=0):
    """A strategy of JSON values that fit schema."""
    schema = resolve(schema, defs)
    if "anyOf" in schema:
        return st.one_of([values(s, defs, depth) for s in schema["anyOf"]])
    if "enum" in schema:
        return st.sampled_from(schema["enum"])
    if "const" in schema:
        return st.just(schema["const"])
    kind = schema.get("type")
    if isinstance(kind, list):
        return st.one_of([values({**schema, "type": k}, defs, depth) for k in kind])
    if kind == "null":
        return st.none()
    if kind == "integer":
        return st.integers(-10**17, 10**17)
    if kind == "number":
        return st.floats(-1e9, 1e9, allow_nan=False).map(lambda x: round(x, 6))
    if kind == "boolean":
        return st.booleans()
    if kind == "string":
        return TEXTS
    if kind == "array":
        return st.lists(values(schema.get("items", {"type": "integer"}), defs, depth + 1), max_size=3)
    if kind == "object" or "properties" in schema:
        properties = schema.get("properties", {})
        if depth > 2:  # a schema that holds itself: leave its optional members out
            properties = {k: v for k, v in properties.items() if k in schema.get("required", [])}
        return st.fixed_dictionaries({k: values(properties[k], defs, depth + 1) for k in schema.get("required", [])
                                      if k in properties},
                                     optional={k: values(v, defs, depth + 1) for k, v in properties.items()
                                               if k not in schema.get("required", [])})
    return TEXTS


def in_declared_order(value, schema, defs):
    """value with the members of each object in the order its schema declares them, which the
    grammar follows."""
    schema = resolve(schema, defs)
    if isinstance(value, list):
        return [in_declared_order(item, schema.get("items", {}), defs) for item in value]
    if not isinstance(value, dict):
        return value
    for alternative in schema.get("anyOf", []):
        properties = resolve(alternative, defs).get("properties")
        if properties is not None and set(value) <= set(properties):
            return in_declared_order(value, alternative, defs)
    properties = schema.get("properties", {})
    return {key: in_declared_order(value[key], properties[key], defs) for key in properties if key in value}


def argument_text(schema, value, defs):
    """How the writer's caller writes a value of this schema on an argument line."""
    if isinstance(value, str):
        return as_argument(value, trimmed="enum" in schema or "const" in schema)
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return json.dumps(value)
    return json.dumps(in_declared_order(value, schema, defs), ensure_ascii=False)


@st.composite
def calls(draw, grammars, count=st.integers(1, 3)):
    """A reply of valid calls, as the writer writes them."""
    texts = []
    for _ in range(draw(count)):
        name = draw(st.sampled_from(sorted(grammars.tools)))
        parameters = grammars.tools[name]
        defs = parameters.get("$defs", {})
        arguments = []
        for key, schema in parameters.get("properties", {}).items():
            if key in parameters.get("required", []) or draw(st.booleans()):
                value = draw(values(schema, defs))
                arguments.append((key, argument_text(resolve(schema, defs), value, defs)))
        texts.append(tarnwick.serialize({"Call": {"function_name": name, "arguments": arguments}}))
    separator = draw(st.sampled_from(["", "\n"]))
    reply = separator.join(texts)
    return reply if draw(st.booleans()) else reply[:-1]  # the last line break is optional


ENGINE_SETTINGS = settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow,
                                                                                  HealthCheck.data_too_large])


@ENGINE_SETTINGS
@given(data=st.data())
def test_valid_calls_are_in_both_languages(grammars, gbnf, data):
    reply = data.draw(calls(grammars))
    assert grammars.calls_accept(reply), reply
    assert grammars.lark_matches(reply), reply
    assert gbnf.matches(grammars.gbnf, [reply]) == [True], reply


# MARK: - Mutants

def example(schema, defs):
    """One value that fits schema."""
    schema = resolve(schema, defs)
    if "anyOf" in schema:
        return example(schema["anyOf"][0], defs)
    if "enum" in schema:
        return schema["enum"][0]
    if "const" in schema:
        return schema["const"]
    kind = schema.get("type")
    kind = kind[0] if isinstance(kind, list) else kind
    simple = {"integer": 7, "number": 1.5, "boolean": True, "string": "some text", "array": [], "null": None}
    if kind in simple:
        return simple[kind]
    if kind == "object" or "properties" in schema:
        return {k: example(schema["properties"][k], defs) for k in schema.get("required", [])}
    return "some text"


def mutants(grammars):
    """(what, text) pairs that calls() refuses, each from a valid call of the first tools."""
    out = []
    for name, parameters in list(grammars.tools.items())[:3]:
        properties = parameters.get("properties", {})
        required = parameters.get("required", [])
        defs = parameters.get("$defs", {})
        lines = {}
        for key, schema in properties.items():
            lines[key] = f"{key}:{argument_text(resolve(schema, defs), example(schema, defs), defs)}"
        head = f"[CALL]\n[{name}]\n"

        def call(keys):
            return head + "".join(lines[k] + "\n" for k in keys)

        everything = list(properties)
        out.append(("unknown function", call(everything).replace(f"[{name}]", "[no_such_tool]")))
        if not parameters.get("additionalProperties"):
            out.append(("argument not an input", call(everything) + "no_such_argument:1\n"))
        for key in required:
            out.append((f"missing {key}", call([k for k in everything if k != key])))
        if everything:
            out.append((f"second {everything[0]}", call(everything + [everything[0]])))
        for key, schema in properties.items():
            schema = resolve(schema, defs)
            if schema.get("type") in ("integer", ["integer", "null"]):
                lines[key], kept = f"{key}:seven", lines[key]
                out.append((f"text in {key}", call(everything)))
                lines[key] = kept
            if "enum" in schema and "zzz" not in schema["enum"]:
                lines[key], kept = f"{key}:zzz", lines[key]
                out.append((f"{key} outside its enum", call(everything)))
                lines[key] = kept
    return out


def test_mutants_are_in_neither_language(grammars, gbnf):
    cases = mutants(grammars)
    assert len(cases) >= 5
    for what, text in cases:
        assert not grammars.calls_accept(text), what
    texts = [text for _, text in cases]
    assert [grammars.lark_matches(t) for t in texts] == [False] * len(texts), cases
    assert gbnf.matches(grammars.gbnf, texts) == [False] * len(texts), cases


# MARK: - Edits: what a grammar accepts, calls() accepts

ALPHABET = "ab01:-.\"[]{},\n |\\e\u00e9 "


def edits(text, rng, count):
    out = []
    for _ in range(count):
        i = rng.randrange(len(text) + 1)
        kind = rng.randrange(3)
        if kind == 0 and i < len(text):
            out.append(text[:i] + text[i + 1:])
        elif kind == 1 and i < len(text):
            out.append(text[:i] + rng.choice(ALPHABET) + text[i + 1:])
        else:
            out.append(text[:i] + rng.choice(ALPHABET) + text[i:])
    return out


@ENGINE_SETTINGS
@given(data=st.data(), seed=st.integers(0, 2**32))
def test_single_character_edits(grammars, gbnf, data, seed):
    reply = data.draw(calls(grammars, count=st.just(1)))
    texts = edits(reply, random.Random(seed), 20 if len(grammars.tools) < 100 else 4)  # Earley slows with size
    by_lark = [grammars.lark_matches(t) for t in texts]
    by_gbnf = gbnf.matches(grammars.gbnf, texts)
    for text, in_lark, in_gbnf in zip(texts, by_lark, by_gbnf):
        assert in_lark == in_gbnf, text
        if in_lark:
            assert grammars.calls_accept(text), text


# MARK: - Prose first

PROSE = [
    ("Let me check.\n\n[CALL]\n[ping]\n", True),
    ("Two lines\n  of prose, indented.\n[CALL]\n[ping]", True),
    ("[CALL]\n[ping]\n", True),
    ("Prose only, no call.\n", False),
    ("```\n[CALL]\n[ping]\n", False),  # a fence in the prose: the notation would be read otherwise
    ("[call]\n[CALL]\n[ping]\n", False),  # a near miss before the call
    ("Sure:\n[CALL]\n[ping]\n\nAnd done.", False),  # nothing after the calls
]


def test_prose_before_the_calls(gbnf):
    box = tarnwick.Toolbox(escalate, move, ping)
    grammars = Grammars(box, prose=True)
    texts = [text for text, _ in PROSE]
    expected = [accepted for _, accepted in PROSE]
    assert [grammars.lark_matches(t) for t in texts] == expected
    assert gbnf.matches(grammars.gbnf, texts) == expected
    for text, accepted in PROSE:
        if accepted:
            assert box.calls(text) == [tarnwick.Call("ping", {})]
    assert not Grammars(box).lark_matches(PROSE[0][0])  # without prose, calls only


def test_the_grammar_of_a_catalogue_in_notation_or_json_schema():
    cli = os.environ.get("TARNWICK_BUILD_DIR", str(ROOT / "build")) + "/src/cli/tarnwick"
    definitions = json.dumps(SCHEMA_TOOLS)
    box = schema_box(SCHEMA_TOOLS)
    for syntax in ("gbnf", "lark"):
        made = subprocess.run([cli, "grammar", "--syntax", syntax, "--json-schema"], input=definitions,
                              capture_output=True, text=True)
        assert (made.returncode, made.stdout) == (0, box.grammar(syntax))
    refused = subprocess.run([cli, "grammar", "--syntax", "ebnf"], input="", capture_output=True, text=True)
    assert refused.returncode == 2 and "--syntax needs gbnf or lark" in refused.stderr
    with pytest.raises(ValueError, match="^Unknown grammar syntax: ebnf \\(expected gbnf or lark\\)$"):
        box.grammar("ebnf")


# MARK: - Counts past the engine's limit

# llama.cpp refuses a grammar whose repeated expression, times its count, passes 2000 rules.

@pytest.mark.parametrize(("low", "high"), [(2500, 2500), (1, 2500), (700, 800), (4_000_003, None)],
                         ids=["exactly-2500", "up-to-2500", "700-to-800", "at-least-4000003"])
def test_counts_past_2000_load_and_keep_the_minimum(gbnf, low, high):
    items = {"type": "array", "items": {"type": "integer"}, "minItems": low}
    if high is not None:
        items["maxItems"] = high
    box = schema_box([{"name": "batch", "parameters": {"type": "object", "properties": {"ids": items},
                                                       "required": ["ids"]}}])
    grammar = box.grammar("gbnf")
    if low > 10_000:  # too long a text to write: the grammar loads, and stays small
        assert gbnf.matches(grammar, ["[CALL]\n[batch]\nids:[1]\n"]) == [False]
        assert len(grammar) < 10_000
        return
    texts = [f"[CALL]\n[batch]\nids:{json.dumps(list(range(n)))}\n" for n in (low - 1, low, high)]
    assert gbnf.matches(grammar, texts) == [False, True, True]
    assert Grammars(box).lark_matches(texts[1])
    assert len(box.calls(texts[1])[0].arguments["ids"]) == low
