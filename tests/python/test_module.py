# The module object: registration, attributes, doc strings and argument binding of the six
# functions, import rules, and the stubs shipped beside it.
import ast
import importlib
import inspect
import re
import subprocess
import sys
from pathlib import Path

import pytest
import tarnwick

from conftest import run_python

NAMES = ["parse", "serialize", "to_json", "from_json", "tool", "serialize_result"]  # the built-in functions
ALL = NAMES + ["extract", "Toolbox", "Call", "CallError", "CallStream", "from_json_schema", "read_answers", "Answer",
               "Reader", "Error"]  # and the rest
SIGNATURES = {
    "parse": "(input)",
    "serialize": "(input)",
    "to_json": "(input)",
    "from_json": "(input)",
    "tool": "(func)",
    "serialize_result": "(func, value, status=None, error=None)",
}


def test_module_attributes():
    assert tarnwick.__name__ == "tarnwick"
    assert tarnwick.__doc__ == ""
    assert tarnwick.__all__ == ALL
    assert all(getattr(tarnwick, name).__module__ == "tarnwick" for name in ALL)
    assert [name for name in vars(tarnwick) if name in NAMES] == NAMES  # registration order


def test_tool_calling_names_come_from_the_toolbox_module():
    # A fresh interpreter, so that nothing has fetched them yet.
    code = """if True:
        import tarnwick
        before = set(vars(tarnwick))
        assert "Toolbox" not in before and "Toolbox" in dir(tarnwick) and "SchemaTool" in dir(tarnwick)
        import tarnwick.toolbox as toolbox
        assert set(toolbox.__all__) <= set(dir(tarnwick))
        assert all(getattr(tarnwick, name) is getattr(toolbox, name) for name in toolbox.__all__)
        for missing in ("toolbx", "_catalog", "__wrapped__"):
            try:
                getattr(tarnwick, missing)
            except AttributeError as error:
                assert str(error) == f"module 'tarnwick' has no attribute {missing!r}", error
            else:
                raise AssertionError(missing)
        print("ok")
    """
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert (result.returncode, result.stdout, result.stderr) == (0, "ok\n", "")


@pytest.mark.parametrize("name", NAMES)
def test_function_attributes(name):
    function = getattr(tarnwick, name)
    assert type(function).__name__ == "builtin_function_or_method"
    assert function.__name__ == name
    assert function.__module__ == "tarnwick"
    assert function.__self__ is tarnwick
    assert function.__doc__ is None
    assert function.__text_signature__ == SIGNATURES[name]
    assert str(inspect.signature(function)) == SIGNATURES[name]


def test_stubs_match_the_functions():
    stub = Path(__file__).resolve().parents[2] / "src" / "python" / "tarnwick" / "__init__.pyi"
    tree = ast.parse(stub.read_text())
    functions = [node for node in tree.body if isinstance(node, ast.FunctionDef)]
    assert [f.name for f in functions] == NAMES + ["extract", "from_json_schema", "read_answers"]
    for f in functions[:len(NAMES)]:
        params = [a.arg for a in f.args.args]
        defaults = [""] * (len(params) - len(f.args.defaults)) + [f"={ast.unparse(d)}" for d in f.args.defaults]
        rendered = ", ".join(p + d for p, d in zip(params, defaults))
        assert f"({rendered})" == SIGNATURES[f.name]
        assert not f.args.posonlyargs and not f.args.kwonlyargs
    stub_all = next(n for n in tree.body if isinstance(n, ast.Assign) and n.targets[0].id == "__all__")
    assert ast.literal_eval(stub_all.value) == ALL
    classes = {node.name for node in tree.body if isinstance(node, ast.ClassDef)}
    assert {"Toolbox", "Call", "CallError", "SchemaTool"} <= classes
    reader = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Reader")
    methods = {f.name: [a.arg for a in f.args.args] for f in reader.body if isinstance(f, ast.FunctionDef)}
    assert methods == {"__init__": ["self"], "feed": ["self", "chunk"], "close": ["self"]}


