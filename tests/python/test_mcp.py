# The MCP client against the public reference servers (pinned in tests/mcp) and against a small
# scripted server for what real servers rarely do: exit, write garbage, never answer, chatter on
# standard error, page their tool list, ask the client things, send binary content.
import asyncio
import json
import os
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest
import tarnwick
import tarnwick.mcp

pytestmark = pytest.mark.engines
ROOT = Path(__file__).resolve().parents[2]
BIN = ROOT / "tests" / "mcp" / "node_modules" / ".bin"
EVERYTHING = [str(BIN / "mcp-server-everything")]
FILESYSTEM = [str(BIN / "mcp-server-filesystem")]


@pytest.fixture(scope="module")
def everything():
    if not (BIN / "mcp-server-everything").exists():
        pytest.skip("the reference MCP servers are not installed (scripts/test_deps.sh)")
    with tarnwick.mcp.connect(EVERYTHING) as server:
        yield server


def cells(answer):
    """The records of each Result of an answer, each cell as the value it stands for."""
    results = [m["Result"] for m in tarnwick.parse(answer) if "Result" in m]

    def value(cell):
        return json.loads(cell) if cell.startswith('"') else cell
    return [(r["status"], r["error_message"], [[value(c) for c in record] for record in r["records"]]) for r in results]


def test_the_tool_list(everything):
    assert everything.protocol_version == "2025-06-18" and everything.skipped == {}
    box = tarnwick.Toolbox(*everything.tools)
    functions = {f["name"]: f for f in tarnwick.parse(box.catalogue)[-1]["Functions"]["functions"]}
    assert {"echo", "get-sum", "get-structured-content", "get-tiny-image"} <= set(functions)
    assert "messageType error/success/debug" in functions["get-annotated-message"]["description"]
    assert [o["name"] for o in functions["get-structured-content"]["outputs"]] == ["temperature", "conditions", "humidity"]


def test_calls_and_their_answers(everything):
    box = tarnwick.Toolbox(*everything.tools)
    text = 'Steps: 1 | 2\nthen "3"  '
    reply = (f"[CALL]\n[echo]\nmessage:{json.dumps(text)}\n"
             "[CALL]\n[get-sum]\na:1\nb:2.5\n"
             "[CALL]\n[get-structured-content]\nlocation:Chicago\n"
             "[CALL]\n[get-tiny-image]\n")
    echo, total, weather, image = cells(box.run(reply))
    assert echo == ("Success", None, [["Echo: " + text]])
    assert total == ("Success", None, [["The sum of 1 and 2.5 is 3.5."]])
    assert weather[0] == "Success" and len(weather[2][0]) == 3 and weather[2][0][1]  # temperature|conditions|humidity
    assert image[0] == "Success"
    assert "[image, image/png, " in image[2][0][0] and "iVBOR" not in image[2][0][0]  # a placeholder, no base64


def test_two_hundred_calls_in_one_reply(everything):
    box = tarnwick.Toolbox(*everything.tools)
    reply = "".join(f"[CALL]\n[get-sum]\na:{i}\nb:1\n" for i in range(200))
    answers = cells(box.run(reply))
    assert [a[2][0][0] for a in answers] == [f"The sum of {i} and 1 is {i + 1}." for i in range(200)]


def test_aconnect_runs_calls_concurrently():
    if not (BIN / "mcp-server-everything").exists():
        pytest.skip("the reference MCP servers are not installed (scripts/test_deps.sh)")

    async def main():
        async with tarnwick.mcp.aconnect(EVERYTHING) as server:
            box = tarnwick.Toolbox(*server.tools)
            reply = "".join("[CALL]\n[trigger-long-running-operation]\nduration:1\nsteps:1\n" for _ in range(3))
            reply += "[CALL]\n[echo]\nmessage:done\n"
            started = time.monotonic()
            answer = await box.arun(reply)
            return time.monotonic() - started, answer, server
    elapsed, answer, server = asyncio.run(main())
    statuses = [status for status, _, _ in cells(answer)]
    assert statuses == ["Success"] * 4 and cells(answer)[3][2] == [["Echo: done"]]
    assert elapsed < 2.5  # three one-second operations overlapped
    assert server._process.poll() is not None


