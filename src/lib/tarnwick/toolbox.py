"""The tool-calling layer of tarnwick: Toolbox, Call, CallError, CallStream, extract and
from_json_schema, all also reachable as tarnwick.NAME.

Finding the notation, checking calls and typing arguments by the catalogue's types (and by a JSON
schema's) is the core's work; this layer reads what Python annotations bring (bool, containers,
Enum, Literal, Optional, classes), calls the tools, and writes their answers.
"""
import dataclasses as _dataclasses
import enum as _enum
import inspect as _inspect
import json as _json
import re as _re
import types as _types
import typing as _typing

from tarnwick import (_call_stream, _catalogue, _check_calls, _find_notation, _json_schema_tool, _serialize_result,
                      _stream_feed, _stream_finish, parse, serialize, tool)

__all__ = ["extract", "Toolbox", "Call", "CallError", "CallStream", "from_json_schema", "SchemaTool"]


class CallError(ValueError):
    """A call in an agent's reply that cannot be made. Its text is one line, written to be sent
    back to the agent: "FUNCTION: argument NAME: expected WHAT, found WHAT", or the reader's text
    when the reply's notation does not read."""


class Call:
    """One checked call: the function's name and its arguments, typed, in reply order."""

    __slots__ = ("name", "arguments")

    def __init__(self, name, arguments):
        self.name = name
        self.arguments = arguments

    def __repr__(self):
        return f"Call(name={self.name!r}, arguments={self.arguments!r})"

    def __eq__(self, other):
        if not isinstance(other, Call):
            return NotImplemented
        return self.name == other.name and self.arguments == other.arguments

    __hash__ = None


def extract(text):
    """The messages (as parse gives them) of the notation inside a chat reply: standing alone,
    after prose, or in one or more ``` or ~~~ fences; [] when there is none."""
    return parse(_find_notation(text))


# MARK: - Error texts, in the core's wording

_SHOWN_CHARACTERS = 40


def _quoted(value):
    text = value if isinstance(value, str) else _json.dumps(value, ensure_ascii=False)
    if len(text) > _SHOWN_CHARACTERS:
        text = text[:_SHOWN_CHARACTERS] + "..."
    return _json.dumps(text, ensure_ascii=False)


def _argument_error(function, argument, expected, found):
    return CallError(f"{function}: argument {argument}: expected {expected}, found {found}")


# A lone surrogate cannot be written as UTF-8 and a NUL must not reach the agent: U+FFFD for both.
_UNWRITABLE = _re.compile("[\x00\ud800-\udfff]")


def _one_line(text):
    line = _UNWRITABLE.sub("\ufffd", " ".join(str(text).splitlines())) or "error"
    # A line that opens with "[" would read as a block header: the writer refuses it.
    return "Error: " + line if line.startswith("[") else line


def _error_result(text):
    return serialize(
        {"Result": {"output_schema": [], "records": [], "status": "Error", "error_message": _one_line(text)}}) + "\n"


def _exception_text(error):
    """The exception's type and text; its type alone when its text is empty or cannot be had."""
    try:
        message = str(error)
    except Exception:
        message = ""
    return f"{type(error).__name__}: {message}" if message else type(error).__name__


# MARK: - Annotations

class _Mismatch(Exception):
    """A value that does not fit its annotation; expected says what would have."""

    def __init__(self, expected):
        super().__init__(expected)
        self.expected = expected


_NONE_TYPE = type(None)
_ARRAYS = (list, tuple, set, frozenset)


def _optional_of(annotation):
    """(X, True) for Optional[X] and X | None, else (annotation, False)."""
    args = _typing.get_args(annotation)
    if _typing.get_origin(annotation) in _UNIONS and len(args) == 2 and _NONE_TYPE in args:
        return (args[0] if args[1] is _NONE_TYPE else args[1]), True
    return annotation, False


_UNIONS = (_typing.Union, _types.UnionType)


def _is_record_class(annotation):
    """A dataclass or an annotated class: built from a referenced row or a JSON object."""
    if not isinstance(annotation, type) or issubclass(annotation, (_enum.Enum, str, bytes, int, float, *_ARRAYS, dict)):
        return False
    return _dataclasses.is_dataclass(annotation) or bool(getattr(annotation, "__annotations__", None))


