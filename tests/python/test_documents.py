# to_json and from_json: JSON documents as Python trees. The C face of the same build serves as
# an independent path for comparison: its JSON text goes through Python's own json module.
import ctypes
import json
import math
import random
import re
from collections import OrderedDict, UserDict
from collections.abc import Mapping, Sequence

import pytest
import tarnwick

from conftest import BUILD_DIR

NOTATION = """[SCHEMA:Customer]
ID:int|name:str|tier:@Tier.code
[DATA]
1|Ann|g
2|Bob|x
[SCHEMA:Tier]
code:str|discount:float
[DATA]
g|0.1
[SCHEMA:Order]
ID:int|@Customer.ID:int|total:float
[DATA]
10|1|9.5
11|1|n/a
[CALL]
[find_orders]
customer:1
[RESULT]
[count:int]
2
[STATUS:str]
SUCCESS
[ERROR:str]
"""


@pytest.fixture(scope="module")
def c_face():
    library = ctypes.CDLL(str(BUILD_DIR / "libtarnwick.so"))
    for name in ("tarnwick_to_json", "tarnwick_from_json"):
        getattr(library, name).restype = ctypes.c_void_p
        getattr(library, name).argtypes = [ctypes.c_char_p]
    library.tarnwick_free_string.argtypes = [ctypes.c_void_p]

    def call(name, text):
        pointer = getattr(library, name)(text.encode())
        if pointer is None:
            return None
        try:
            return ctypes.string_at(pointer).decode()
        finally:
            library.tarnwick_free_string(pointer)

    return call


def test_to_json_example_document():
    document = tarnwick.to_json(NOTATION)
    assert list(document) == ["Customer", "call", "result"]
    ann, bob = document["Customer"]
    assert ann == {
        "ID": 1,
        "Order": [{"@Customer.ID": "1", "ID": 10, "total": 9.5}, {"@Customer.ID": "1", "ID": 11, "total": "n/a"}],
        "name": "Ann",
        "tier": {"code": "g", "discount": 0.1},
    }
    assert list(ann) == ["ID", "Order", "name", "tier"]  # ascending key order
    assert bob == {"ID": 2, "name": "Bob", "tier": "x"}
    assert document["call"] == {"arguments": {"customer": "1"}, "function": "find_orders"}
    assert document["result"] == {"data": [{"count": 2}], "error": None, "status": "SUCCESS"}


def test_to_json_number_types():
    document = tarnwick.to_json("[SCHEMA:N]\nID:int|f:float\n[DATA]\n1|2\n-9223372036854775808|1e999\n")
    first, second = document["N"]
    assert type(first["ID"]) is int and type(first["f"]) is float and first["f"] == 2.0
    assert second == {"ID": -9223372036854775808, "f": None}


def test_to_json_of_nothing_is_an_empty_dict():
    assert tarnwick.to_json("") == {}


def test_to_json_raises_reader_errors():
    with pytest.raises(ValueError, match=r"^Malformed line: Empty definition line for SCHEMA$"):
        tarnwick.to_json("[SCHEMA:A]\n\n")


@pytest.mark.parametrize("text", [
    NOTATION,
    # functions, a failed result whose rows reference records, numbers that do not fit
    "[FUNCTIONS]\n[find]\nDESC[Does it]\nIN[q:str*|n:int]\nOUT[hits:@Hit.ID]\n\n"
    "[SCHEMA:Hit]\nID:int|score:float|label:str\n[DATA]\n1|0.5|a label longer than sixteen bytes\n"
    "2|1e400|a label longer than sixteen bytes\n3|-0|x\n"
    "[RESULT]\n[hit:@Hit.ID|n:int]\n1|9223372036854775808\n2|-9223372036854775809\n9|7\n"
    "[STATUS:str]\nERROR\n[ERROR:str]\nbroken\n",
    # the same key str for many records, and records nested two deep
    "[SCHEMA:A]\nID:int|b:@B.ID\n[DATA]\n" + "".join(f"{i}|{i % 3}\n" for i in range(50)) +
    "[SCHEMA:B]\nID:int|c:@C.ID\n[DATA]\n0|0\n1|1\n2|0\n[SCHEMA:C]\nID:int|v:str\n[DATA]\n0|zero\n1|one\n",
], ids=["example", "functions-result-numbers", "shared-references"])
def test_to_json_matches_the_c_face(c_face, text):
    document = tarnwick.to_json(text)
    assert document == json.loads(c_face("tarnwick_to_json", text))
    # equal floats compare equal across signs: the bytes must match too
    assert json.dumps(document) == json.dumps(json.loads(c_face("tarnwick_to_json", text)))


