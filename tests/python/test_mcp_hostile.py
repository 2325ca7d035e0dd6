# The MCP client against a server that misbehaves on purpose (hostile_mcp_server.py, one mode per
# fault): every call ends with an ERROR result or McpError within its timeout and a small margin,
# closing takes no more than its grace periods, and the test process has as many threads and
# descriptors afterwards as before.
import asyncio
import faulthandler
import os
import signal
import sys
import threading
import time
from pathlib import Path

import pytest
import tarnwick
import tarnwick.mcp
from conftest import run_python

pytestmark = pytest.mark.skipif(not Path("/proc/self/fd").exists(), reason="counts descriptors in /proc")
SERVER = [sys.executable, str(Path(__file__).with_name("hostile_mcp_server.py"))]
GRACE = 0.5  # EXIT_GRACE during these tests, to keep them short
MARGIN = 1.0  # what a loaded machine may add to a deadline
HARD_LIMIT = 30  # seconds after which a hung test fails


def descriptors():
    return len(os.listdir("/proc/self/fd"))


def outcomes(answer):
    """(status, error message) of each Result of an answer."""
    return [(m["Result"]["status"], m["Result"]["error_message"]) for m in tarnwick.parse(answer) if "Result" in m]


def timed(function, *args, **options):
    """What function gave back or raised, and how long it took."""
    started = time.monotonic()
    try:
        return function(*args, **options), time.monotonic() - started
    except Exception as error:
        return error, time.monotonic() - started


@pytest.fixture
def hostile(monkeypatch):
    """connect(mode..., **options) for the hostile server; afterwards, no thread or descriptor
    is left and no thread died of an exception. A test that hangs fails after HARD_LIMIT s; if
    even closing then hangs, faulthandler ends the run (pytest's capture may swallow its dump)."""
    monkeypatch.setattr(tarnwick.mcp, "EXIT_GRACE", GRACE)
    died = []
    monkeypatch.setattr(threading, "excepthook", died.append)
    threads, fds = threading.active_count(), descriptors()
    made = []

    def connect(*mode, **options):
        made.append(tarnwick.mcp.connect(SERVER + list(mode), **options))
        return made[-1]

    def too_long(*_):
        raise TimeoutError(f"the test took more than {HARD_LIMIT} s")
    previous = signal.signal(signal.SIGALRM, too_long)
    signal.alarm(HARD_LIMIT)
    faulthandler.dump_traceback_later(2 * HARD_LIMIT, exit=True)
    try:
        yield connect
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)
        for server in made:
            server.close()  # left open by a failed test: closed, so the next one starts clean
        faulthandler.cancel_dump_traceback_later()
    assert died == []
    assert (threading.active_count(), descriptors()) == (threads, fds)


def closed_in_time(server, limit=3 * GRACE + MARGIN):
    _, elapsed = timed(server.close)
    assert elapsed < limit
    assert server._process.poll() is not None


@pytest.mark.parametrize(("mode", "text"), [
    pytest.param("deaf", "x" * (1 << 20), id="stops-reading-big-call"),  # more than the pipe holds
    pytest.param("pings", "hi", id="floods-pings-without-reading"),
])
def test_a_server_that_does_not_read(hostile, mode, text):
    server = hostile(mode, timeout=1)
    box = tarnwick.Toolbox(*server.tools)
    answer, elapsed = timed(box.run, f'[CALL]\n[echo]\ntext:{text}\n')
    assert outcomes(answer) == [("Error", "the server did not answer tools/call within 1 s")]
    assert elapsed < 1 + MARGIN
    closed_in_time(server)


@pytest.mark.parametrize(("arguments", "options", "message", "limit"), [
    pytest.param(["0.2"], {"timeout": 1}, "the server did not list its tools within 1 s", 1 + MARGIN,
                 id="one-deadline-for-all-pages"),
    pytest.param(["0"], {"timeout": 30, "max_pages": 20}, "the server's tool list runs past 20 pages", MARGIN,
                 id="page-cap"),
])
def test_a_tool_list_without_end(hostile, arguments, options, message, limit):
    error, elapsed = timed(hostile, "pages", *arguments, **options)
    assert isinstance(error, tarnwick.mcp.McpError) and str(error).startswith(message)
    assert elapsed < limit