def _field_types(cls):
    try:
        hints = _typing.get_type_hints(cls)
    except Exception:
        hints = dict(getattr(cls, "__annotations__", {}))
    if _dataclasses.is_dataclass(cls):
        return {f.name: hints.get(f.name, _typing.Any) for f in _dataclasses.fields(cls) if f.init}
    return hints


def _what(annotation):
    """What a value of this annotation looks like, for an error text."""
    base, nullable = _optional_of(annotation)
    if base is bool:
        what = "true or false"
    elif base is int:
        what = "an integer"
    elif base is float:
        what = "a number"
    elif base is str:
        what = "a text"
    elif isinstance(base, type) and issubclass(base, _enum.Enum):
        what = "one of " + ", ".join(str(m.value) for m in base)
    elif _is_record_class(base):
        what = f"a row of {base.__name__} or a JSON object"
    elif (_typing.get_origin(base) or base) in _ARRAYS:
        what = "a JSON array"
    elif (_typing.get_origin(base) or base) is dict:
        what = "a JSON object"
    else:
        what = "a value"
    return what + " or null" if nullable else what


def _from_json(value, annotation, depth=0):
    """A JSON value (from the core) as the annotation wants it; _Mismatch when it does not fit.
    The core bounds how deep values nest, and classes that reach themselves stop at depth 100."""
    base, nullable = _optional_of(annotation)
    if value is None:
        if nullable or base is _NONE_TYPE or base is _typing.Any:
            return None
        raise _Mismatch(_what(annotation))
    if depth > 100:
        raise _Mismatch(_what(annotation))
    origin = _typing.get_origin(base) or base
    args = _typing.get_args(base)
    if base is _typing.Any or not isinstance(origin, type):
        return value
    if base is bool:
        if isinstance(value, bool):
            return value
        raise _Mismatch(_what(annotation))
    if base is int:
        if isinstance(value, int) and not isinstance(value, bool):
            return value
        raise _Mismatch(_what(annotation))
    if base is float:
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            return float(value)
        raise _Mismatch(_what(annotation))
    if base is str:
        if isinstance(value, str):
            return value
        raise _Mismatch(_what(annotation))
    if issubclass(origin, _enum.Enum):
        for member in origin:
            if member.value == value or (isinstance(value, str) and str(member.value) == value):
                return member
        raise _Mismatch(_what(annotation))
    if _is_record_class(origin):
        if not isinstance(value, dict):
            raise _Mismatch(_what(annotation))
        return _build(origin, value, depth)
    if origin in _ARRAYS:
        if not isinstance(value, list):
            raise _Mismatch(_what(annotation))
        if origin is tuple and args and not (len(args) == 2 and args[1] is Ellipsis):
            if len(args) != len(value):
                raise _Mismatch(f"a JSON array of {len(args)} items")
            return tuple(_from_json(v, a, depth + 1) for v, a in zip(value, args))
        item = args[0] if args else _typing.Any
        return origin(_from_json(v, item, depth + 1) for v in value)
    if origin is dict:
        if not isinstance(value, dict):
            raise _Mismatch(_what(annotation))
        item = args[1] if len(args) == 2 else _typing.Any
        return {k: _from_json(v, item, depth + 1) for k, v in value.items()}
    if isinstance(value, origin):
        return value
    raise _Mismatch(_what(annotation))


def _build(cls, record, depth):
    """An instance of cls from a record object: its fields by name; other members (the row's ID)
    are left out, and an empty cell counts as absent, so a default applies."""
    values = {}
    for name, annotation in _field_types(cls).items():
        if name not in record:
            continue
        value = record[name]
        if value == "" and _optional_of(annotation)[0] is not str:
            continue
        try:
            values[name] = _from_json(value, annotation, depth + 1)
        except _Mismatch as mismatch:
            raise _Mismatch(f"a row of {cls.__name__} whose {name} is {mismatch.expected}") from None
    if _dataclasses.is_dataclass(cls):
        try:
            return cls(**values)
        except TypeError as error:
            raise _Mismatch(f"a row of {cls.__name__} with every field ({error})") from None
    instance = cls()
    for name, value in values.items():
        setattr(instance, name, value)
    return instance