def test_the_filesystem_server(tmp_path):
    if not (BIN / "mcp-server-filesystem").exists():
        pytest.skip("the reference MCP servers are not installed (scripts/test_deps.sh)")
    table = "| city | zip |\n|---|---|\n| Oslo | 0150 |\n|  Bergen  | 5003 |\n"
    (tmp_path / "table.md").write_text(table)
    with tarnwick.mcp.connect(FILESYSTEM + [str(tmp_path)]) as server:
        box = tarnwick.Toolbox(*server.tools)
        read, outside = cells(box.run(f"[CALL]\n[read_text_file]\npath:{tmp_path}/table.md\n"
                                      "[CALL]\n[read_text_file]\npath:/etc/hostname\n"))
    assert read == ("Success", None, [[table]])
    assert outside[0] == "Error" and outside[1].startswith("Access denied - path outside allowed directories")


def test_the_example(tmp_path):
    if not (BIN / "mcp-server-filesystem").exists():
        pytest.skip("the reference MCP servers are not installed (scripts/test_deps.sh)")
    (tmp_path / "notes.md").write_text("# Notes\n\n- a | b\n")
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "mcp_filesystem.py"), str(tmp_path), "--"] + FILESYSTEM,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    head, answer = result.stdout.split("\n", 1)
    assert head == "14 tools from secure-filesystem-server, MCP 2025-06-18"
    listing, notes, outside = cells(answer)
    assert listing == ("Success", None, [["[FILE] notes.md"]])
    assert notes == ("Success", None, [["# Notes\n\n- a | b\n"]])
    assert outside[0] == "Error"


# MARK: - A scripted server

SCRIPTED = textwrap.dedent('''
    import json, sys, time
    mode = sys.argv[1]
    if mode == "exit":
        sys.exit(3)
    if mode == "garbage":
        print("Starting server on port 8080...", flush=True)
        time.sleep(30)
    if mode == "silent":
        time.sleep(30)
    NAME = "scripted"
    if mode == "spawns":  # a child that inherits the pipes, as a launcher's would
        import subprocess
        NAME += " %d" % subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"]).pid
    TOOLS = [{"name": "slow", "inputSchema": {"type": "object"}},
             {"name": "fail", "inputSchema": {"type": "object"}},
             {"name": "picture", "inputSchema": {"type": "object"}},
             {"name": "bad name]", "inputSchema": {"type": "object"}},
             {"name": "asks", "inputSchema": {"type": "object"}}]
    def send(message):
        sys.stdout.write(json.dumps(message) + "\\n")
        sys.stdout.flush()
    for line in sys.stdin:
        message = json.loads(line)
        method, ident = message.get("method"), message.get("id")
        if method == "initialize":
            sys.stderr.write("x" * 200000)  # chatty: more than a pipe holds
            sys.stderr.flush()
            send({"jsonrpc": "2.0", "id": ident, "result": {"protocolVersion": "2025-03-26",
                  "capabilities": {"tools": {}}, "serverInfo": {"name": NAME}}})
        elif method == "tools/list":  # two pages
            cursor = message["params"].get("cursor")
            page = TOOLS[:2] if cursor is None else TOOLS[2:]
            send({"jsonrpc": "2.0", "id": ident, "result": {"tools": page, **({"nextCursor": "p2"} if cursor is None else {})}})
        elif method == "tools/call":
            name = message["params"]["name"]
            if name == "slow":
                continue  # never answered
            if name == "fail":
                send({"jsonrpc": "2.0", "id": ident, "error": {"code": -32000, "message": "database is down"}})
            elif name == "picture":
                send({"jsonrpc": "2.0", "id": ident, "result": {"content": [
                    {"type": "image", "mimeType": "image/jpeg", "data": "AAAA" * 100},
                    {"type": "audio", "mimeType": "audio/wav", "data": "AAAA"},
                    {"type": "resource", "resource": {"uri": "file:///x.bin", "blob": "AAAA"}}]}})
            elif name == "asks":  # a ping of its own first, answered by the client
                send({"jsonrpc": "2.0", "id": "s1", "method": "ping"})
                send({"jsonrpc": "2.0", "id": "s2", "method": "sampling/createMessage", "params": {}})
                answers = [json.loads(sys.stdin.readline()) for _ in range(2)]
                send({"jsonrpc": "2.0", "id": ident, "result": {"content": [{"type": "text", "text": json.dumps(answers)}]}})
''')