def test_small_documents_in_a_row_keep_their_own_keys(c_face):
    # Small documents take their keys from strs kept between calls. Many keys in a row (more than
    # are kept) of the lengths where the compare changes (4, 8, 9, 64 bytes, and 65, which is not
    # kept), keys that differ only in one byte, and non-ASCII keys: none may come back as another.
    rng = random.Random(15)
    stems = [f"k{i}" for i in range(400)] + ["abcdefgh", "abcdefgi", "bbcdefgh", "é", "é€", "€é"]
    names = [stem.ljust(length, "_") for stem in stems for length in (1, 4, 8, 9, 64, 65)]
    for _ in range(1500):
        first, second = rng.sample(names, 2)
        text = f"[SCHEMA:T]\n{first}:int|{second}:str\n[DATA]\n1|x\n[CALL]\n[f]\n{second}:y\n"
        assert len(text.encode()) < 256
        document = tarnwick.to_json(text)
        assert json.dumps(document) == json.dumps(json.loads(c_face("tarnwick_to_json", text)))


def test_to_json_document_too_large_is_a_value_error():
    # Each schema references the next twice: the document would double per level.
    lines = []
    for i in range(40):
        lines += [f"[SCHEMA:T{i}]", f"ID:int|a:@T{i + 1}.ID|b:@T{i + 1}.ID", "[DATA]", "1|1|1"]
    lines += ["[SCHEMA:T40]", "ID:int", "[DATA]", "1"]
    with pytest.raises(ValueError, match="^Document too large: "):
        tarnwick.to_json("\n".join(lines) + "\n")


def test_from_json_document_too_large_is_a_value_error():
    # Every array's table repeats all the plain members in a parent record of its own.
    document = {f"m{i}": "v" for i in range(3000)} | {f"a{i}": [{"x": 1}] for i in range(3000)}
    with pytest.raises(ValueError, match="^Document too large: "):
        tarnwick.from_json(document)


# MARK: - The output limit: max(64 MiB, 64 x the input)

FLOOR = 64 << 20


def shared_text(shared, rows, once):
    """A record with a text of `shared` bytes that `rows` rows refer to, and a text written once."""
    return ("[SCHEMA:P]\nID:int|text:str\n[DATA]\n1|" + "x" * shared + "\n[SCHEMA:R]\np:@P.ID\n[DATA]\n" +
            "1\n" * rows + "[SCHEMA:Once]\nv:str\n[DATA]\n" + "y" * once + "\n")


def plain_member_beside_arrays(shared, arrays, once):
    """A member of `shared` bytes that every array's table repeats, and a text written once."""
    return {"m": "x" * shared, "a0": [{"v": "y" * once}]} | {f"a{i}": [{}] for i in range(1, arrays)}


def test_to_json_fits_up_to_64_mib_to_the_byte(c_face):
    # 670 rows share a 100 KB text; the text written once brings the JSON (the C face's) to the byte.
    once = 1 + FLOOR - len(c_face("tarnwick_to_json", shared_text(100_000, 670, 1)))
    assert len(c_face("tarnwick_to_json", shared_text(100_000, 670, once))) == FLOOR
    document = tarnwick.to_json(shared_text(100_000, 670, once))
    assert len(document["R"]) == 670 and document["Once"] == [{"v": "y" * once}]
    too_large = shared_text(100_000, 670, once + 1)
    assert c_face("tarnwick_to_json", too_large) is None
    with pytest.raises(ValueError, match=f"^Document too large: nested records would exceed {FLOOR} cells and bytes$"):
        tarnwick.to_json(too_large)


def test_from_json_fits_up_to_64_mib_to_the_byte():
    # 1000 tables repeat a 67 KB member; the text written once brings the notation to the byte.
    once = 1 + FLOOR - len(tarnwick.from_json(plain_member_beside_arrays(66_900, 1000, 1)))
    assert len(tarnwick.from_json(plain_member_beside_arrays(66_900, 1000, once))) == FLOOR
    with pytest.raises(ValueError, match=f"^Document too large: its tables would exceed {FLOOR} cells and bytes$"):
        tarnwick.from_json(plain_member_beside_arrays(66_900, 1000, once + 1))


