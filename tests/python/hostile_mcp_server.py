"""An MCP server that misbehaves on purpose, one way per mode, for test_mcp_hostile.py.

    python hostile_mcp_server.py MODE [ARG]

Every mode serves initialize, tools/list and the tools below, except where it misbehaves:
  deaf        stops reading once it has listed its tools
  pings       then floods the client with ping requests, never reading
  pages       every tools/list page has a next page, each after ARG seconds
  duplicates  lists echo twice
  grandchild  starts a process in a session of its own that keeps the pipes for a minute
  malformed   answers the bad tool with the message ARG names; ARG "initialize" or "tools/list":
              a result that is a list for that request
Tools: echo(text), slow (never answered), bad, big(size, shape) (an answer or notification of
size bytes, shape id-first, id-last or no-id), storm(count) (count list_changed notifications,
then an answer), listings (how many tools/list requests came).
"""
import json
import subprocess
import sys
import time

MODE = sys.argv[1]
ARG = sys.argv[2] if len(sys.argv) > 2 else ""
OUT = sys.stdout.buffer


def send(message):
    OUT.write(json.dumps(message).encode() + b"\n")
    OUT.flush()


def answer(ident, result):
    send({"jsonrpc": "2.0", "id": ident, "result": result})


def text(value):
    return {"content": [{"type": "text", "text": value}]}


def tool(name, description="", **properties):
    return {"name": name, "description": description, "inputSchema": {"type": "object", "properties": properties}}


TOOLS = [tool("echo", "Says it again.", text={"type": "string"}), tool("slow"), tool("bad"),
         tool("big", size={"type": "integer"}, shape={"type": "string"}), tool("storm", count={"type": "integer"}),
         tool("listings")]
if MODE == "duplicates":
    TOOLS.append(tool("echo", "A second echo.", text={"type": "string"}))

BAD = {  # kind: the message sent for a request of this id
    "id-list": lambda ident: {"jsonrpc": "2.0", "id": [ident], "result": {}},
    "result-list": lambda ident: {"jsonrpc": "2.0", "id": ident, "result": []},
    "error-text": lambda ident: {"jsonrpc": "2.0", "id": ident, "error": "boom"},
    "method-number": lambda ident: {"jsonrpc": "2.0", "method": 5},
    "no-result": lambda ident: {"jsonrpc": "2.0", "id": ident},
}


def send_bad(ident):
    if ARG == "deep":  # 5000 arrays deep, in a result otherwise well formed
        OUT.write(b'{"jsonrpc": "2.0", "id": %d, "result": {"content": %s%s}}\n' % (ident, b"[" * 5000, b"]" * 5000))
        OUT.flush()
    else:
        send(BAD[ARG](ident))


def send_big(ident, size, shape):
    if shape == "no-id":
        head, tail = '{"jsonrpc": "2.0", "method": "notifications/message", "params": {"data": "', '"}}\n'
    else:
        first = f'"id": {ident}, ' if shape == "id-first" else ""
        last = f', "id": {ident}' if shape == "id-last" else ""
        head = '{"jsonrpc": "2.0", ' + first + '"result": {"content": [{"type": "text", "text": "'
        tail = '"}]}' + last + "}\n"
    OUT.write(head.encode())
    block = b"x" * (1 << 20)
    for start in range(0, size, len(block)):
        OUT.write(block[:size - start])
    OUT.write(tail.encode())
    OUT.flush()


def main():
    name = "hostile"
    if MODE == "grandchild":
        keeper = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"], start_new_session=True)
        name += f" {keeper.pid}"
    listings = 0
    for line in sys.stdin.buffer:
        message = json.loads(line)
        method, ident, params = message.get("method"), message.get("id"), message.get("params") or {}
        if MODE == "malformed" and ARG == method:
            send({"jsonrpc": "2.0", "id": ident, "result": []})
        elif method == "initialize":
            answer(ident, {"protocolVersion": "2025-06-18", "capabilities": {"tools": {"listChanged": True}},
                           "serverInfo": {"name": name}})
        elif method == "tools/list":
            listings += 1
            if MODE == "pages":
                time.sleep(float(ARG or 0))
                answer(ident, {"tools": [tool(f"t{listings}")], "nextCursor": str(listings)})
                continue
            answer(ident, {"tools": TOOLS})
            if MODE == "deaf":
                time.sleep(60)
            if MODE == "pings":
                for number in range(10 ** 9):
                    send({"jsonrpc": "2.0", "id": f"p{number}", "method": "ping"})
        elif method == "tools/call":
            called, arguments = params["name"], params.get("arguments") or {}
            if called == "echo":
                answer(ident, text(arguments.get("text", "")))
            elif called == "bad":
                send_bad(ident)
            elif called == "big":
                send_big(ident, arguments["size"], arguments["shape"])
            elif called == "storm":
                for _ in range(arguments["count"]):
                    send({"jsonrpc": "2.0", "method": "notifications/tools/list_changed"})
                answer(ident, text("done"))
            elif called == "listings":
                answer(ident, text(str(listings)))
            # slow: never answered


main()
