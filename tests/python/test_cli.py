# python -m tarnwick: commands, exit status, standard input and the one-line error texts.
import importlib.util
import io
import sys
from pathlib import Path

import pytest

MAIN = Path(__file__).resolve().parents[2] / "src" / "python" / "tarnwick" / "__main__.py"


@pytest.fixture(scope="module")
def cli():
    spec = importlib.util.spec_from_file_location("tarnwick_main", MAIN)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run(cli, monkeypatch, capsys, args, stdin=""):
    monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin.encode("utf-8")), encoding="utf-8"))
    status = cli.main(args)
    out, err = capsys.readouterr()
    return status, out, err


CASES = [
    pytest.param(["parse"], "[CALL]\n[f]\nk:1\n", 0,
                 '[{"Call":{"function_name":"f","arguments":[["k","1"]]}}]\n', "", id="parse-stdin"),
    pytest.param(["to-json", "-"], "[CALL]\n[f]\nk:1\n", 0,
                 '{"call":{"arguments":{"k":"1"},"function":"f"}}\n', "", id="to-json-dash"),
    pytest.param(["serialize"], '{"Call":{"function_name":"f","arguments":[["k","1"]]}}', 0,
                 "[CALL]\n[f]\nk:1\n", "", id="serialize"),
    pytest.param(["from-json"], '{"call":{"function":"f"}}', 0, "[CALL]\n[f]\n\n", "", id="from-json"),
    pytest.param(["check"], "[CALL]\n[f]\n", 0, "", "", id="check-ok"),
    pytest.param(["check"], "[CALL]\ngetWeather\n", 1, "",
                 "tarnwick: <stdin>: Malformed line: Expected [FunctionName], found: getWeather\n", id="check-bad"),
    pytest.param(["serialize"], "{", 1, "", "tarnwick: <stdin>: not valid JSON: Expecting property name enclosed "
                 "in double quotes at line 1\n", id="serialize-bad-json"),
    pytest.param(["serialize"], "[]", 1, "", None, id="serialize-not-a-message"),
    pytest.param([], "", 2, "", "the following arguments are required: command", id="no-command"),
    pytest.param(["frobnicate"], "", 2, "", "invalid choice: 'frobnicate'", id="unknown-command"),
    pytest.param(["parse", "--fast"], "", 2, "", "unrecognized arguments: --fast", id="unknown-option"),
    pytest.param(["check", "--pretty"], "", 2, "", "--pretty applies to parse and to-json only", id="pretty-not-json"),
    pytest.param(["parse", "a", "b"], "", 2, "", "unrecognized arguments: b", id="extra-argument"),
    pytest.param(["parse", "/nonexistent/x.twk"], "", 2, "",
                 "tarnwick: cannot read /nonexistent/x.twk: No such file or directory\n", id="unreadable-file"),
]


@pytest.mark.parametrize(("args", "stdin", "status", "out", "err"), CASES)
def test_commands(cli, monkeypatch, capsys, args, stdin, status, out, err):
    got_status, got_out, got_err = run(cli, monkeypatch, capsys, args, stdin)
    assert (got_status, got_out) == (status, out)
    if err is None:
        assert got_err.startswith("tarnwick: <stdin>: ") and got_err.count("\n") == 1
    elif status == 2 and not err.startswith("tarnwick:"):  # a usage error, worded by argparse
        assert got_err.startswith("usage: python -m tarnwick") and err in got_err
    else:
        assert got_err == err


def test_pretty_and_help(cli, monkeypatch, capsys):
    status, out, _ = run(cli, monkeypatch, capsys, ["parse", "--pretty"], "[DATA]\n")
    assert status == 0
    assert out == '[\n  {\n    "Data": {\n      "schema_label": null,\n      "records": []\n    }\n  }\n]\n'
    status, out, _ = run(cli, monkeypatch, capsys, ["--help"])
    assert status == 0 and out.startswith("usage: python -m tarnwick") and "from-json" in out


def test_invalid_utf8_is_invalid_input(cli, monkeypatch, capsys, tmp_path):
    path = tmp_path / "bad.twk"
    path.write_bytes(b"[CALL]\n[\xff]\n")
    status, out, err = run(cli, monkeypatch, capsys, ["parse", str(path)])
    assert (status, out, err) == (1, "", f"tarnwick: {path}: not valid UTF-8\n")


def test_reads_a_file(cli, monkeypatch, capsys):
    example = Path(__file__).resolve().parents[2] / "examples" / "conversation.twk"
    status, out, _ = run(cli, monkeypatch, capsys, ["check", str(example)])
    assert (status, out) == (0, "")