@pytest.mark.parametrize("convert, make", [
    (lambda x: tarnwick.to_json(x), lambda copies: shared_text(1_100_000, copies, 1)),
    (lambda x: tarnwick.from_json(x), lambda copies: plain_member_beside_arrays(1_100_000, copies, 1)),
], ids=["to_json", "from_json"])
def test_output_may_reach_64_times_the_input(convert, make):
    # 63 copies of a 1.1 MB text make 69 MB, past 64 MiB but within 64 times the input; 65 copies
    # pass that.
    convert(make(63))
    with pytest.raises(ValueError, match="^Document too large: "):
        convert(make(65))


def test_ordinary_documents_fit():
    # One 1 KB record referenced by 150 rows: 2 KB of notation, 150 KB of JSON.
    assert len(tarnwick.to_json(shared_text(1000, 150, 1))["R"]) == 150
    # One 10 KB text member beside 40 arrays of objects: 400 KB of notation.
    document = {"note": "x" * 10_000} | {f"a{i}": [{"x": 1}, {"x": 2}, {"x": 3}] for i in range(40)}
    assert len(tarnwick.from_json(document)) > 400_000


def test_from_json_two_messages():
    text = tarnwick.from_json({"company": "Acme", "staff": [{"age": 31, "name": "Ann"},
                                                          {"ID": 7, "age": 40.5, "name": "Bob", "room": "B2"}]})
    assert text == ("[SCHEMA:staff_parent]\nID:int|company:str\n\n[DATA]\n1|Acme\n\n"
                    "[SCHEMA:staff]\nID:int|@staff_parent.ID:int|age:int|name:str\n\n"
                    "[DATA]\n1|1|31|Ann\n7|1|40.5|Bob\n\n")


@pytest.mark.parametrize("value", [{}, [], "x", 1, None, [{"a": 1}]], ids=["dict", "list", "str", "int", "none",
                                                                          "list-of-dicts"])
def test_from_json_of_no_messages_is_empty(value):
    assert tarnwick.from_json(value) == ""


def test_from_json_call_document():
    text = tarnwick.from_json({"call": {"function": "f", "arguments": {"b": [1, 2.5, None], "a": "x"}}})
    assert text == "[CALL]\n[f]\na:x\nb:[1,2.5,null]\n\n"


def test_from_json_refuses_text_that_would_forge_blocks():
    with pytest.raises(ValueError, match="^Cannot write message: "):
        tarnwick.from_json({"call": {"function": "f", "arguments": {"[CALL]": "x"}}})


def cell(value):
    """The cell that from_json writes for one JSON value (as a call argument)."""
    text = tarnwick.from_json({"call": {"function": "f", "arguments": {"k": value}}})
    return text.splitlines()[2][2:]


VALUES = [
    pytest.param(True, "true", id="true"),
    pytest.param(None, "null", id="none"),
    pytest.param(2**64 - 1, "18446744073709551615", id="u64-max"),
    pytest.param(-2**63, "-9223372036854775808", id="i64-min"),
    pytest.param(1.0, "1.0", id="float"),
    pytest.param(float("nan"), "null", id="nan"),
    pytest.param(float("-inf"), "null", id="infinity"),
    pytest.param({"b": 1, "a": [1.5, None, True]}, '{"a":[1.5,null,true],"b":1}', id="object-key-order"),
    pytest.param((1, 2), "[1,2]", id="tuple"),
    pytest.param(range(3), "[0,1,2]", id="range-is-a-sequence"),
    pytest.param(frozenset([5]), "[5]", id="frozenset"),
    pytest.param(OrderedDict(b=2, a=1), '{"a":1,"b":2}', id="ordered-dict"),
    pytest.param(UserDict(a=1), '{"a":1}', id="mapping"),
    pytest.param([[[[]]]], "[[[[]]]]", id="nested"),
]


@pytest.mark.parametrize(("value", "text"), VALUES)
def test_from_json_converts(value, text):
    assert cell(value) == text


def test_int_and_float_subclasses_convert_by_value():
    class Count(int):
        def __index__(self):
            raise AssertionError("not called")

    class Ratio(float):
        pass

    assert cell(Count(7)) == "7"
    assert cell(Ratio(0.5)) == "0.5"


def test_later_duplicate_key_wins():
    class Twice(dict):
        def keys(self):
            return ["a", "a"]

        def values(self):
            return [1, 2]

        def __len__(self):
            return 2

    assert cell(Twice()) == '{"a":2}'


def deep(levels, make):
    value = None
    for _ in range(levels):
        value = make(value)
    return value