def _text_plan(annotation):
    """How the core should read an argument's text for this annotation (a refinement word, or
    None to keep the catalogue's type), and whether the result still needs converting here."""
    base, nullable = _optional_of(annotation)
    mark = "?" if nullable else ""
    origin = _typing.get_origin(base) or base
    if base is bool:
        return "bool" + mark, False
    if base in (int, float):
        return base.__name__ + mark, False
    if base is str:
        return ("str?" if nullable else None), False
    if origin in _ARRAYS:
        return "array" + mark, True
    if origin is dict:
        return "object" + mark, True
    if _is_record_class(base):
        return "@" + base.__name__ + mark, True
    if isinstance(base, type) and issubclass(base, _enum.Enum):
        return ("any?" if nullable else None), True
    return None, False


def _schemas_of(cls):
    """The Schema blocks that tool writes for cls and the classes its fields reach."""
    holder = type("_Holder", (), {"__annotations__": {"value": cls}})

    def probe():
        pass

    probe.__annotations__ = {"return": holder}
    return [m["Schema"] for m in parse(tool(probe).__tarnwick__) if "Schema" in m]


# MARK: - Tools from JSON Schema

class SchemaTool:
    """A tool made by from_json_schema from a JSON Schema definition: offered and checked like a
    decorated function, and run by calling its handler with the checked arguments."""

    def __init__(self, notation, spec, definition, whole_result, handler):
        self.__name__ = self.__qualname__ = definition["name"]
        self.__doc__ = definition["description"]
        self.__tarnwick__ = notation
        self.definition = definition  # {"name", "description", "parameters"}
        self.handler = handler
        self._spec = spec  # how the core checks its calls
        self._whole_result = whole_result  # no output schema: the value is one cell, or one per item

    def __call__(self, **arguments):
        if self.handler is None:
            raise NotImplementedError(f"the tool {self.__name__} has no handler to run it")
        return self.handler(**arguments)

    def __repr__(self):
        return f"<tarnwick.SchemaTool {self.__name__}>"


def from_json_schema(definition, handler=None):
    """A tool from a JSON Schema definition, for Toolbox: {"name", "description", "parameters"},
    {"type": "function", "function": {...}}, {..., "input_schema"} or MCP's {..., "inputSchema"}
    (with its "outputSchema"). Calling the tool calls handler(**arguments); without a handler, run
    answers its calls with an ERROR Result. A definition the notation cannot offer raises
    ValueError."""
    if handler is not None and not callable(handler):
        raise TypeError(f"handler must be callable or None, not {type(handler).__name__}")
    try:
        text = _json.dumps(definition, ensure_ascii=False, allow_nan=False)
    except (TypeError, ValueError, RecursionError) as error:
        raise ValueError(f"Invalid tool definition: not JSON ({error})") from error
    notation, spec, shape, whole_result = _json_schema_tool(text)
    return SchemaTool(notation, spec, _json.loads(shape), whole_result, handler)


def _whole_result(value):
    """A value of a tool without an output schema, for the cells of result:any: None as null, any
    other as a Python tool's value is written (a dict or a list as its JSON text); a list or a
    tuple gives one row per item."""
    def cell(item):
        return "null" if item is None else item

    if isinstance(value, (list, tuple)):
        return [cell(item) for item in value]
    return cell(value)


# MARK: - JSON Schema of Python tools