def test_list_changed_storms_coalesce(hostile):
    threads = threading.active_count()
    server = hostile("serve")
    most, running = [0], [True]

    def count():
        while running[0]:
            most[0] = max(most[0], threading.active_count())
            time.sleep(0.001)
    counter = threading.Thread(target=count)
    counter.start()
    box = tarnwick.Toolbox(*server.tools)
    assert outcomes(box.run("[CALL]\n[storm]\ncount:3000\n")) == [("Success", None)]
    deadline = time.monotonic() + 5
    while server._refresher is not None and time.monotonic() < deadline:
        time.sleep(0.01)
    running[0] = False
    counter.join()
    # The pipes' thread, one refresher and the counter; never a thread per notification.
    assert most[0] <= threads + 3
    listings = tarnwick.parse(box.run("[CALL]\n[listings]\n"))[-1]["Result"]["records"][0][0]
    assert listings in ("2", "3")  # connecting, then one or two listings for 3000 notifications
    assert [t.__name__ for t in server.tools] == ["echo", "slow", "bad", "big", "storm", "listings"]
    closed_in_time(server, GRACE + MARGIN)


@pytest.mark.parametrize(("shape", "outcome"), [
    pytest.param("id-first", "answer", id="id-first"),
    pytest.param("id-last", "answer", id="id-last"),
    pytest.param("no-id", "broken", id="no-id"),
])
def test_a_message_past_max_message(hostile, shape, outcome):
    server = hostile("serve", timeout=5, max_message=1 << 20)
    box = tarnwick.Toolbox(*server.tools)
    size = 2 << 20
    answer, elapsed = timed(box.run, f"[CALL]\n[big]\nsize:{size}\nshape:{shape}\n[CALL]\n[echo]\ntext:still here\n")
    big, echo = outcomes(answer)
    assert elapsed < 5
    if outcome == "answer":  # the call fails, the connection stays
        assert big[0] == "Error" and big[1].startswith("the answer to tools/call has 2097")
        assert big[1].endswith("bytes, more than max_message (1048576 bytes)")
        assert echo == ("Success", None)
    else:  # whose message it is cannot be told: the connection is broken, every call fails at once
        assert big[0] == echo[0] == "Error" and big[1] == echo[1]
        assert big[1].startswith("the server sent a message of 2097") and "more than max_message" in big[1]
    closed_in_time(server, GRACE + MARGIN)


# A client that takes a 300 MB answer, then calls again: the peak of its resident set.
BIG_ANSWER = f"""
import sys, time, tarnwick, tarnwick.mcp
with tarnwick.mcp.connect({SERVER!r} + ["serve"], timeout=60) as server:
    box = tarnwick.Toolbox(*server.tools)
    started = time.monotonic()
    answer = box.run("[CALL]\\n[big]\\nsize:300000000\\nshape:id-first\\n[CALL]\\n[echo]\\ntext:after\\n")
    elapsed = time.monotonic() - started
print([(m["Result"]["status"], m["Result"]["error_message"]) for m in tarnwick.parse(answer) if "Result" in m])
# VmHWM, not ru_maxrss: the latter starts from the peak of the process that started this one (it
# is kept across exec), here the whole test run's.
peak = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmHWM:"))
print(peak // 1024, round(elapsed, 2))
"""


@pytest.mark.leaks
def test_a_300_mb_answer_keeps_memory_bounded():
    result = run_python(BIG_ANSWER)
    assert result.returncode == 0, result.stderr
    statuses, figures = result.stdout.splitlines()
    assert statuses.startswith("[('Error', 'the answer to tools/call has 3000000")
    assert statuses.endswith(" bytes, more than max_message (16777216 bytes)'), ('Success', None)]")
    peak_mib, elapsed = figures.split()
    assert int(peak_mib) < 100, figures  # 16 MiB of line at most, not 300 MB of it


