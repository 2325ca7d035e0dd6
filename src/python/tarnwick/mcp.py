"""MCP servers through the notation: start a server, offer its tools, run the agent's calls on it.

    with tarnwick.mcp.connect(["npx", "-y", "some-server", "arg"]) as server:
        box = tarnwick.Toolbox(*server.tools, my_python_tool)
        answer = box.run(agent_reply)

The protocol is JSON-RPC 2.0, one message per line on the server's standard input and output.
Each tool of the server becomes a tool made by from_json_schema whose handler sends tools/call;
its answer becomes the tool's value: the structured content when there is some, else the text
blocks joined by line breaks, with a short placeholder for each image, audio or other binary
block. A tool error, a JSON-RPC error, a server that exits, writes what is not JSON-RPC or does
not answer within the timeout each become an ERROR result for the call (or an McpError from
connect), never a hang. The process and its pipes are closed when the block ends, however it ends.
"""
import asyncio
import base64
import binascii
import collections
import itertools
import json
import os
import signal
import subprocess
import threading
import weakref

from tarnwick.toolbox import _ErrorText, from_json_schema

__all__ = ["connect", "aconnect", "Server", "McpError", "PROTOCOL_VERSIONS"]

# The versions this client speaks, newest first; it asks for the first.
PROTOCOL_VERSIONS = ("2025-06-18", "2025-03-26", "2024-11-05", "2025-11-25")
CLIENT_INFO = {"name": "tarnwick", "version": "0.1.0"}
# What the server wrote on standard error is kept for logs, the last this many characters.
STDERR_KEPT = 64 * 1024
# How long closing waits for the server to exit after its input is closed, then after SIGTERM.
EXIT_GRACE = 2.0


class McpError(ConnectionError):
    """The server could not be started, spoke something else than the protocol, exited, or did
    not answer in time."""


class _RpcError(Exception):
    """A JSON-RPC error answer."""


