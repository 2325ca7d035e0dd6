"""An MCP server's tools offered to an agent in the notation: the reference filesystem server,
started on a folder, its catalogue, and the answer to a scripted reply that lists the folder and
reads a file.

    python3 examples/mcp_filesystem.py FOLDER [-- SERVER COMMAND...]

Without a command it runs the server with npx (which fetches it on first use); the tests pass a
copy installed beforehand.
"""
import sys

import tarnwick

REPLY = """Let me look at the folder first.
```
[CALL]
[list_directory]
path:{folder}

[CALL]
[read_text_file]
path:{folder}/notes.md

[CALL]
[read_text_file]
path:/etc/hostname
```
"""


def main(argv):
    folder = argv[0]
    command = argv[2:] if argv[1:2] == ["--"] else ["npx", "-y", "@modelcontextprotocol/server-filesystem@2026.8.31"]
    with tarnwick.mcp.connect(command + [folder], timeout=30) as server:
        box = tarnwick.Toolbox(*server.tools)
        print(f"{len(server.tools)} tools from {server.server_info.get('name')}, MCP {server.protocol_version}")
        print(box.run(REPLY.format(folder=folder)), end="")


if __name__ == "__main__":
    main(sys.argv[1:])
