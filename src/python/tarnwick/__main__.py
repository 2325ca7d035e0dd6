"""python -m tarnwick: the module's conversions from the command line.

    python -m tarnwick COMMAND [--pretty] [FILE]
    python -m tarnwick mcp {catalogue,run} [--timeout S] -- CMD ARGS...

Reads FILE (standard input when it is missing or "-") and writes the result to standard output.
JSON is written by Python's json module, so number texts follow Python's float repr. Exit status:
0 success, 1 input that does not convert, 2 usage error or unreadable file.
"""
import argparse
import json
import sys

import tarnwick


def _check(text):
    tarnwick.parse(text)
    return None


# command: (conversion, its input is JSON, its output is JSON)
COMMANDS = {
    "parse": (tarnwick.parse, False, True),
    "to-json": (tarnwick.to_json, False, True),
    "serialize": (tarnwick.serialize, True, False),
    "from-json": (tarnwick.from_json, True, False),
    "check": (_check, False, False),
}


def fail(status, message):
    # One line, whatever the message holds.
    print("tarnwick: " + " ".join(str(message).splitlines()), file=sys.stderr)
    return status


def arguments():
    parser = argparse.ArgumentParser(prog="python -m tarnwick", description=__doc__.split("\n\n")[0])
    parser.add_argument("command", choices=COMMANDS)
    parser.add_argument("file", nargs="?", default="-")
    parser.add_argument("--pretty", action="store_true", help="indent the JSON output of parse and to-json")
    return parser


def mcp_main(argv):
    """python -m tarnwick mcp catalogue|run [--timeout S] -- CMD ARGS...: the catalogue of an MCP
    server's tools, or the answer to the calls of a reply read from standard input."""
    parser = argparse.ArgumentParser(prog="python -m tarnwick mcp", usage="%(prog)s {catalogue,run} [--timeout S] -- CMD ARGS...",
                                     description=mcp_main.__doc__.split(":")[0])
    parser.add_argument("action", choices=("catalogue", "run"))
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for each answer")
    # Everything after "--" is the server's command, options included.
    split = argv.index("--") if "--" in argv else len(argv)
    command = argv[split + 1:]
    try:
        args = parser.parse_args(argv[:split])
        if not command:
            parser.error("the server's command is missing (after --)")
    except SystemExit as exit:
        return exit.code
    import tarnwick.mcp

    try:
        reply = sys.stdin.read() if args.action == "run" else ""
        with tarnwick.mcp.connect(command, timeout=args.timeout) as server:
            box = tarnwick.Toolbox(*server.tools)
            sys.stdout.write(box.catalogue if args.action == "catalogue" else box.run(reply))
    except tarnwick.mcp.McpError as error:
        return fail(1, error)
    return 0


def main(argv):
    if argv[:1] == ["mcp"]:
        return mcp_main(argv[1:])
    parser = arguments()
    try:
        args = parser.parse_args(argv)
        convert, json_input, json_output = COMMANDS[args.command]
        if args.pretty and not json_output:
            parser.error("--pretty applies to parse and to-json only")
    except SystemExit as exit:  # argparse has printed the usage error or the help
        return exit.code
    name = "<stdin>" if args.file == "-" else args.file
    try:
        data = sys.stdin.buffer.read() if args.file == "-" else open(args.file, "rb").read()
        text = data.decode("utf-8")
    except OSError as error:
        return fail(2, f"cannot read {name}: {error.strerror}")
    except UnicodeDecodeError:
        return fail(1, f"{name}: not valid UTF-8")
    try:
        result = convert(json.loads(text) if json_input else text)
    except json.JSONDecodeError as error:
        return fail(1, f"{name}: not valid JSON: {error.msg} at line {error.lineno}")
    except ValueError as error:
        return fail(1, f"{name}: {error}")
    if json_output:
        indent, separators = (2, None) if args.pretty else (None, (",", ":"))
        sys.stdout.write(json.dumps(result, ensure_ascii=False, indent=indent, separators=separators) + "\n")
    elif result is not None:
        sys.stdout.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
