"""The tool-calling layer of tarnwick: Toolbox, Call, CallError, CallStream, extract,
from_json_schema, read_answers and Answer, all also reachable as tarnwick.NAME.

Finding the notation, checking calls and typing arguments by the catalogue's types (and by a JSON
schema's) is the core's work; this layer reads what Python annotations bring (bool, containers,
Enum, Literal, Optional, classes), calls the tools, and writes their answers.
"""
import inspect as _inspect
import json as _json
import re as _re

from tarnwick.describe import Mismatch as _Mismatch, describe as _describe, dump_models as _dump_models
from tarnwick import (Error, _argument_refusal, _call_stream, _error_answer, _grammar, _check_calls, _find_notation, _json_schema_tool, _read_answers, _refuse_definition,
                      _serialize_result, _stream_feed, _stream_finish, _toolbox, parse, tool)

__all__ = ["extract", "Toolbox", "Call", "CallError", "CallStream", "from_json_schema", "SchemaTool", "read_answers", "Answer"]


class CallError(Error):
    """A call in an agent's reply that cannot be made. Its text is one line, written to be sent
    back to the agent: "FUNCTION: argument NAME: expected WHAT, found WHAT", or the reader's text
    when the reply's notation does not read. kind names the fault ("UnknownFunction",
    "MissingArgument", "WrongType", "NotInEnum", "OutOfRange", "PatternMismatch", ...; "Unreadable"
    for a reply refused as a whole) and path where it lies: the argument, then the place inside it
    ("filter.state", "items[2]"), "" for the call as a whole."""

    code = "BadCall"

    def __init__(self, message, kind="Unreadable", path=""):
        super().__init__(message)
        self.kind = kind
        self.path = path

    def __reduce__(self):
        return (type(self), (str(self), self.kind, self.path))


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


# MARK: - Answers read back

class Answer:
    """One Result block read back as values: status "SUCCESS" or "ERROR", error (its text or None)
    and rows, one dict per record, column -> value."""

    __slots__ = ("status", "error", "rows")

    def __init__(self, status, error, rows):
        self.status = status
        self.error = error
        self.rows = rows

    def __repr__(self):
        return f"Answer(status={self.status!r}, error={self.error!r}, rows={self.rows!r})"

    def __eq__(self, other):
        if not isinstance(other, Answer):
            return NotImplemented
        return (self.status, self.error, self.rows) == (other.status, other.error, other.rows)

    __hash__ = None


def read_answers(text):
    """One Answer per Result block of text (what Toolbox.run gives), its cells as the values the
    tool returned: _ is None, a JSON string literal the string it holds, int and float columns
    numbers, true and false bools, an any cell holding JSON that value, a reference the dict of
    the row it names. Raises tarnwick.Error for a text that does not read."""
    return _answers(text, "")


def _answers(text, catalogue):
    return [Answer(**answer) for answer in _json.loads(_read_answers(text, catalogue))]


# MARK: - Error texts, in the core's wording

def _argument_error(function, argument, expected, found):
    return CallError(_argument_refusal(function, argument, expected, found), "WrongType", argument)


# A lone surrogate cannot be written as UTF-8: U+FFFD for it, as the core writes for a NUL.
_LONE_SURROGATE = _re.compile("[\ud800-\udfff]")


def _error_result(text):
    """The ERROR Result saying text on one line, in the core's one wording for every face."""
    return _error_answer(_LONE_SURROGATE.sub("\ufffd", str(text)))


class _ErrorText(Exception):
    """Raised by a tool whose ERROR Result must say exactly this text (an MCP server's own)."""


def _exception_text(error):
    """The exception's type and text; its type alone when its text is empty or cannot be had."""
    if isinstance(error, _ErrorText):
        return str(error)
    try:
        message = str(error)
    except Exception:
        message = ""
    return f"{type(error).__name__}: {message}" if message else type(error).__name__


# MARK: - Tools from JSON Schema

