"""The C toolbox against the Python Toolbox: the same definitions must give the same catalogue,
instructions and grammars, and the same reply the same calls (JSON-equal arguments) and the same
refusals, word for word; a reply fed to the C stream in random pieces must give what the whole
reply gives."""
import json
import random
import subprocess

import pytest

import tarnwick
from conftest import BUILD_DIR
from c_toolbox import CBox, CFault, load
import random_schemas as generate


@pytest.fixture(scope="module")
def lib():
    return load()


def random_tools(rng):
    tools = []
    for t in range(rng.randint(1, 3)):
        properties = {f"p{j}": generate.schema(rng) for j in range(rng.randint(0, 3))}
        parameters = {"type": "object", "properties": properties, "$defs": {"d": generate.schema(rng, 1, refs=False)}}
        if properties and rng.random() < 0.5:
            parameters["required"] = rng.sample(sorted(properties), 1)
        if rng.random() < 0.3:
            properties["o"] = {"type": "object", "properties": {"k": {"type": "integer"}, "s": {"enum": ["a", "b"]}},
                               "required": ["k"]}
        if rng.random() < 0.5:
            tools.append({"name": f"t{t}", "description": "Tool.", "parameters": parameters})
        else:  # an MCP tool, whose answers are laid out by its output schema
            tools.append({"name": f"t{t}", "description": "Tool.", "inputSchema": parameters, "outputSchema": {
                "type": "object", "properties": {"a": {"type": "string"}, "n": {"type": "integer"}, "x-y": {},
                                                 "c": {"type": "object", "properties": {"b": {}, "a": {"type": "string"}}}}}})
    return tools


def inputs(tool):
    return tool.get("parameters", tool.get("inputSchema"))["properties"]


def random_reply(rng, tools):
    blocks = []
    for _ in range(rng.randint(1, 4)):
        tool = rng.choice(tools) if rng.random() < 0.9 else {"name": "nope", "parameters": {"properties": {"p0": {}}}}
        lines = ["[CALL]", f"[{tool['name']}]"]
        for name in list(inputs(tool)) + (["extra"] if rng.random() < 0.1 else []):
            if rng.random() < 0.8:
                v = generate.value(rng)
                text = json.dumps(v, ensure_ascii=False) if not isinstance(v, str) or rng.random() < 0.5 else v
                if "\n" not in text:
                    lines.append(f"{name}:{text}")
        blocks.append("\n".join(lines) + "\n")
    return "\n".join(blocks)


def python_calls(box, reply):
    """What the Python Toolbox says of each call, in the C toolbox's shape."""
    outcomes = tarnwick._check_calls(box._checker, reply)
    if isinstance(outcomes, str):
        raise CFault(outcomes)
    return [{"function": outcome[0], "arguments": outcome[1]} if len(outcome) == 2
            else {"error": {"message": outcome[0], "code": outcome[1], "path": outcome[2]}} for outcome in outcomes]


def exact(value):
    return json.dumps(value, sort_keys=True)  # tells 1 from 1.0 and from True


def test_c_toolbox_agrees_with_python_toolbox(lib, tmp_path):
    rng = random.Random(20261218)
    compared = 0
    for round_ in range(300):
        tools = random_tools(rng)
        returned = {}  # what every handler returns next
        try:
            box = tarnwick.Toolbox(*(tarnwick.from_json_schema(d, lambda **_: returned["value"]) for d in tools))
        except ValueError as error:
            with pytest.raises(CFault):
                CBox(lib, tools)
            continue
        c = CBox(lib, tools)
        try:
            assert c.text("catalogue") == box.catalogue
            assert c.text("instructions") == box.instructions()
            assert json.loads(c.text("definitions")) == box.json_schema()
            for syntax in ("gbnf", "lark"):
                for prose in (False, True):
                    assert c.grammar(syntax, prose) == box.grammar(syntax, prose)
            for _ in range(10):
                reply = random_reply(rng, tools)
                try:
                    expected = python_calls(box, reply)
                except CFault as fault:
                    with pytest.raises(CFault) as raised:
                        c.calls(reply)
                    assert str(raised.value) == str(fault)
                    continue
                got = c.calls(reply)["calls"]
                assert len(got) == len(expected), reply
                for mine, theirs in zip(got, expected):
                    if "error" in theirs:
                        assert mine["error"] == theirs["error"], reply
                    else:
                        assert mine["function"] == theirs["function"]
                        assert exact(mine["arguments"]) == exact(theirs["arguments"]), reply
                assert c.streamed(reply, rng) == {"calls": got}
                # run: the answers to the whole reply, nested rows numbered across them.
                returned["value"] = generate.value(rng)
                results = [{"error": call["error"]["message"]} if "error" in call
                           else {"function": call["function"], "value": returned["value"]} for call in got]
                assert c.answers(results) == box.run(reply), reply
                compared += 1
                if round_ < 30:  # the command, a process per reply: a few are enough
                    (tmp_path / "tools.json").write_text(json.dumps(tools))
                    done = subprocess.run([BUILD_DIR / "src" / "cli" / "tarnwick", "check", "--tools", tmp_path / "tools.json"],
                                          input=reply.encode(), capture_output=True, timeout=60)
                    assert [json.loads(line) for line in done.stdout.decode().splitlines()] == got
                    assert done.returncode == (1 if any("error" in call for call in got) else 0)
            for tool in tools:
                returned["value"] = generate.value(rng)
                assert c.answer(tool["name"], returned["value"]) == box.execute(tarnwick.Call(tool["name"], {}))
        finally:
            c.close()
    assert compared > 1000