def _json_schema_of(annotation, open_classes=()):
    """The JSON Schema of a value of this annotation; a class met again inside itself is a plain
    object."""
    base, _ = _optional_of(annotation)
    origin = _typing.get_origin(base) or base
    args = _typing.get_args(base)
    if base is bool:
        return {"type": "boolean"}
    if base is int:
        return {"type": "integer"}
    if base is float:
        return {"type": "number"}
    if base is str:
        return {"type": "string"}
    if isinstance(base, type) and issubclass(base, _enum.Enum):
        values = [member.value for member in base]
        schema = {"enum": values}
        if all(isinstance(v, str) for v in values):
            schema = {"type": "string", "enum": values}
        elif all(isinstance(v, int) and not isinstance(v, bool) for v in values):
            schema = {"type": "integer", "enum": values}
        return schema
    if origin in _ARRAYS:
        schema = {"type": "array"}
        if args and (origin is not tuple or (len(args) == 2 and args[1] is Ellipsis)):
            schema["items"] = _json_schema_of(args[0], open_classes)
        elif args:
            schema["prefixItems"] = [_json_schema_of(a, open_classes) for a in args]
        return schema
    if origin is dict:
        schema = {"type": "object"}
        if len(args) == 2:
            schema["additionalProperties"] = _json_schema_of(args[1], open_classes)
        return schema
    if _is_record_class(base):
        if base in open_classes:
            return {"type": "object"}
        inner = open_classes + (base,)
        fields = _field_types(base)
        defaults = {f.name for f in _dataclasses.fields(base)
                    if f.default is not _dataclasses.MISSING or f.default_factory is not _dataclasses.MISSING} \
            if _dataclasses.is_dataclass(base) else {name for name in fields if hasattr(base, name)}
        return {"type": "object",
                "properties": {name: _json_schema_of(a, inner) for name, a in fields.items()},
                "required": [name for name, a in fields.items() if name not in defaults and not _optional_of(a)[1]]}
    return {}


def _python_definition(func, name):
    """{"name", "description", "parameters"} of a decorated function, from its annotations."""
    parameters = _inspect.signature(func).parameters
    try:
        hints = _typing.get_type_hints(func)
    except Exception:
        hints = {}
    properties, required = {}, []
    schema = {"type": "object", "properties": properties, "required": required}
    for key, parameter in parameters.items():
        if parameter.kind is parameter.VAR_KEYWORD:
            schema["additionalProperties"] = True
            continue
        if parameter.kind is parameter.VAR_POSITIONAL:
            continue
        annotation = hints.get(key, _typing.Any)
        properties[key] = _json_schema_of(annotation)
        if parameter.default is parameter.empty and not _optional_of(annotation)[1]:
            required.append(key)
    description = _inspect.getdoc(func) or ""
    return {"name": name, "description": description, "parameters": schema}


# MARK: - Toolbox

class _Tool:
    __slots__ = ("func", "converters", "is_coroutine", "definition")

    def __init__(self, func, converters, definition):
        self.func = func
        self.converters = converters  # {argument: annotation} for values this layer converts
        self.is_coroutine = _inspect.iscoroutinefunction(func)
        self.definition = definition  # the JSON Schema definition, made on first use for a Python tool