class SchemaTool:
    """A tool made by from_json_schema from a JSON Schema definition: offered and checked like a
    decorated function, and run by calling its handler with the checked arguments."""

    def __init__(self, notation, source, definition, whole_result, handler):
        self.__name__ = self.__qualname__ = definition["name"]
        self.__doc__ = definition["description"]
        self.__tarnwick__ = notation
        self.definition = definition  # {"name", "description", "parameters"}
        self.handler = handler
        self._source = source  # the definition as JSON text, as the core's toolbox reads it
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
        text = _json.dumps(_definitions_hoisted(definition), ensure_ascii=False, allow_nan=False)
    except (TypeError, ValueError, RecursionError) as error:
        _refuse_definition(f"not JSON ({error})")
    notation, shape, whole_result = _json_schema_tool(text)
    return SchemaTool(notation, text, _json.loads(shape), whole_result, handler)


_SCHEMA_KEYS = ("parameters", "input_schema", "inputSchema", "outputSchema")


def _definitions_hoisted(definition):
    """definition with the "definitions" and "$defs" that a nested schema holds (a model's own
    schema, such as Model.schema(), placed under a property) moved to its root, renamed where the
    root already holds another of that name: the references inside that schema are read against
    the schema that holds them, as their writer meant."""
    if not isinstance(definition, dict):
        return definition
    out = dict(definition)
    if isinstance(out.get("function"), dict):
        out["function"] = _definitions_hoisted(out["function"])
    for key in _SCHEMA_KEYS:
        if isinstance(out.get(key), dict):
            out[key] = _schema_hoisted(out[key])
    return out


def _schema_hoisted(root):
    definitions, defs = root.get("definitions", {}), root.get("$defs", {})
    if not isinstance(definitions, dict) or not isinstance(defs, dict):
        return root  # the core says what is wrong with it
    held = {**definitions, **defs}
    moved = {}

    def walk(schema, renames, depth):
        if depth > 64:  # deeper than any schema a tool offers: left as it is
            return schema
        if isinstance(schema, list):
            return [walk(item, renames, depth + 1) for item in schema]
        if not isinstance(schema, dict):
            return schema
        inner = {k: v for k, v in schema.items() if k in ("definitions", "$defs") and isinstance(v, dict)}
        if inner and depth > 0:
            renames = dict(renames)
            for name in {n for defs in inner.values() for n in defs}:
                new, suffix = name, 2
                while new in held or new in moved:
                    new, suffix = f"{name}{suffix}", suffix + 1
                renames[name] = new
                moved[new] = None  # taken before the definitions are walked, which may refer to it
            for defs in inner.values():
                for name, sub in defs.items():
                    moved[renames[name]] = walk(sub, renames, depth + 1)
            schema = {k: v for k, v in schema.items() if k not in inner}
        out = {}
        for key, value in schema.items():
            if key == "$ref" and isinstance(value, str) and renames:
                for prefix in ("#/definitions/", "#/$defs/"):
                    if value.startswith(prefix) and value[len(prefix):] in renames:
                        value = "#/$defs/" + renames[value[len(prefix):]]
            elif key not in ("definitions", "$defs") or depth > 0:
                value = walk(value, renames, depth + 1)
            out[key] = value
        return out

    hoisted = walk(root, {}, 0)
    if not moved:
        return root
    hoisted["$defs"] = {**hoisted.get("$defs", {}), **moved}
    return hoisted


def _whole_result(value):
    """A value of a tool without an output schema, for the cells of result:any: None as null, any
    other as a Python tool's value is written (a dict or a list as its JSON text); a list or a
    tuple gives one row per item."""
    def cell(item):
        return "null" if item is None else item

    if isinstance(value, (list, tuple)):
        return [cell(item) for item in value]
    return cell(value)


# MARK: - Toolbox

class _Tool:
    """A tool of a Toolbox: what it calls, and what offers it (a SchemaTool, whose notation the
    catalogue holds and whose outputs its answers are written by)."""

    __slots__ = ("func", "offered", "definition", "converters", "is_coroutine")

    def __init__(self, func, offered, definition, converters):
        self.func = func
        self.offered = offered
        self.definition = definition  # what json_schema() shows
        self.converters = converters  # {argument: convert(value)} for values that become Python objects
        self.is_coroutine = _inspect.iscoroutinefunction(func)


