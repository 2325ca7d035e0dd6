"""MCP servers through the notation: start a server, offer its tools, run the agent's calls on it.

    with tarnwick.mcp.connect(["npx", "-y", "some-server", "arg"]) as server:
        box = tarnwick.Toolbox(*server.tools, my_python_tool)
        answer = box.run(agent_reply)

The protocol is JSON-RPC 2.0, one message per line on the server's standard input and output.
Each tool of the server becomes a tool made by from_json_schema whose handler sends tools/call;
its answer becomes the tool's value: the structured content when there is some, else the text
blocks joined by line breaks, with a short placeholder for each image, audio or other binary
block. A tool error, a JSON-RPC error, an answer past max_message, a server that exits, writes
what is not JSON-RPC or does not answer within the timeout each become an ERROR result for the
call (or an McpError from connect), never a hang. The server is someone else's program: every
wait has a deadline, what it sends is bounded, and a malformed message breaks the connection at
once. The process and its pipes are closed when the block ends, however it ends.
"""
import asyncio
import base64
import binascii
import itertools
import json
import os
import re
import signal
import subprocess
import threading
import time
import weakref

from tarnwick._mcp_pipes import STDERR_KEPT, Pipes  # noqa: F401 (STDERR_KEPT: part of this module's surface)
from tarnwick.toolbox import _ErrorText, from_json_schema

__all__ = ["connect", "aconnect", "Server", "McpError", "PROTOCOL_VERSIONS"]

# The versions this client speaks, newest first; it asks for the first.
PROTOCOL_VERSIONS = ("2025-06-18", "2025-03-26", "2024-11-05", "2025-11-25")
CLIENT_INFO = {"name": "tarnwick", "version": "0.1.0"}
# How long closing waits for the server to exit after its input is closed, then after SIGTERM,
# then after SIGKILL.
EXIT_GRACE = 2.0
# The longest message taken from the server, in bytes: room for a large tool result, not for
# one that would drown the agent.
MAX_MESSAGE = 16 * 1024 * 1024
# The most pages of tools/list read for one listing.
MAX_PAGES = 100
# The deepest nesting of arrays and objects taken in a message; JSON schemas need a few dozen.
MAX_DEPTH = 500


class McpError(ConnectionError):
    """The server could not be started, spoke something else than the protocol, exited, or did
    not answer in time."""


class _RpcError(Exception):
    """A JSON-RPC error answer."""


class _Slot:
    """A request waiting for its answer."""
    __slots__ = ("method", "answered", "message", "failure")

    def __init__(self, method):
        self.method, self.answered, self.message, self.failure = method, threading.Event(), None, None