class Toolbox:
    """Tools offered to an agent together: one catalogue, and the road from the agent's reply to
    the tools' answers.

        box = Toolbox(get_user, get_weather, from_json_schema(mcp_tool, handler))
        prompt = box.instructions()          # teaches the agent the notation, then the catalogue
        answer = box.run(reply)              # Result blocks for every call in the reply
        box.json_schema()                    # the same tools as JSON Schema definitions
    """

    def __init__(self, *tools):
        self._tools = {}
        schemas = {}  # label -> schema dict, first met first
        functions = []
        refinements = {}
        for func in tools:
            text = getattr(func, "__tarnwick__", None)
            if not isinstance(text, str):
                raise TypeError(f"Toolbox takes tools made by tarnwick.tool or tarnwick.from_json_schema; {func!r} has no __tarnwick__ text")
            function = None
            blocks = []
            for message in parse(text):
                if "Schema" in message:
                    blocks.append(message["Schema"])
                elif "Functions" in message and message["Functions"]["functions"]:
                    function = message["Functions"]["functions"][0]
            if function is None:
                raise ValueError(f"{func!r}: its __tarnwick__ text offers no function")
            renames = _add_schemas(schemas, blocks)
            for entry in function["inputs"] + function["outputs"]:
                entry["param_type"] = _relabelled(entry["param_type"], renames)
            name = function["name"]
            if name in self._tools:
                raise ValueError(f"two tools are named {name!r}")
            if isinstance(func, SchemaTool):
                refinements[name] = func._spec
                self._tools[name] = _Tool(func, {}, func.definition)
                functions.append(function)
                continue
            words, converters = self._refine(func, function, schemas)
            if words:
                refinements[name] = words
            self._tools[name] = _Tool(func, converters, None)
            functions.append(function)
        parts = [serialize({"Schema": schema}) + "\n" for schema in schemas.values()]
        parts.append(serialize({"Functions": {"functions": functions}}))
        self._catalogue = "".join(parts)
        self._checker = _catalogue(self._catalogue, refinements)

    @staticmethod
    def _refine(func, function, schemas):
        """Refinement words for the core and converters for this layer, from func's annotations.
        A class parameter is offered as a reference to its schema; *args is not offered, and
        **kwargs lets the tool take any other argument, as str."""
        try:
            parameters = _inspect.signature(func).parameters
            hints = _typing.get_type_hints(func)
        except (TypeError, ValueError):
            return {}, {}
        words, converters = {}, {}
        dropped = set()
        for name, parameter in parameters.items():
            if parameter.kind is parameter.VAR_KEYWORD:
                words["**"] = "any"
                dropped.add(name)
                continue
            if parameter.kind is parameter.VAR_POSITIONAL:
                dropped.add(name)
                continue
            annotation = hints.get(name, _typing.Any)
            word, converts = _text_plan(annotation)
            if converts:
                converters[name] = annotation
            base = _optional_of(annotation)[0]
            if _is_record_class(base):
                label = _add_schemas(schemas, _schemas_of(base)).get(base.__name__, base.__name__)
                word = "@" + label + word[len("@" + base.__name__):]
                for entry in function["inputs"]:
                    if entry["name"] == name:
                        entry["param_type"] = {"Reference": (label, "ID")}
            if word is not None:
                words[name] = word
        if dropped:
            function["inputs"] = [entry for entry in function["inputs"] if entry["name"] not in dropped]
        return words, converters

    @property
    def catalogue(self):
        """The notation offering every tool: each Schema block once, then one Functions block."""
        return self._catalogue

    def instructions(self):
        """A short system-prompt text that teaches an agent to call these tools, then the catalogue."""
        return _INSTRUCTIONS + self._catalogue

    def json_schema(self):
        """Every tool as a JSON Schema definition {"name", "description", "parameters"}: a Python
        tool's from its annotations, a tool from from_json_schema as it was given."""
        definitions = []
        for name, entry in self._tools.items():
            if entry.definition is None:
                entry.definition = _python_definition(entry.func, name)
            definitions.append(_json.loads(_json.dumps(entry.definition)))  # a copy the caller may change
        return definitions

    def calls(self, reply):
        """The calls in an agent's reply, checked and typed, in reply order; [] when there is none.
        Raises CallError for the first call that cannot be made, and for a reply that may not
        say what the agent meant: a call cut by the reply's end inside an open fence, an argument
        after a call's blank line inside a fence, a line that reads like a call but is none, or a
        JSON call in a reply without Call blocks."""
        outcomes = _check_calls(self._checker, reply)
        if isinstance(outcomes, str):
            raise CallError(outcomes)
        checked = []
        tools = self._tools
        for outcome in outcomes:
            if type(outcome) is tuple and not tools[outcome[0]].converters:  # the common case, kept cheap
                checked.append(Call(*outcome))
                continue
            call = self._typed(outcome)
            if isinstance(call, CallError):
                raise call
            checked.append(call)
        return checked

    def _typed(self, outcome):
        """A Call, or the CallError that stops it."""
        if isinstance(outcome, str):
            return CallError(outcome)
        name, arguments = outcome
        converters = self._tools[name].converters
        for key, annotation in converters.items():
            if key not in arguments:
                continue
            try:
                arguments[key] = _from_json(arguments[key], annotation)
            except _Mismatch as mismatch:
                return _argument_error(name, key, mismatch.expected, _quoted(arguments[key]))
        return Call(name, arguments)

    def _answer(self, call, value, counters):
        func = self._tools[call.name].func
        try:
            if isinstance(func, SchemaTool) and func._whole_result:
                value = _whole_result(value)
            # Each Result is followed by an empty line, as the blocks of from_json are.
            return _serialize_result(func, value, None, None, counters) + "\n"
        except Exception as error:
            return _error_result(_exception_text(error))

    def run(self, reply):
        """The text to send back: a Result for every call of the reply, in order. A call that
        cannot be made, or an exception of the tool, gives an ERROR Result; the other calls
        still run. A reply without a call gives ""."""
        outcomes = _check_calls(self._checker, reply)
        if isinstance(outcomes, str):
            return _error_result(outcomes)
        counters = {}  # identifiers of nested rows go on from one result to the next
        answers = []
        for outcome in outcomes:
            call = self._typed(outcome)
            answers.append(_error_result(str(call)) if isinstance(call, CallError) else self._execute(call, counters))
        return "".join(answers)

    def execute(self, call):
        """The answer to one Call (as calls() or stream() hands it out), written as run() writes
        it. Its nested rows are numbered from 1: the answers of one reply are numbered across
        each other by run(), arun() and astream()."""
        return self._execute(call, {})

    async def aexecute(self, call):
        """As execute, awaiting a coroutine tool and running any other in a thread."""
        ok, value = await self._acall(call)
        return self._answer(call, value, {}) if ok else value

    def _tool(self, call):
        tool = self._tools.get(call.name) if isinstance(call, Call) else None
        if tool is None:
            raise ValueError(f"{call!r} is not a call of a tool of this Toolbox")
        return tool

    def _execute(self, call, counters):
        func = self._tool(call).func
        try:
            value = func(**call.arguments)
            if _inspect.isawaitable(value):
                value = _run_awaitable(value)
        except Exception as error:
            return _error_result(_exception_text(error))
        return self._answer(call, value, counters)

    async def _acall(self, call):
        """(True, the tool's value) or (False, its ERROR Result). A coroutine function is
        awaited; any other runs in a thread, so that blocking tools overlap."""
        import asyncio

        tool = self._tool(call)
        try:
            if tool.is_coroutine:
                value = await tool.func(**call.arguments)
            else:
                value = await asyncio.to_thread(tool.func, **call.arguments)
                if _inspect.isawaitable(value):
                    value = await value
        except Exception as error:
            return False, _error_result(_exception_text(error))
        return True, value

    async def arun(self, reply):
        """As run, with the calls of the reply running concurrently: coroutine functions are
        awaited, other tools run in threads; the answers stay in call order."""
        import asyncio

        outcomes = _check_calls(self._checker, reply)
        if isinstance(outcomes, str):
            return _error_result(outcomes)
        calls = [self._typed(outcome) for outcome in outcomes]
        done = iter(await asyncio.gather(*(self._acall(call) for call in calls if not isinstance(call, CallError))))
        counters = {}
        answers = []
        for call in calls:
            if isinstance(call, CallError):
                answers.append(_error_result(str(call)))
                continue
            ok, value = next(done)
            answers.append(self._answer(call, value, counters) if ok else value)
        return "".join(answers)

    async def astream(self, chunks):
        """The answers to a reply that arrives in pieces (an iterable or async iterable of str),
        in call order. Each call starts as soon as its block is complete, while later pieces are
        still arriving, and its answer is yielded once it and the calls before it are done. A
        call that cannot be made gives an ERROR Result; a reply that stops reading ends with one.
        Joined, the answers are what arun() gives for the whole reply."""
        import asyncio
        import collections

        stream = _call_stream(self._checker)
        pending = collections.deque()  # (call, task) or (None, ERROR Result), in call order
        counters = {}

        def start(outcomes):
            if isinstance(outcomes, str):
                pending.append((None, _error_result(outcomes)))
                return False
            for outcome in outcomes:
                call = self._typed(outcome)
                if isinstance(call, CallError):
                    pending.append((None, _error_result(str(call))))
                else:
                    pending.append((call, asyncio.ensure_future(self._acall(call))))
            return True

        async def answer(entry):
            call, task = entry
            if call is None:
                return task
            ok, value = await task
            return self._answer(call, value, counters) if ok else value

        async def pieces():
            if hasattr(chunks, "__aiter__"):
                async for chunk in chunks:
                    yield chunk
            else:
                for chunk in chunks:
                    yield chunk

        try:
            reading = True
            async for chunk in pieces():
                reading = start(_stream_feed(stream, chunk))
                while pending and (pending[0][0] is None or pending[0][1].done()):
                    yield await answer(pending[0])
                    pending.popleft()
                if not reading:
                    break
            if reading:
                start(_stream_finish(stream))
            while pending:
                yield await answer(pending[0])
                pending.popleft()
        finally:
            for call, task in pending:  # the consumer stopped early: calls not yet answered are cancelled
                if call is not None:
                    task.cancel()

    def stream(self):
        """A CallStream: feed it the agent's reply as it arrives and get each typed Call as soon as
        its block is complete."""
        return CallStream(self)

    def __repr__(self):
        return f"Toolbox({', '.join(self._tools)})"


