"""The C toolbox against the Python Toolbox: the same definitions must give the same catalogue,
instructions and grammars, and the same reply the same calls (JSON-equal arguments) and the same
refusals, word for word; a reply fed to the C stream in random pieces must give what the whole
reply gives."""
import ctypes
import json
import random
import subprocess

import pytest

import tarnwick
from conftest import BUILD_DIR
import random_schemas as generate


class CError(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("line", ctypes.c_size_t), ("offset", ctypes.c_size_t),
                ("message", ctypes.c_char * 512)]


@pytest.fixture(scope="module")
def lib():
    library = ctypes.CDLL(str(BUILD_DIR / "libtarnwick.so"))
    p, e = ctypes.c_void_p, ctypes.POINTER(CError)
    for name, args in {
        "tarnwick_toolbox_new": [ctypes.c_char_p, ctypes.c_size_t, e],
        "tarnwick_toolbox_catalogue": [p], "tarnwick_toolbox_instructions": [p], "tarnwick_toolbox_definitions": [p],
        "tarnwick_toolbox_grammar": [p, ctypes.c_char_p, ctypes.c_int, e],
        "tarnwick_toolbox_calls": [p, ctypes.c_char_p, ctypes.c_size_t, e],
        "tarnwick_toolbox_answer": [p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, e],
        "tarnwick_toolbox_error_answer": [p, ctypes.c_char_p, ctypes.c_char_p],
        "tarnwick_toolbox_stream": [p], "tarnwick_call_stream_feed": [p, ctypes.c_char_p, ctypes.c_size_t, e],
        "tarnwick_call_stream_finish": [p, e],
    }.items():
        getattr(library, name).argtypes = args
        getattr(library, name).restype = p
    for name in ("tarnwick_free_string", "tarnwick_toolbox_free", "tarnwick_call_stream_free"):
        getattr(library, name).argtypes = [p]
        getattr(library, name).restype = None
    return library


class CBox:
    """The C toolbox, its strings decoded; a NULL answer raises CFault with the error's text."""

    def __init__(self, lib, definitions):
        self.lib = lib
        text = json.dumps(definitions).encode()
        error = CError()
        self.box = lib.tarnwick_toolbox_new(text, len(text), ctypes.byref(error))
        if not self.box:
            raise CFault(error.message.decode())

    def close(self):
        self.lib.tarnwick_toolbox_free(self.box)

    def _take(self, pointer, error=None):
        if not pointer:
            raise CFault(error.message.decode() if error is not None else "NULL")
        try:
            return ctypes.string_at(pointer).decode()
        finally:
            self.lib.tarnwick_free_string(pointer)

    def text(self, name):
        return self._take(getattr(self.lib, "tarnwick_toolbox_" + name)(self.box))

    def grammar(self, syntax, prose):
        error = CError()
        return self._take(self.lib.tarnwick_toolbox_grammar(self.box, syntax.encode(), prose, ctypes.byref(error)), error)

    def calls(self, reply):
        data, error = reply.encode(), CError()
        return json.loads(self._take(self.lib.tarnwick_toolbox_calls(self.box, data, len(data), ctypes.byref(error)), error))

    def streamed(self, reply, rng):
        data, error = reply.encode(), CError()
        stream = self.lib.tarnwick_toolbox_stream(self.box)
        calls = []
        try:
            at = 0
            while at < len(data):
                step = rng.randint(1, 9)
                piece = data[at:at + step]
                at += step
                calls += json.loads(self._take(self.lib.tarnwick_call_stream_feed(stream, piece, len(piece), ctypes.byref(error)), error))["calls"]
            calls += json.loads(self._take(self.lib.tarnwick_call_stream_finish(stream, ctypes.byref(error)), error))["calls"]
        finally:
            self.lib.tarnwick_call_stream_free(stream)
        return {"calls": calls}

    def answer(self, function, value):
        data, error = json.dumps(value, ensure_ascii=False).encode(), CError()
        return self._take(self.lib.tarnwick_toolbox_answer(self.box, function.encode(), data, len(data), ctypes.byref(error)), error)

    def error_answer(self, message):
        return self._take(self.lib.tarnwick_toolbox_error_answer(self.box, b"f", message.encode()))


class CFault(Exception):
    pass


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