@pytest.fixture
def scripted(tmp_path):
    path = tmp_path / "server.py"
    path.write_text(SCRIPTED)
    return lambda mode: [sys.executable, str(path), mode]


@pytest.mark.parametrize(("mode", "message"), [
    ("exit", "the server exited (status 3)"),
    ("garbage", "the server wrote something that is not JSON-RPC: 'Starting server on port 8080...'"),
    ("silent", "the server did not answer initialize within 0.5 s"),
])
def test_servers_that_do_not_speak(scripted, mode, message):
    started = time.monotonic()
    with pytest.raises(tarnwick.mcp.McpError) as refused:
        tarnwick.mcp.connect(scripted(mode), timeout=0.5 if mode == "silent" else 10)
    assert str(refused.value).startswith(message)
    assert time.monotonic() - started < 5


def test_a_scripted_server(scripted):
    with tarnwick.mcp.connect(scripted("serve"), timeout=1) as server:
        assert [t.__name__ for t in server.tools] == ["slow", "fail", "picture", "asks"]  # both pages
        assert list(server.skipped) == ["bad name]"]
        assert len(server.stderr) == tarnwick.mcp.STDERR_KEPT  # drained, the last kept
        box = tarnwick.Toolbox(*server.tools)
        slow, fail, picture, asks = cells(box.run("[CALL]\n[slow]\n[CALL]\n[fail]\n[CALL]\n[picture]\n[CALL]\n[asks]\n"))
        process = server._process
    assert slow[:2] == ("Error", "the server did not answer tools/call within 1 s")
    assert fail[:2] == ("Error", "database is down")
    assert picture == ("Success", None, [["[image, image/jpeg, 300 bytes]\n[audio, audio/wav, 3 bytes]\n"
                                          "[resource, application/octet-stream, 3 bytes, file:///x.bin]"]])
    answers = json.loads(asks[2][0][0])
    assert answers[0] == {"jsonrpc": "2.0", "id": "s1", "result": {}}
    assert answers[1]["id"] == "s2" and answers[1]["error"]["code"] == -32601
    assert process.poll() is not None


@pytest.mark.parametrize("raised", [RuntimeError, KeyboardInterrupt])
def test_the_server_ends_with_the_block(scripted, raised):
    with pytest.raises(raised):
        with tarnwick.mcp.connect(scripted("serve")) as server:
            process = server._process
            raise raised()
    assert process.poll() is not None
    assert process.stdout.closed and process.stderr.closed and process.stdin.closed


def test_the_command_line(scripted):
    python = [sys.executable, "-m", "tarnwick", "mcp"]
    env = {**os.environ}
    catalogue = subprocess.run(python + ["catalogue", "--"] + scripted("serve"), capture_output=True, text=True,
                               env=env, timeout=60)
    assert catalogue.returncode == 0, catalogue.stderr
    assert "[slow]" in catalogue.stdout and "[asks]" in catalogue.stdout
    run = subprocess.run(python + ["run", "--timeout", "5", "--"] + scripted("serve"), input="[CALL]\n[fail]\n",
                         capture_output=True, text=True, env=env, timeout=60)
    assert run.returncode == 0 and cells(run.stdout)[0][:2] == ("Error", "database is down")
    failed = subprocess.run(python + ["run", "--"] + scripted("exit"), input="", capture_output=True, text=True, timeout=60)
    assert failed.returncode == 1 and failed.stderr == "tarnwick: the server exited (status 3)\n"


def running(pid):
    """Whether the process exists and has not ended (a zombie has ended)."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


@pytest.mark.skipif(not Path("/proc/self/stat").exists(), reason="needs /proc")
def test_what_the_server_started_ends_with_it(scripted):
    started = time.monotonic()
    with tarnwick.mcp.connect(scripted("spawns")) as server:
        child = int(server.server_info["name"].split()[1])
        assert running(child)
        process = server._process
    # Closing a pipe the child still held would wait for the child, a minute.
    assert time.monotonic() - started < 10
    assert process.stdout.closed and process.stderr.closed
    deadline = time.monotonic() + 5
    while running(child) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not running(child)