class CallStream:
    """The calls of a reply that arrives in pieces, checked and typed as calls() does, each handed
    out once its block is complete: at the next block, at a blank line outside a code fence, when
    its fence closes, or at close(). A reply read in pieces gives the calls of the whole of it.
    Memory: the unfinished line, the block being read, and the Schema and Data blocks met so far,
    which later calls may reference.
    """

    def __init__(self, box):
        self._box = box
        self._stream = _call_stream(box._checker)

    def feed(self, chunk):
        """The calls completed by this piece of the reply; CallError as calls() raises it."""
        return self._typed(_stream_feed(self._stream, chunk))

    def close(self):
        """The calls still open at the end of the reply; CallError as calls() raises it."""
        return self._typed(_stream_finish(self._stream))

    def _typed(self, outcomes):
        if isinstance(outcomes, str):
            raise CallError(outcomes)
        calls = []
        for outcome in outcomes:
            call = self._box._typed(outcome)
            if isinstance(call, CallError):
                raise call
            calls.append(call)
        return calls


def _add_schemas(schemas, blocks):
    """Adds a tool's Schema blocks to the Toolbox's, keeping their order. A label another tool
    already gave other fields is renamed (Filter2, Filter3, ...); an identical schema is shared.
    Returns {old label: new label} for the renamed ones."""
    renames, placed, taken = {}, [], set()
    for block in blocks:
        label = block["label"]
        fields = _relabelled(block["fields"], renames)
        new, suffix = label, 2
        while (new in schemas and schemas[new]["fields"] != fields) or new in taken:
            new, suffix = f"{label}{suffix}", suffix + 1
        if new != label:
            renames[label] = new
        placed.append(new)
        taken.add(new)
    for block, label in zip(blocks, placed):  # again, now that references to later blocks are known
        schemas.setdefault(label, {**block, "label": label, "fields": _relabelled(block["fields"], renames)})
    return renames


