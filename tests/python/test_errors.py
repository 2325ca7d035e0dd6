# Errors as data on every face: one bad input gives the same code, line and offset through the C
# _n functions, the Python module (tarnwick.Error) and the command line, with the same text.
import ctypes
import subprocess

import pytest
import tarnwick

from conftest import BUILD_DIR


class CError(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("line", ctypes.c_size_t), ("offset", ctypes.c_size_t),
                ("message", ctypes.c_char * 256)]


NO_OFFSET = ctypes.c_size_t(-1).value


@pytest.fixture(scope="module")
def c_face():
    library = ctypes.CDLL(str(BUILD_DIR / "libtarnwick.so"))
    for name in ("parse", "serialize", "to_json", "from_json"):
        function = getattr(library, f"tarnwick_{name}_n")
        function.restype = ctypes.c_void_p
        function.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(CError)]
    library.tarnwick_grammar_n.restype = ctypes.c_void_p
    library.tarnwick_grammar_n.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.POINTER(CError)]
    library.tarnwick_error_name.restype = ctypes.c_char_p
    library.tarnwick_free_string.argtypes = [ctypes.c_void_p]
    library.tarnwick_reader_new.restype = ctypes.c_void_p
    library.tarnwick_reader_feed.restype = ctypes.c_void_p
    library.tarnwick_reader_feed.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    library.tarnwick_reader_error.argtypes = [ctypes.c_void_p, ctypes.POINTER(CError)]
    library.tarnwick_reader_free.argtypes = [ctypes.c_void_p]

    def call(name, data, *extra):
        error = CError()
        result = getattr(library, f"tarnwick_{name}_n")(data, len(data), *extra, ctypes.byref(error))
        assert result is None, "expected a failure"
        return (library.tarnwick_error_name(error.code).decode(), error.line or None,
                None if error.offset == NO_OFFSET else error.offset, error.message.decode())

    def reader(data):
        handle = library.tarnwick_reader_new()
        try:
            assert library.tarnwick_reader_feed(handle, data, len(data)) is None
            error = CError()
            assert library.tarnwick_reader_error(handle, ctypes.byref(error)) == 1
            return (library.tarnwick_error_name(error.code).decode(), error.line or None, None,
                    error.message.decode())
        finally:
            library.tarnwick_reader_free(handle)

    call.reader = reader
    call.library = library
    return call


def python_error(function, *arguments):
    with pytest.raises(tarnwick.Error) as caught:
        function(*arguments)
    error = caught.value
    return error.code, error.line, error.offset, str(error)


TEXT = "tarnwick: <stdin>{line}: {message}\n"
CASES = [
    # (C function, Python function, input, expected code, line, offset, message)
    ("parse", tarnwick.parse, "[CALL]\ngetWeather\n", "MalformedLine", 2, None,
     "Malformed line: Expected [FunctionName], found: getWeather"),
    ("parse", tarnwick.parse, "[SCHEMA:User]\nID:int|a:Int\n", "UnknownType", 2, None, "Unknown type: Int"),
    ("parse", tarnwick.parse, "[SCHEMA:User]", "UnexpectedEof", 2, None, "Unexpected End of File"),
    ("to_json", tarnwick.to_json, "[SCHEMA:A]\nID:int|b:int\n[DATA]\n1|2|3\n", "SchemaMismatch", 4, None,
     "Schema mismatch: expected 2 fields, found 3"),
    ("to_json", tarnwick.to_json, "[DATA]\n1|2\n[SCHEMA:T]\n\n", "MalformedLine", 4, None,
     "Malformed line: Empty definition line for SCHEMA"),
]


@pytest.mark.parametrize(("c_name", "function", "text", "code", "line", "offset", "message"), CASES,
                         ids=[f"{c[0]}-{c[3]}" for c in CASES])
def test_the_same_error_on_every_face(c_face, c_name, function, text, code, line, offset, message):
    expected = (code, line, offset, message)
    assert c_face(c_name, text.encode()) == expected
    assert python_error(function, text) == expected
    cli = subprocess.run([str(BUILD_DIR / "src" / "cli" / "tarnwick"), c_name.replace("_", "-")], input=text,
                         capture_output=True, text=True)
    assert (cli.returncode, cli.stderr) == (1, TEXT.format(line=f":{line}" if line else "", message=message))


def test_the_reader_keeps_its_error(c_face):
    text = "[CALL]\n[f]\nk:1\n[CALL]\nbroken\n"
    expected = ("MalformedLine", 5, None, "Malformed line: Expected [FunctionName], found: broken")
    assert c_face.reader(text.encode()) == expected
    reader = tarnwick.Reader()
    assert python_error(lambda: reader.feed(text) + reader.close()) == expected


def test_json_errors_name_their_offset(c_face):
    assert c_face("from_json", b'{"a": [1,') == ("InvalidJson", None, 9, "Invalid JSON (or nested deeper than 127 levels)")
    assert c_face("serialize", b'{"Call": 5}') == ("NotOneMessage", None, None, "Not exactly one message in the value form")
    # The Python face takes objects, not JSON text: what does not convert has the C face's code.
    assert python_error(tarnwick.serialize, {"Call": 5})[0] == "NotOneMessage"
    assert python_error(tarnwick.from_json, {"a": b"bytes"})[0] == "InvalidJson"


def test_the_other_codes(c_face):
    catalogue = b"[FUNCTIONS]\n[f]\nDESC[x]\nIN[n:int*]\nOUT[]\n"
    assert c_face("grammar", catalogue, b"ebnf")[0] == "UnknownSyntax"
    assert c_face("parse", "é".encode()[:1]) == ("InvalidUtf8", 1, 0, "Invalid UTF-8")
    error = CError()
    assert c_face.library.tarnwick_parse_n(None, 3, ctypes.byref(error)) is None
    assert (c_face.library.tarnwick_error_name(error.code), error.message) == (b"NullArgument", b"Null argument: text")
    assert c_face.library.tarnwick_error_name(0) == b"Error" and c_face.library.tarnwick_error_name(99) == b"Error"
    box = tarnwick.Toolbox(tarnwick.from_json_schema({"name": "f"}))
    assert python_error(box.grammar, "ebnf")[0] == "UnknownSyntax"
    assert python_error(box.calls, "[CALL]\n[g]\n")[0] == "BadCall"
    assert issubclass(tarnwick.CallError, tarnwick.Error) and issubclass(tarnwick.Error, ValueError)
    assert python_error(tarnwick.from_json_schema, {"name": ""})[0] == "BadDefinition"


def test_a_long_message_is_cut_at_a_character(c_face):
    text = "[CALL]\n" + "é" * 300 + "\n"
    code, line, _, message = c_face("parse", text.encode())
    assert (code, line) == ("MalformedLine", 2)
    assert len(message.encode()) <= 255 and message.endswith("é")
    assert str(python_error(tarnwick.parse, text)[3]).startswith(message)