def _tool_of(func):
    """A Python tool is read once (tarnwick.describe) into a JSON Schema definition, which is
    offered and checked as a tool from from_json_schema is."""
    if isinstance(func, SchemaTool):
        return _Tool(func, func, func.definition, {})
    text = getattr(func, "__tarnwick__", None)
    if not isinstance(text, str):
        raise TypeError(f"Toolbox takes tools made by tarnwick.tool or tarnwick.from_json_schema; {func!r} has no __tarnwick__ text")
    names = [f["name"] for m in parse(text) if "Functions" in m for f in m["Functions"]["functions"]]
    if not names:
        raise ValueError(f"{func!r}: its __tarnwick__ text offers no function")
    description = _describe(func, names[0])
    offered = from_json_schema(description.definition, func)
    return _Tool(func, offered, description.view, description.converters)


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
        for func in tools:
            tool = _tool_of(func)
            name = tool.offered.__name__
            if name in self._tools:
                raise ValueError(f"two tools are named {name!r}")
            self._tools[name] = tool
        # The core's toolbox offers and checks them all: one catalogue, schemas shared or renamed.
        sources = ",".join(tool.offered._source for tool in self._tools.values())
        self._checker, self._catalogue, self._instructions = _toolbox(f"[{sources}]")

    @property
    def catalogue(self):
        """The notation offering every tool: each Schema block once, then one Functions block."""
        return self._catalogue

    def instructions(self):
        """A short system-prompt text that teaches an agent to call these tools, then the catalogue."""
        return self._instructions

    def grammar(self, syntax="gbnf", prose=False):
        """The grammar that holds a model to calls of these tools, for constrained decoding:
        syntax "gbnf" (llama.cpp, start rule root) or "lark" (Lark's Earley parser and engines
        that take its syntax, start rule start). With prose, free text may come first. A text it
        accepts is one calls() accepts and types, but for the items and members of JSON arrays
        and objects, which calls() checks against the tools' schemas."""
        return _grammar(self._checker, syntax, prose)

    def json_schema(self):
        """Every tool as a JSON Schema definition {"name", "description", "parameters"}: a Python
        tool's from its annotations, a tool from from_json_schema as it was given."""
        # A copy the caller may change.
        return [_json.loads(_json.dumps(tool.definition)) for tool in self._tools.values()]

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
            if type(outcome) is tuple and len(outcome) == 2 and not tools[outcome[0]].converters:  # the common case
                checked.append(Call(*outcome))
                continue
            call = self._typed(outcome)
            if isinstance(call, CallError):
                raise call
            checked.append(call)
        return checked

    def _typed(self, outcome):
        """A Call, or the CallError that stops it."""
        if len(outcome) == 3:
            return CallError(*outcome)
        name, arguments = outcome
        converters = self._tools[name].converters
        for key, convert in converters.items():
            if key not in arguments:
                continue
            try:
                arguments[key] = convert(arguments[key])
            except _Mismatch as mismatch:
                if mismatch.path:
                    return _argument_error(name, ".".join((key, *mismatch.path)), mismatch.expected, mismatch.found)
                return _argument_error(name, key, mismatch.expected, arguments[key])
            except Exception as error:  # a class's own code refused the value
                return _argument_error(name, key, f"a value it takes ({_exception_text(error)})", arguments[key])
        return Call(name, arguments)

    def _answer(self, call, value, counters):
        offered = self._tools[call.name].offered
        try:
            value = _dump_models(value)
            if offered._whole_result:
                value = _whole_result(value)
            # Each Result is followed by an empty line, as the blocks of from_json are.
            return _serialize_result(offered, value, None, None, counters) + "\n"
        except Exception as error:
            return _error_result(_exception_text(error))

    def read_answers(self, text):
        """As tarnwick.read_answers, a Result whose columns are a tool's outputs typed by the
        catalogue's output types."""
        return _answers(text, self._catalogue)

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


# Reached and documented as tarnwick.NAME: say so, for repr, help() and pickle.
for _name in __all__:
    globals()[_name].__module__ = "tarnwick"
del _name