def _relabelled(value, renames):
    """Fields or a type of parse's form with references to renamed schemas following them."""
    if not renames:
        return value
    if isinstance(value, list):
        return [{**field, "field_type": _relabelled(field["field_type"], renames)} for field in value]
    if isinstance(value, dict) and "Reference" in value:
        label, key = value["Reference"]
        return {"Reference": (renames.get(label, label), key)}
    return value


def _run_awaitable(awaitable):
    """The value of an awaitable met in run(). Inside a running event loop (a notebook, an async
    application) asyncio.run() cannot start a second loop in the same thread, so it runs in a
    thread of its own."""
    import asyncio

    async def wait():
        return await awaitable

    try:
        asyncio.get_running_loop()
    except RuntimeError:
        return asyncio.run(wait())
    import concurrent.futures

    with concurrent.futures.ThreadPoolExecutor(1, thread_name_prefix="tarnwick-run") as pool:
        return pool.submit(asyncio.run, wait()).result()


_INSTRUCTIONS = """\
You can call the tools listed below. To call one, answer with a Call block in this notation:

[CALL]
[tool_name]
argument:value

- One [CALL] block per call; write several blocks to make several calls.
- One argument per line, name:value, the value plain (no quotes). Leave out optional arguments
  (those without *) that you do not need.
- A text with a line break or a | goes as a JSON string, in calls and in results: body:"Hi Ann,\\nsee you".
- An argument typed @Label.ID takes an object: write it as JSON on its line, or first write its
  rows as a [SCHEMA:Label] line and a [DATA] block (fields separated by |) and give the row's
  first cell.
- Write nothing after the last call. Each call is answered with a [RESULT] block.

Tools:

"""


# Reached and documented as tarnwick.NAME: say so, for repr, help() and pickle.
for _name in __all__:
    globals()[_name].__module__ = "tarnwick"
del _name