MALFORMED = [  # kind the server sends in answer to bad, what the error must name
    pytest.param("id-list", "its id is a list", id="id-a-list"),
    pytest.param("deep", "JSON nested too deep", id="nested-5000-deep"),
    pytest.param("result-list", "its result is a list", id="result-a-list"),
    pytest.param("error-text", "its error is a string", id="error-a-string"),
    pytest.param("method-number", "its method is a number", id="method-a-number"),
    pytest.param("no-result", "neither a result nor an error", id="neither-result-nor-error"),
]


@pytest.mark.parametrize(("kind", "named"), MALFORMED)
def test_a_malformed_message_breaks_the_connection(hostile, kind, named):
    server = hostile("malformed", kind, timeout=10)
    box = tarnwick.Toolbox(*server.tools)
    # slow waits for an answer that never comes: it must fail with bad, not after its timeout.
    answer, elapsed = timed(asyncio.run, box.arun("[CALL]\n[slow]\n[CALL]\n[bad]\n"))
    assert elapsed < MARGIN
    (slow, slow_why), (bad, bad_why) = outcomes(answer)
    assert slow == bad == "Error" and slow_why == bad_why
    assert bad_why.startswith(f"the server sent a malformed message ({named}): ")
    error, elapsed = timed(server.request, "tools/call", {"name": "echo", "arguments": {}})
    assert isinstance(error, tarnwick.mcp.McpError) and str(error) == bad_why and elapsed < 0.1
    closed_in_time(server, GRACE + MARGIN)


@pytest.mark.parametrize(("method", "ident"), [("initialize", 1), ("tools/list", 2)])
def test_a_malformed_answer_while_connecting(hostile, method, ident):
    error, elapsed = timed(hostile, "malformed", method, timeout=10)
    assert isinstance(error, tarnwick.mcp.McpError)
    assert str(error) == ("the server sent a malformed message (its result is a list): "
                          f"'{{\"jsonrpc\": \"2.0\", \"id\": {ident}, \"result\": []}}'")
    assert elapsed < GRACE + MARGIN


def test_duplicate_tool_names_keep_the_first(hostile):
    with hostile("duplicates") as server:
        echoes = [t for t in server.tools if t.__name__ == "echo"]
        assert server.skipped == {"echo": "the server lists this name more than once; the first is kept"}
        box = tarnwick.Toolbox(*server.tools)  # refused two tools of one name
        assert len(echoes) == 1 and "Says it again." in box.catalogue and "A second echo." not in box.catalogue


def test_a_grandchild_holding_the_pipes(hostile):
    server = hostile("grandchild")
    keeper = int(server.server_info["name"].split()[1])
    try:
        # The server exits on end of input at once; the keeper's pipes must not be waited for.
        closed_in_time(server, GRACE + MARGIN)
        os.kill(keeper, 0)  # outside the server's group, so still there: closing did not wait for it
    finally:
        os.kill(keeper, signal.SIGKILL)


DEPTHS = [  # a message's text, whether it nests past MAX_DEPTH (500)
    pytest.param(b"[" * 501 + b"]" * 501, True, id="arrays-501"),
    pytest.param(b"[" * 500 + b"]" * 500, False, id="arrays-500"),
    pytest.param(b'{"a":' * 600 + b"1" + b"}" * 600, True, id="objects-600"),
    pytest.param(b'["' + b"[" * 2000 + b'", "\\"[[[\\\\", {"k\\\\": "' + b"{" * 900 + b'"}]', False, id="brackets-in-strings"),
    pytest.param(b'["' + b"a" * 65534 + b'\\"' + b"[" * 600 + b'"]', False, id="string-across-a-window-edge"),
    pytest.param(b'["a",' + b"[" * 300 + b" " * 70000 + b"[" * 300 + b"]" * 600 + b"]", True, id="depth-across-windows"),
]


@pytest.mark.parametrize(("line", "deep"), DEPTHS)
def test_how_deep_a_message_nests(line, deep):
    assert tarnwick.mcp._too_deep(line) is deep