FROM_JSON_ERRORS = [
    pytest.param(2**64, "JSON number out of range", id="u64-plus-one"),
    pytest.param(-2**63 - 1, "JSON number out of range", id="i64-minus-one"),
    pytest.param(2**128 - 1, "JSON number out of range", id="u128-max"),
    pytest.param(-2**127, "JSON number out of range", id="i128-min"),
    pytest.param(2**128, "OverflowError: int too big to convert", id="u128-plus-one"),
    pytest.param(-2**127 - 1, "OverflowError: int too big to convert", id="i128-minus-one"),
    pytest.param(b"x", "invalid type: byte array, expected any valid JSON value", id="bytes"),
    pytest.param(bytearray(b"x"), "unexpected type: 'bytearray' object cannot be converted to 'bytes'",
                 id="bytearray"),
    pytest.param(object(), "unsupported type object", id="object"),
    pytest.param(1j, "unsupported type complex", id="complex"),
    pytest.param({1: 2}, "unexpected type: 'int' object cannot be converted to 'str'", id="int-key"),
    pytest.param({"\udc80": 1}, "UnicodeEncodeError: 'utf-8' codec can't encode character '\\udc80' in position 0: "
                                "surrogates not allowed", id="surrogate-key"),
    pytest.param(deep(128, lambda v: [v]), "value nests deeper than 127 levels", id="list-128-deep"),
    pytest.param(deep(128, lambda v: {"a": v}), "value nests deeper than 127 levels", id="dict-128-deep"),
    pytest.param(deep(10**6, lambda v: [v]), "value nests deeper than 127 levels", id="list-million-deep"),
]


# Lists and call documents give the same refusals as any other document, though the import reads
# nothing of a list and only the call member of a call document.
PLACES = [
    pytest.param(lambda v: v, id="alone"),
    pytest.param(lambda v: [1, v], id="in-a-list"),
    pytest.param(lambda v: {"a": "x", "other": {"k": v}, "call": {"function": "f"}}, id="beside-a-call"),
    pytest.param(lambda v: {"call": {"function": "f", "arguments": {"k": v}}}, id="in-a-call"),
]


@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize(("value", "message"), FROM_JSON_ERRORS)
def test_from_json_rejects(value, message, place):
    with pytest.raises(ValueError) as caught:
        tarnwick.from_json(place(value))
    assert caught.value.args == (message,)


@pytest.mark.parametrize(("document", "message"), [
    ({"\udc80": 1, "call": {"function": "f"}}, "UnicodeEncodeError: 'utf-8' codec can't encode character "
                                               "'\\udc80' in position 0: surrogates not allowed"),
    ({"b": object(), "call": {"function": "f"}, "a": 2**64}, "unsupported type object"),
    ({"call": {"function": 2**64}, "a": object()}, "JSON number out of range"),
    ({1: 2, "call": {"function": "f"}}, "unexpected type: 'int' object cannot be converted to 'str'"),
], ids=["unreadable-key-beside", "first-in-dict-order", "call-member-first", "int-key-beside"])
def test_call_document_reports_its_first_fault(document, message):
    with pytest.raises(ValueError) as caught:
        tarnwick.from_json(document)
    assert caught.value.args == (message,)


def test_call_document_reads_its_call_member_only():
    class CallKey(str):
        pass

    assert tarnwick.from_json({"x": [{"a": 1}], CallKey("call"): {"function": "g"}}) == "[CALL]\n[g]\n\n"
    assert tarnwick.from_json([{"call": {"function": "g"}}]) == ""


def test_127_levels_are_accepted():
    assert tarnwick.from_json(deep(127, lambda v: [v])) == ""


def test_unsupported_type_whose_name_cannot_be_read():
    class Meta(type):
        def __getattribute__(cls, name):
            if name == "__qualname__":
                raise RuntimeError("no name")
            return super().__getattribute__(name)

    class Odd(metaclass=Meta):
        pass

    with pytest.raises(ValueError, match="^unsupported type unknown$"):
        tarnwick.from_json(Odd())


# MARK: - Generated documents, compared with the C face


def random_value(rng, depth):
    kind = rng.randrange(9 if depth < 4 else 6)
    if kind == 0:
        return None
    if kind == 1:
        return rng.random() < 0.5
    if kind == 2:
        return rng.choice([0, -1, 7, 2**63 - 1, -2**63, 2**64 - 1, rng.randrange(-10**6, 10**6)])
    if kind == 3:
        return rng.choice([0.0, -0.0, 1.5, 1e16, 1.5e-7, 1e300, rng.uniform(-1e6, 1e6)])
    if kind in (4, 5):
        return "".join(rng.choice("ab|:_ é\u20ac\t\"\\") for _ in range(rng.randrange(6)))
    if kind == 6:
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(4))]
    return {rng.choice(["ID", "a", "b", "name", "é"]): random_value(rng, depth + 1) for _ in range(rng.randrange(4))}


