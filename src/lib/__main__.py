"""python -m tarnwick: the tarnwick command's conversions through the Python module.

Same commands, options and exit status as the C command; JSON is written by Python's json module
(compact, or indented with --pretty), so number texts follow Python's float repr.
"""
import json
import sys

import tarnwick

USAGE = """Usage: python -m tarnwick COMMAND [--pretty] [FILE]

Converts between tarnwick notation and JSON. Reads FILE, or standard input when FILE is
missing or "-", and writes the result to standard output.

Commands:
  parse      notation -> JSON array of its messages (value form)
  serialize  JSON of one message (value form) -> its notation block
  to-json    notation -> JSON document (records nested where they are linked)
  from-json  JSON document -> notation
  check      exit 0 when the notation reads; else print the error

Options:
  --pretty   indent the JSON output of parse and to-json
  --help     print this help and exit
  --version  print the version and exit

Exit status: 0 success, 1 input that does not convert, 2 usage error or unreadable file.
"""

OK, INVALID, USAGE_ERROR = 0, 1, 2
JSON_COMMANDS = {"parse", "to-json"}
COMMANDS = JSON_COMMANDS | {"serialize", "from-json", "check"}


def fail(status, message):
    # One line, whatever the message holds.
    print("tarnwick: " + " ".join(str(message).splitlines()), file=sys.stderr)
    return status


def version():
    try:
        from importlib.metadata import version as installed_version
        return installed_version("tarnwick")
    except Exception:  # running from a build tree: no installed metadata
        return "unknown"


def read_input(source):
    data = sys.stdin.buffer.read() if source == "-" else open(source, "rb").read()
    return data.decode("utf-8")


def dump(value, pretty):
    if pretty:
        return json.dumps(value, ensure_ascii=False, indent=2)
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def convert(command, text, pretty):
    if command == "parse":
        return dump(tarnwick.parse(text), pretty) + "\n"
    if command == "to-json":
        return dump(tarnwick.to_json(text), pretty) + "\n"
    if command == "check":
        tarnwick.parse(text)
        return ""
    value = json.loads(text)
    if command == "serialize":
        return tarnwick.serialize(value)
    return tarnwick.from_json(value)


def main(argv):
    command, source, pretty = None, "-", False
    for arg in argv:
        if arg in ("--help", "-h"):
            sys.stdout.write(USAGE)
            return OK
        if arg == "--version":
            print("tarnwick " + version())
            return OK
        if arg == "--pretty":
            pretty = True
        elif arg.startswith("-") and arg != "-":
            return fail(USAGE_ERROR, f"unknown option '{arg}'; see 'python -m tarnwick --help'")
        elif command is None:
            command = arg
        elif source == "-":
            source = arg
        else:
            return fail(USAGE_ERROR, f"unexpected argument '{arg}'; see 'python -m tarnwick --help'")
    if command is None:
        return fail(USAGE_ERROR, "missing command; see 'python -m tarnwick --help'")
    if command not in COMMANDS:
        return fail(USAGE_ERROR, f"unknown command '{command}'; see 'python -m tarnwick --help'")
    if pretty and command not in JSON_COMMANDS:
        return fail(USAGE_ERROR, "--pretty applies to parse and to-json only")
    name = "<stdin>" if source == "-" else source
    try:
        text = read_input(source)
    except OSError as error:
        return fail(USAGE_ERROR, f"cannot read {name}: {error.strerror}")
    except UnicodeDecodeError:
        return fail(INVALID, f"{name}: not valid UTF-8")
    try:
        sys.stdout.write(convert(command, text, pretty))
    except json.JSONDecodeError as error:
        return fail(INVALID, f"{name}: not valid JSON: {error.msg} at line {error.lineno}")
    except ValueError as error:
        return fail(INVALID, f"{name}: {error}")
    return OK


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
