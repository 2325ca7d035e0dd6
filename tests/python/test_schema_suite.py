# The JSON-Schema-Test-Suite's required tests of drafts 4, 6 and 7 (Debian's json-schema-test-suite)
# through a tool: each instance is written as the one argument of a tool whose schema is the
# test's. A valid instance must reach the tool unchanged; an invalid one must be refused, or read
# another way (as its text, or as "1" reads for a boolean) into a value the check itself accepts.
# The C toolbox must give each instance what the Python Toolbox gives it.
import json
from pathlib import Path

import pytest
import tarnwick
from c_toolbox import CBox, load

SUITE = Path("/usr/share/json-schema-test-suite/tests")
DRAFTS = ("draft4", "draft6", "draft7")

# Groups whose outcome differs from the suite's, by design; each refuses a value the suite calls
# valid, never the other way round.
DIFFERENT = {
    "refRemote.json": "references to other documents are not fetched: such a schema refuses the values it governs",
    ("definitions.json", "valid definition"): "refers to the draft's meta-schema, another document",
    ("ref.json", "remote ref, containing refs itself"): "refers to the draft's meta-schema, another document",
    ("ref.json", "Recursive references between schemas"):
        "refers by a relative URI under a changed base, which the check does not resolve",
    ("ref.json", "ref overrides any sibling keywords"):
        "keywords beside a \"$ref\" apply, as in the later drafts, where these drafts ignore them",
}


def rooted(schema):
    """The test's schema moved under "$defs" of the tool's input schema: its references to its own
    root and inside it are moved with it."""
    if isinstance(schema, list):
        return [rooted(item) for item in schema]
    if not isinstance(schema, dict):
        return schema
    moved = {}
    for key, value in schema.items():
        if key == "$ref" and isinstance(value, str) and (value == "#" or value.startswith("#/")):
            moved[key] = "#/$defs/tested" + value[1:]
        elif key in ("enum", "const"):
            moved[key] = value
        else:
            moved[key] = rooted(value)
    return moved


def tool_of(schema):
    return tarnwick.from_json_schema({"name": "t", "parameters": {
        "type": "object", "properties": {"v": {"$ref": "#/$defs/tested"}}, "required": ["v"],
        "$defs": {"tested": rooted(schema)}}})


def exact(value):
    return json.dumps(value, sort_keys=True)  # tells 1 from 1.0 and from True


REFUSED = object()


def reply(value):
    return "[CALL]\n[t]\nv:" + json.dumps(value, ensure_ascii=False) + "\n"


def outcome(box, value):
    """The value the tool gets for the argument written as JSON, or REFUSED."""
    try:
        return box.calls(reply(value))[0].arguments["v"]
    except tarnwick.CallError:
        return REFUSED


def c_outcome(box, value):
    """The same through the C toolbox."""
    [call] = box.calls(reply(value))["calls"]
    return call["arguments"]["v"] if "arguments" in call else REFUSED


@pytest.fixture(scope="module")
def lib():
    return load()


def groups():
    for draft in DRAFTS:
        for path in sorted((SUITE / draft).glob("*.json")):
            for group in json.loads(path.read_text(encoding="utf-8")):
                reason = DIFFERENT.get(path.name) or DIFFERENT.get((path.name, group["description"]))
                yield pytest.param(group, reason, id=f"{draft}/{path.stem}/{group['description']}")


@pytest.mark.skipif(not SUITE.is_dir(), reason="json-schema-test-suite is not installed")
@pytest.mark.parametrize(("group", "different"), groups())
def test_suite_group(group, different, lib):
    tool = tool_of(group["schema"])
    box = tarnwick.Toolbox(tool)
    c_box = CBox(lib, json.loads(tool._source))
    wrong = []
    for test in group["tests"]:
        got = outcome(box, test["data"])
        c_got = c_outcome(c_box, test["data"])
        assert c_got is REFUSED if got is REFUSED else exact(c_got) == exact(got), test["description"]
        if test["valid"]:
            held = got is not REFUSED and exact(got) == exact(test["data"])
        else:
            # Read another way, the value is one the check takes as it is.
            held = got is REFUSED or (exact(got) != exact(test["data"]) and exact(outcome(box, got)) == exact(got))
        if not held:
            wrong.append((test["description"], test["valid"]))
    if different is None:
        assert wrong == []
    else:
        # Only ever stricter than the suite, and still different: a mend removes the entry.
        assert wrong and all(valid for _, valid in wrong), different
    c_box.close()