def random_document(rng):
    document = {}
    for key in rng.sample(["staff", "teams", "misc", "kind"], 3):
        if rng.random() < 0.6:
            document[key] = [{k: random_value(rng, 2) for k in rng.sample(["ID", "a", "b", "x"], 3)}
                             for _ in range(rng.randrange(1, 4))]
        else:
            document[key] = random_value(rng, 1)
    return document


def random_row(rng, fields, depth):
    """A record with some of fields, in any order: rows of one table that differ in their keys, or
    hold them in another order, put each key somewhere else than the first row has it."""
    keys = rng.sample(fields, rng.randrange(len(fields) + 1))
    row = {}
    for key in keys:
        roll = rng.random()
        if key == "ID":
            row[key] = rng.choice([rng.randrange(1, 6), str(rng.randrange(1, 6)), "x", None])
        elif roll < 0.1 and depth < 3:
            row[key] = random_row(rng, ["ID", "p", "q"], depth + 1)  # a record of its own, referenced
        elif roll < 0.2 and depth < 3:
            row[key] = [random_row(rng, ["ID", "p", "@r.ID"], depth + 1) for _ in range(rng.randrange(1, 3))]
        else:
            row[key] = random_value(rng, 4)
    return row


def random_table_document(rng):
    """Tables of records beside plain members, a result whose rows vary, or a member holding the
    JSON text of an object of tables."""
    fields = ["ID", "a", "b", "c", "@up.ID", "Z", "é"]
    tables = {name: [random_row(rng, fields, 0) for _ in range(rng.randrange(1, 6))]
              for name in rng.sample(["staff", "teams", "orders"], rng.randrange(1, 4))}
    shape = rng.randrange(4)
    if shape == 0:
        return {"result": {"status": rng.choice(["success", "error", "Error"]), "error": "e",
                           "data": [random_row(rng, fields, 0) for _ in range(rng.randrange(4))]}}
    document = dict(tables)
    for key in rng.sample(["name", "count", "ok", "misc"], rng.randrange(3)):
        document[key] = random_value(rng, 3)
    if shape == 1:
        document["text"] = json.dumps({"inner": [random_row(rng, fields, 1) for _ in range(2)]})
    if shape == 2:
        document.update(apiVersion="v1", kind=rng.choice(["Pod", 1]), spec=random_row(rng, fields, 1))
    keys = list(document)
    rng.shuffle(keys)
    return {key: document[key] for key in keys}


@pytest.mark.parametrize("make, seed", [(random_document, seed) for seed in range(40)] +
                         [(random_table_document, seed) for seed in range(300)])
def test_from_json_matches_the_c_face(c_face, make, seed):
    document = make(random.Random(seed))
    expected = c_face("tarnwick_from_json", json.dumps(document, allow_nan=False))
    try:
        actual = tarnwick.from_json(document)
    except ValueError as error:  # the C face refuses the same messages
        assert expected is None, error
        return
    assert actual == expected


@pytest.mark.parametrize("seed", range(20))
def test_to_json_of_imported_documents_matches_the_c_face(c_face, seed):
    text = c_face("tarnwick_from_json", json.dumps(random_document(random.Random(seed))))
    if text is None:
        pytest.skip("the generated document forges a block")
    reference = c_face("tarnwick_to_json", text)
    if reference is None:  # "|" in a value, for one, makes text that does not read back
        with pytest.raises(ValueError):
            tarnwick.to_json(text)
        return
    document = tarnwick.to_json(text)
    reference = json.loads(reference)
    assert document == reference
    assert json.dumps(document) == json.dumps(reference)  # key order and number types too


def test_to_json_builds_the_deepest_documents():
    # A chain of records, each the child of the one before, nests as deep as the export allows.
    lines = ["[SCHEMA:L0]", "ID:int", "[DATA]", "1"]
    for i in range(1, 200):
        lines += [f"[SCHEMA:L{i}]", f"ID:int|@L{i - 1}.ID:int", "[DATA]", "1|1"]
    document = tarnwick.to_json("\n".join(lines) + "\n")
    depth, node = 0, document
    while isinstance(node, (dict, list)) and node:
        node = list(node.values())[-1] if isinstance(node, dict) else node[0]  # the child sorts last
        depth += 1
    assert 100 < depth <= 127
    assert document == json.loads(json.dumps(document))