class Server:
    """A running MCP server. tools: one tool per server tool, for Toolbox (refreshed when the
    server says its list changed); skipped: {name: why} for tools the notation cannot offer and
    later tools of a name already listed; stderr: the last of what the server wrote on standard
    error; timeout: seconds to wait for each answer, and for connecting or listing the tools as a
    whole; max_message: the longest message taken, in bytes; max_pages: the most pages of one
    listing."""

    def __init__(self, command, env=None, cwd=None, timeout=30.0, max_message=MAX_MESSAGE, max_pages=MAX_PAGES):
        if isinstance(command, (str, bytes)) or not command:
            raise TypeError("command must be a non-empty list of program and arguments")
        deadline = time.monotonic() + timeout
        self.timeout = timeout
        self.max_pages = max_pages
        self.tools = []
        self.skipped = {}
        self.server_info = {}
        self.protocol_version = None
        self._ids = itertools.count(1)
        self._pending = {}  # id -> _Slot
        self._lock = threading.Lock()
        self._broken = None  # why no answer can come any more
        self._refresh_wanted = False
        self._refresher = None  # the one thread listing again after list_changed
        try:
            self._process = subprocess.Popen(
                list(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                env=None if env is None else {**os.environ, **env}, bufsize=0, start_new_session=_OWN_GROUP)
        except OSError as error:
            raise McpError(f"cannot start {command[0]!r}: {error}") from error
        try:
            self._pipes = Pipes(self._process, max_message, self._receive, self._too_long, self._break)
        except BaseException:
            _stop(self._process, self._process.stdin.close)
            self._process.stdout.close()
            self._process.stderr.close()
            raise
        # Kill the server if the Server is dropped unclosed, or at exit.
        self._finalizer = weakref.finalize(self, _stop, self._process, self._pipes.close_input)
        try:
            self._initialize(deadline)
            self._list_tools(deadline)
        except _RpcError as error:
            self.close()
            raise McpError(f"the server refused to connect: {error}") from None
        except BaseException:
            self.close()
            raise

    @property
    def max_message(self):
        return self._pipes.max_line

    @max_message.setter
    def max_message(self, size):
        self._pipes.max_line = size

    # MARK: - Protocol

    def _initialize(self, deadline):
        result = self._request("initialize", {"protocolVersion": PROTOCOL_VERSIONS[0], "capabilities": {},
                                               "clientInfo": CLIENT_INFO}, deadline)
        version = result.get("protocolVersion")
        if version not in PROTOCOL_VERSIONS:
            raise McpError(f"the server speaks MCP {version!r}; this client speaks {', '.join(PROTOCOL_VERSIONS)}")
        self.protocol_version = version
        info = result.get("serverInfo")
        self.server_info = info if isinstance(info, dict) else {}
        self._notify("notifications/initialized")

    def refresh_tools(self):
        """Lists the server's tools again (every page, within timeout) and makes self.tools anew."""
        self._list_tools(time.monotonic() + self.timeout)

    def _list_tools(self, deadline):
        definitions, cursor = [], None
        for page in itertools.count(1):
            if page > self.max_pages:
                raise McpError(f"the server's tool list runs past {self.max_pages} pages (max_pages)")
            try:
                answer = self._request("tools/list", {"cursor": cursor} if cursor else {}, deadline)
            except McpError:
                if time.monotonic() >= deadline and self._broken is None:
                    raise McpError(f"the server did not list its tools within {self.timeout:g} s "
                                   f"({page - 1} pages read)") from None
                raise
            tools = answer.get("tools")
            definitions += tools if isinstance(tools, list) else []
            cursor = answer.get("nextCursor")
            if not cursor:
                break
        tools, skipped, names = [], {}, set()
        for definition in definitions:
            name = definition.get("name") if isinstance(definition, dict) else None
            if (isinstance(name, str) and name in names) or str(name) in skipped:
                # A second definition of a name would make every Toolbox of these tools refuse them.
                skipped.setdefault(str(name), "the server lists this name more than once; the first is kept")
                continue
            try:
                tools.append(from_json_schema(definition, self._handler(name)))
                names.add(name)
            except (ValueError, TypeError, RecursionError) as error:
                skipped[str(name)] = str(error)
        self.tools, self.skipped = tools, skipped

    def request(self, method, params=None):
        """The result of one JSON-RPC request; McpError when no answer comes, _RpcError for an
        error answer."""
        return self._request(method, params, None)

    def _request(self, method, params, deadline):
        ident = next(self._ids)
        line = _encode({"jsonrpc": "2.0", "id": ident, "method": method, "params": params or {}})
        slot = _Slot(method)
        with self._lock:
            if self._broken is not None:
                raise McpError(self._broken)
            self._pending[ident] = slot
        entry = None
        try:
            entry = self._pipes.send(line)
            if entry is None:
                raise McpError(self._broken or "the server's input is closed")
            wait = self.timeout if deadline is None else min(self.timeout, deadline - time.monotonic())
            if not slot.answered.wait(max(wait, 0.0)):
                raise McpError(f"the server did not answer {method} within {self.timeout:g} s")
        finally:
            with self._lock:
                self._pending.pop(ident, None)
            if entry is not None:
                self._pipes.unsend(entry)
        if slot.failure is not None:
            raise McpError(slot.failure)
        message = slot.message
        if message is None:
            raise McpError(self._broken or "the server stopped")
        if "error" in message:
            error = message["error"]
            raise _RpcError(str(error.get("message") or "the server answered with an error"))
        return message["result"]

    def _notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        if self._pipes.send(_encode(message)) is None:
            raise McpError(self._broken or "the server's input is closed")

    # MARK: - What the server sends (on the pipes' thread)

    def _receive(self, line):
        text = line.decode("utf-8", "replace")
        shown = text.strip()[:80]
        message, fault = None, None
        try:
            if _too_deep(line):
                fault = "JSON nested too deep"
            else:
                message = json.loads(text)
        except RecursionError:
            fault = "JSON nested too deep"
        except ValueError:
            pass
        if fault is None and (not isinstance(message, dict) or message.get("jsonrpc") != "2.0"):
            self._break(f"the server wrote something that is not JSON-RPC: {shown!r}")
            return
        fault = fault or _fault(message)
        if fault is not None:
            self._break(f"the server sent a malformed message ({fault}): {shown!r}")
            return
        if "method" not in message:  # an answer
            with self._lock:
                slot = self._pending.get(message.get("id"))
            if slot is not None:
                slot.message = message
                slot.answered.set()
            return
        method = message["method"]
        if "id" in message:  # a request of the server's
            if method == "ping":
                answer = {"jsonrpc": "2.0", "id": message["id"], "result": {}}
            else:
                answer = {"jsonrpc": "2.0", "id": message["id"],
                          "error": {"code": -32601, "message": f"Method not found: {method}"}}
            self._pipes.send(_encode(answer), droppable=True)
        elif method == "notifications/tools/list_changed" and self.protocol_version is not None:
            self._want_refresh()

    def _too_long(self, head, tail, size):
        ident = _answer_id(head, tail)
        with self._lock:
            slot = self._pending.get(ident)
        if slot is not None:
            slot.failure = (f"the answer to {slot.method} has {size} bytes, more than max_message "
                            f"({self.max_message} bytes)")
            slot.answered.set()
        elif ident is None:
            self._break(f"the server sent a message of {size} bytes, more than max_message "
                        f"({self.max_message} bytes)")
        # else: a late answer to a request given up on, dropped like any other

    def _want_refresh(self):
        # Listing again waits for answers, which this thread delivers: another thread asks, one
        # at a time, and notifications that come meanwhile make one more listing, not one each.
        # Started under the lock, so that close never finds a thread it cannot join yet.
        with self._lock:
            self._refresh_wanted = True
            if self._refresher is not None or self._broken is not None:
                return
            self._refresher = threading.Thread(target=self._refresh_while_wanted, name="tarnwick-mcp-refresh",
                                               daemon=True)
            self._refresher.start()

    def _refresh_while_wanted(self):
        while True:
            with self._lock:
                if not self._refresh_wanted or self._broken is not None:
                    self._refresher = None
                    return
                self._refresh_wanted = False
            try:
                self.refresh_tools()
            except (McpError, _RpcError):
                pass

    def _break(self, why):
        with self._lock:
            if self._broken is None:
                self._broken = why
            for slot in self._pending.values():
                slot.answered.set()

    @property
    def stderr(self):
        return self._pipes.stderr

    # MARK: - Tools

    def _handler(self, name):
        def call(**arguments):
            try:
                result = self.request("tools/call", {"name": name, "arguments": arguments})
            except (McpError, _RpcError) as error:
                raise _ErrorText(str(error)) from None
            return _tool_value(result)
        call.__name__ = str(name)
        return call

    # MARK: - Closing

    def close(self):
        """Ends the server and what it started: its input closed, then SIGTERM, then SIGKILL,
        EXIT_GRACE apart; then this side's ends of the pipes are closed, whoever else holds them."""
        if not self._finalizer.alive:
            return  # closed already: signalling the group again could reach a stranger that took its id
        self._break("the connection is closed")
        _stop(self._process, self._pipes.close_input)
        self._pipes.stop(EXIT_GRACE)
        with self._lock:
            refresher = self._refresher
        if refresher is not None:
            refresher.join(EXIT_GRACE)  # it fails at once: the connection is broken
        self._finalizer.detach()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    async def __aenter__(self):
        return self

    async def __aexit__(self, *exc):
        await asyncio.to_thread(self.close)
        return False

    def __repr__(self):
        name = self.server_info.get("name", "?")
        return f"<tarnwick.mcp.Server {name} ({len(self.tools)} tools)>"


# The server runs in a process group of its own, so that what it starts (a launcher's child, a
# shell's) ends with it instead of living on and holding its pipes open.
_OWN_GROUP = hasattr(os, "killpg")
_SIGKILL = getattr(signal, "SIGKILL", signal.SIGTERM)


def _signal_group(process, number):
    try:
        if _OWN_GROUP:
            os.killpg(process.pid, number)
        elif number == signal.SIGTERM:
            process.terminate()
        else:
            process.kill()
    except OSError:
        pass  # the group is gone already


def _stop(process, close_input):
    steps = (close_input, lambda: _signal_group(process, signal.SIGTERM), lambda: _signal_group(process, _SIGKILL))
    for step in steps:
        try:
            step()
        except (OSError, ValueError):
            pass
        try:
            process.wait(EXIT_GRACE)
            break
        except subprocess.TimeoutExpired:
            continue
    if _OWN_GROUP:
        _signal_group(process, signal.SIGTERM)  # what the server left running when it ended


# MARK: - Messages

def _encode(message):
    return (json.dumps(message, ensure_ascii=False, allow_nan=False) + "\n").encode("utf-8", "replace")


_KINDS = {list: "a list", dict: "an object", str: "a string", bool: "a boolean", int: "a number",
          float: "a number with a fraction or exponent", type(None): "null"}


def _kind(value):
    return _KINDS.get(type(value), type(value).__name__)


def _is_id(value):
    return isinstance(value, (str, int)) and not isinstance(value, bool)


def _fault(message):
    """What makes a JSON-RPC message from the server unusable, or None."""
    if "method" in message:
        if not isinstance(message["method"], str):
            return f"its method is {_kind(message['method'])}"
        if "id" in message and not _is_id(message["id"]):
            return f"its id is {_kind(message['id'])}"
        if not isinstance(message.get("params", {}), (dict, list)):
            return f"its params are {_kind(message['params'])}"
        return None
    if "id" not in message:
        return "neither a method nor an id"
    if message["id"] is not None and not _is_id(message["id"]):
        return f"its id is {_kind(message['id'])}"
    if "error" in message:
        return None if isinstance(message["error"], dict) else f"its error is {_kind(message['error'])}"
    if "result" not in message:
        return "neither a result nor an error"
    return None if isinstance(message["result"], dict) else f"its result is {_kind(message['result'])}"


_BRACKET_STEPS = bytes.maketrans(b"[{]}", b"\x01\x01\xff\xff")
_NOT_BRACKETS = bytes(set(range(256)) - set(b"[{]}"))
_DEPTH_WINDOW = 64 * 1024


def _too_deep(line):
    """Whether arrays and objects nest past MAX_DEPTH outside strings. json's own bound depends on
    the interpreter (about 1000 before 3.13, more after); this one does not."""
    if line.count(b"[") + line.count(b"{") <= MAX_DEPTH:
        return False
    # With escaped backslashes and quotes gone, every quote left opens or closes a string. Split
    # in windows, so that a line of many short strings never becomes millions of pieces at once.
    plain = line.replace(b"\\\\", b"").replace(b'\\"', b"")
    inside, level = False, 0
    for start in range(0, len(plain), _DEPTH_WINDOW):
        pieces = plain[start:start + _DEPTH_WINDOW].split(b'"')
        outside = b"".join(pieces[1 if inside else 0::2])
        steps = memoryview(outside.translate(_BRACKET_STEPS, _NOT_BRACKETS)).cast("b")
        if max(itertools.accumulate(steps, initial=level)) > MAX_DEPTH:
            return True
        level += sum(steps)
        inside ^= len(pieces) % 2 == 0
    return False


# The id of an answer too long to read, from its first or last bytes: first member (or second,
# after "jsonrpc"), or last member (or last but one, before "jsonrpc") of the outer object; a
# string cannot hold these byte sequences unescaped, so a match is the outer object's own id.
_ID = rb'(-?\d+|"[^"\\]*")'
_ID_FIRST = re.compile(rb'\A\s*\{\s*(?:"jsonrpc"\s*:\s*"2\.0"\s*,\s*)?"id"\s*:\s*' + _ID + rb'\s*[,}]')
_ID_LAST = re.compile(rb'[{,]\s*"id"\s*:\s*' + _ID + rb'\s*(?:,\s*"jsonrpc"\s*:\s*"2\.0"\s*)?\}\s*\Z')


def _answer_id(head, tail):
    found = _ID_FIRST.search(head) or _ID_LAST.search(tail)
    return json.loads(found.group(1)) if found else None


# MARK: - Tool answers

def _tool_value(result):
    """What a tools/call result gives the Toolbox: the structured content, or the text of the
    content blocks; an error result raises its text."""
    blocks = result.get("content") if isinstance(result.get("content"), list) else []
    text = "\n".join(_block_text(block) for block in blocks if isinstance(block, dict))
    if result.get("isError"):
        raise _ErrorText(text or "the tool failed")
    if isinstance(result.get("structuredContent"), dict):
        return result["structuredContent"]
    return text


def _block_text(block):
    kind = block.get("type")
    if kind == "text":
        return str(block.get("text", ""))
    if kind == "resource" and isinstance(block.get("resource"), dict):
        resource = block["resource"]
        if "text" in resource:
            return str(resource["text"])
        return _placeholder("resource", resource.get("mimeType"), resource.get("blob"), resource.get("uri"))
    if kind == "resource_link":
        return f"[resource link: {block.get('uri', '')}]"
    return _placeholder(kind, block.get("mimeType"), block.get("data"))


def _placeholder(kind, mime_type, data, uri=None):
    """A binary block as a short text: its kind, type, size and URI, never its bytes."""
    try:
        size = len(base64.b64decode(data or "", validate=False))
    except (binascii.Error, TypeError, ValueError):
        size = len(data or "")
    parts = [str(kind or "content"), str(mime_type or "application/octet-stream"), f"{size} bytes"]
    if uri:
        parts.append(str(uri))
    return "[" + ", ".join(parts) + "]"


def connect(command, env=None, cwd=None, timeout=30.0, max_message=MAX_MESSAGE, max_pages=MAX_PAGES):
    """Starts the MCP server command (a list: program and arguments) and connects to it. env adds
    to the environment; timeout is how many seconds each answer may take, and connecting as a
    whole (initialize and every page of the tool list); max_message the longest message taken, in
    bytes; max_pages the most pages of a tool list. All three are settable later on the server.
    Use it as a context manager: the server ends with the block."""
    return Server(command, env=env, cwd=cwd, timeout=timeout, max_message=max_message, max_pages=max_pages)


def aconnect(command, env=None, cwd=None, timeout=30.0, max_message=MAX_MESSAGE, max_pages=MAX_PAGES):
    """As connect, for async with: the server starts and ends in a thread, so the event loop
    keeps running; arun and astream call its tools concurrently, each answer matched by id."""
    return _Connecting(command, env=env, cwd=cwd, timeout=timeout, max_message=max_message, max_pages=max_pages)


class _Connecting:
    def __init__(self, command, **options):
        self._command, self._options = command, options
        self._server = None

    async def __aenter__(self):
        self._server = await asyncio.to_thread(Server, self._command, **self._options)
        return self._server

    async def __aexit__(self, *exc):
        await asyncio.to_thread(self._server.close)
        return False