class Server:
    """A running MCP server. tools: one tool per server tool, for Toolbox (refreshed when the
    server says its list changed); skipped: {name: why} for tools the notation cannot offer;
    stderr: the last of what the server wrote on standard error; timeout: seconds to wait for
    each answer."""

    def __init__(self, command, env=None, cwd=None, timeout=30.0):
        if isinstance(command, (str, bytes)) or not command:
            raise TypeError("command must be a non-empty list of program and arguments")
        self.timeout = timeout
        self.tools = []
        self.skipped = {}
        self.server_info = {}
        self.protocol_version = None
        self._ids = itertools.count(1)
        self._pending = {}  # id -> [threading.Event, message]
        self._lock = threading.Lock()
        self._broken = None  # why no answer can come any more
        self._stderr = collections.deque()
        self._stderr_size = 0
        try:
            self._process = subprocess.Popen(
                list(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                env=None if env is None else {**os.environ, **env}, text=True, encoding="utf-8", errors="replace",
                bufsize=1, start_new_session=_OWN_GROUP)
        except OSError as error:
            raise McpError(f"cannot start {command[0]!r}: {error}") from error
        # Kill the server if the Server is dropped unclosed, or at exit.
        self._finalizer = weakref.finalize(self, _stop, self._process)
        self._readers = [threading.Thread(target=self._read_stdout, name="tarnwick-mcp-out", daemon=True),
                         threading.Thread(target=self._read_stderr, name="tarnwick-mcp-err", daemon=True)]
        for reader in self._readers:
            reader.start()
        try:
            self._initialize()
            self.refresh_tools()
        except BaseException:
            self.close()
            raise

    # MARK: - Protocol

    def _initialize(self):
        result = self.request("initialize", {"protocolVersion": PROTOCOL_VERSIONS[0], "capabilities": {},
                                             "clientInfo": CLIENT_INFO})
        version = result.get("protocolVersion") if isinstance(result, dict) else None
        if version not in PROTOCOL_VERSIONS:
            raise McpError(f"the server speaks MCP {version!r}; this client speaks {', '.join(PROTOCOL_VERSIONS)}")
        self.protocol_version = version
        self.server_info = result.get("serverInfo") or {}
        self._notify("notifications/initialized")

    def refresh_tools(self):
        """Lists the server's tools again (every page) and makes self.tools anew."""
        definitions, cursor = [], None
        while True:
            page = self.request("tools/list", {"cursor": cursor} if cursor else {})
            definitions += page.get("tools") or []
            cursor = page.get("nextCursor")
            if not cursor:
                break
        tools, skipped = [], {}
        for definition in definitions:
            name = definition.get("name") if isinstance(definition, dict) else None
            try:
                tools.append(from_json_schema(definition, self._handler(name)))
            except (ValueError, TypeError) as error:
                skipped[str(name)] = str(error)
        self.tools, self.skipped = tools, skipped

    def request(self, method, params=None):
        """The result of one JSON-RPC request; McpError when no answer comes, _RpcError for an
        error answer."""
        ident = next(self._ids)
        slot = [threading.Event(), None]
        with self._lock:
            if self._broken is not None:
                raise McpError(self._broken)
            self._pending[ident] = slot
        try:
            self._send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params or {}})
            if not slot[0].wait(self.timeout):
                raise McpError(f"the server did not answer {method} within {self.timeout:g} s")
        finally:
            with self._lock:
                self._pending.pop(ident, None)
        message = slot[1]
        if message is None:
            raise McpError(self._broken or "the server stopped")
        if "error" in message:
            error = message["error"] if isinstance(message["error"], dict) else {}
            raise _RpcError(str(error.get("message") or "the server answered with an error"))
        return message.get("result") or {}

    def _notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self._send(message)

    def _send(self, message):
        line = json.dumps(message, ensure_ascii=False, allow_nan=False) + "\n"
        with self._lock:
            if self._broken is not None:
                raise McpError(self._broken)
            try:
                self._process.stdin.write(line)
                self._process.stdin.flush()
            except (OSError, ValueError) as error:
                self._break_locked(f"cannot write to the server: {error}")
                raise McpError(self._broken) from error

    def _read_stdout(self):
        for line in self._process.stdout:
            if not line.strip():
                continue
            try:
                message = json.loads(line)
            except ValueError:
                message = None
            if not isinstance(message, dict) or message.get("jsonrpc") != "2.0":
                shown = line.strip()[:80]
                self._break(f"the server wrote something that is not JSON-RPC: {shown!r}")
                return
            self._dispatch(message)
        self._process.wait()
        tail = self.stderr.strip().splitlines()[-1:] or [""]
        self._break(f"the server exited (status {self._process.returncode})" + (f": {tail[0][:200]}" if tail[0] else ""))

    def _dispatch(self, message):
        if "method" not in message:  # an answer
            with self._lock:
                slot = self._pending.get(message.get("id"))
            if slot is not None:
                slot[1] = message
                slot[0].set()
            return
        method = message["method"]
        if "id" in message:  # a request of the server's
            if method == "ping":
                answer = {"jsonrpc": "2.0", "id": message["id"], "result": {}}
            else:
                answer = {"jsonrpc": "2.0", "id": message["id"],
                          "error": {"code": -32601, "message": f"Method not found: {method}"}}
            try:
                self._send(answer)
            except McpError:
                pass
        elif method == "notifications/tools/list_changed" and self.protocol_version is not None:
            # Listing again waits for an answer, which this thread delivers: another thread asks.
            threading.Thread(target=self._refresh_quietly, name="tarnwick-mcp-refresh", daemon=True).start()

    def _refresh_quietly(self):
        try:
            self.refresh_tools()
        except (McpError, _RpcError):
            pass

    def _read_stderr(self):
        for chunk in iter(lambda: self._process.stderr.read(4096), ""):
            with self._lock:
                self._stderr.append(chunk)
                self._stderr_size += len(chunk)
                while self._stderr_size - len(self._stderr[0]) >= STDERR_KEPT:
                    self._stderr_size -= len(self._stderr.popleft())

    def _break(self, why):
        with self._lock:
            self._break_locked(why)

    def _break_locked(self, why):
        if self._broken is None:
            self._broken = why
        for slot in self._pending.values():
            slot[0].set()

    @property
    def stderr(self):
        with self._lock:
            return "".join(self._stderr)[-STDERR_KEPT:]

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
        """Ends the server and what it started: its input closed, then SIGTERM, then SIGKILL; the
        pipes closed once nothing reads them."""
        self._break("the connection is closed")
        _stop(self._process)
        for reader in self._readers:
            reader.join(timeout=EXIT_GRACE)
        if any(reader.is_alive() for reader in self._readers):
            # A process of the server's that ignored SIGTERM still holds a pipe open.
            _signal_group(self._process, _SIGKILL)
            for reader in self._readers:
                reader.join(timeout=EXIT_GRACE)
        # Closing a pipe waits for a read blocked on it, so only pipes no thread reads are closed;
        # one that a process outside the group still holds is left to the collector.
        if not any(reader.is_alive() for reader in self._readers):
            for stream in (self._process.stdout, self._process.stderr):
                try:
                    stream.close()
                except (OSError, ValueError):
                    pass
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


def _stop(process):
    steps = (process.stdin.close, lambda: _signal_group(process, signal.SIGTERM),
             lambda: _signal_group(process, _SIGKILL))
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


def connect(command, env=None, cwd=None, timeout=30.0):
    """Starts the MCP server command (a list: program and arguments) and connects to it. env adds
    to the environment; timeout is how many seconds each answer may take (settable later as
    server.timeout). Use it as a context manager: the server ends with the block."""
    return Server(command, env=env, cwd=cwd, timeout=timeout)


def aconnect(command, env=None, cwd=None, timeout=30.0):
    """As connect, for async with: the server starts and ends in a thread, so the event loop
    keeps running; arun and astream call its tools concurrently, each answer matched by id."""
    return _Connecting(command, env, cwd, timeout)


class _Connecting:
    def __init__(self, command, env, cwd, timeout):
        self._arguments = (command, env, cwd, timeout)
        self._server = None

    async def __aenter__(self):
        self._server = await asyncio.to_thread(Server, *self._arguments)
        return self._server

    async def __aexit__(self, *exc):
        await asyncio.to_thread(self._server.close)
        return False