BINDING_ERRORS = [
    # one required parameter
    pytest.param(tarnwick.parse, (), {}, "parse() missing 1 required positional argument: 'input'", id="parse-none"),
    pytest.param(tarnwick.parse, ("a", "b"), {}, "parse() takes 1 positional arguments but 2 were given", id="parse-two"),
    pytest.param(tarnwick.parse, ("a",), {"text": "b"}, "parse() got an unexpected keyword argument 'text'",
                 id="parse-unknown-keyword"),
    pytest.param(tarnwick.parse, ("a",), {"input": "b"}, "parse() got multiple values for argument 'input'",
                 id="parse-twice"),
    pytest.param(tarnwick.serialize, (1, 2, 3), {}, "serialize() takes 1 positional arguments but 3 were given",
                 id="serialize-three"),
    pytest.param(tarnwick.to_json, (), {"inputs": ""}, "to_json() got an unexpected keyword argument 'inputs'",
                 id="to_json-near-miss"),
    pytest.param(tarnwick.from_json, (), {}, "from_json() missing 1 required positional argument: 'input'",
                 id="from_json-none"),
    pytest.param(tarnwick.tool, (), {"function": len}, "tool() got an unexpected keyword argument 'function'",
                 id="tool-unknown-keyword"),
    pytest.param(tarnwick.tool, (len, len), {}, "tool() takes 1 positional arguments but 2 were given", id="tool-two"),
    # two required and two optional parameters
    pytest.param(tarnwick.serialize_result, (), {},
                 "serialize_result() missing 2 required positional arguments: 'func' and 'value'", id="result-none"),
    pytest.param(tarnwick.serialize_result, (), {"value": 1},
                 "serialize_result() missing 1 required positional argument: 'func'", id="result-no-func"),
    pytest.param(tarnwick.serialize_result, (1,), {"status": "x"},
                 "serialize_result() missing 1 required positional argument: 'value'", id="result-no-value"),
    pytest.param(tarnwick.serialize_result, (1, 2, 3, 4, 5), {},
                 "serialize_result() takes from 2 to 4 positional arguments but 5 were given", id="result-five"),
    pytest.param(tarnwick.serialize_result, (1, 2, 3), {"status": 4},
                 "serialize_result() got multiple values for argument 'status'", id="result-status-twice"),
    pytest.param(tarnwick.serialize_result, (1, 2), {"errors": 4},
                 "serialize_result() got an unexpected keyword argument 'errors'", id="result-unknown-keyword"),
    # wrong types, named after the parameter
    pytest.param(tarnwick.parse, (5,), {}, "argument 'input': 'int' object cannot be converted to 'str'",
                 id="parse-int"),
    pytest.param(tarnwick.parse, (), {"input": b"x"}, "argument 'input': 'bytes' object cannot be converted to 'str'",
                 id="parse-bytes-keyword"),
    pytest.param(tarnwick.to_json, (None,), {}, "argument 'input': 'NoneType' object cannot be converted to 'str'",
                 id="to_json-none"),
    pytest.param(tarnwick.serialize_result, (len, 1), {"status": 1},
                 "argument 'status': 'int' object cannot be converted to 'str'", id="result-status-int"),
    pytest.param(tarnwick.serialize_result, (len, 1, None, b"e"), {},
                 "argument 'error': 'bytes' object cannot be converted to 'str'", id="result-error-bytes"),
]


@pytest.mark.parametrize(("fn", "args", "kwargs", "message"), BINDING_ERRORS)
def test_binding_errors(fn, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        fn(*args, **kwargs)
    assert type(caught.value) is TypeError
    assert caught.value.args == (message,)


def test_missing_arguments_name_three_ways():
    # Only serialize_result has two required parameters; the text for more follows CPython's.
    code = "import tarnwick\ntry:\n    tarnwick.serialize_result(status='x')\nexcept TypeError as e:\n    print(e)"
    assert run_python(code).stdout.strip() == "serialize_result() missing 2 required positional arguments: 'func' and 'value'"


def test_unexpected_keyword_with_a_lone_surrogate_is_named():
    with pytest.raises(TypeError, match=re.escape("parse() got an unexpected keyword argument '\udc80'")):
        tarnwick.parse(**{"\udc80": 1})


def test_keyword_arguments_bind_by_name():
    assert tarnwick.parse(input="") == []
    text = tarnwick.serialize(input={"Call": {"function_name": "f", "arguments": []}})
    assert text == "[CALL]\n[f]\n"


def test_str_subclass_argument_is_read():
    class Text(str):
        pass

    assert tarnwick.parse(Text("[DATA]\na|b\n")) == [{"Data": {"schema_label": None, "records": [["a", "b"]]}}]


@pytest.mark.parametrize("fn", [tarnwick.parse, tarnwick.to_json], ids=["parse", "to_json"])
def test_lone_surrogate_argument_raises_the_encoding_error_unprefixed(fn):
    with pytest.raises(UnicodeEncodeError) as caught:
        fn("[DATA]\n\ud800\n")
    assert "argument" not in str(caught.value)


def test_second_import_and_reload_give_the_same_object():
    module = tarnwick
    del sys.modules["tarnwick"]
    try:
        again = importlib.import_module("tarnwick")
    finally:
        sys.modules["tarnwick"] = module
    assert again is module
    assert importlib.reload(module) is module


# Imports the module, then tries again from a sub-interpreter that shares the GIL, so that the
# import system lets the module's own check decide. The outcome is written to argv[1].
SUBINTERPRETER = r'''
import sys
import tarnwick
try:
    import _interpreters
    interp = _interpreters.create("legacy")  # 3.13
except ImportError:
    import _xxsubinterpreters as _interpreters
    try:
        interp = _interpreters.create(isolated=False)  # 3.12
    except TypeError:
        interp = _interpreters.create()  # 3.10, 3.11
script = """
try:
    import tarnwick
except ImportError as e:
    result = "ImportError: " + str(e)
else:
    result = "imported"
with open(OUT, "w") as out:
    out.write(result)
""".replace("OUT", repr(sys.argv[1]))
_interpreters.run_string(interp, script)
'''


def test_second_interpreter_is_refused(tmp_path):
    out = tmp_path / "result"
    result = subprocess.run([sys.executable, "-c", SUBINTERPRETER, str(out)], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    assert out.read_text().startswith("ImportError: ")
    assert "sub-interpreters" in out.read_text()
