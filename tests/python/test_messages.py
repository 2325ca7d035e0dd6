# parse and serialize: the Python shape of messages (conversion both ways), reader and writer
# errors as ValueError, and every rejection text of reading a message from Python objects.
import collections
import random
import re
from collections.abc import Mapping, Sequence

import pytest
import tarnwick

EXAMPLE = """[SCHEMA:User]
ID:int|name:str|email:str
[DATA]
1|Ann|_
2|Bob|bob
[FUNCTIONS]
[get_user]
DESC[Look up a user]
IN[user_id:int*]
OUT[user:@User.ID]

[CALL]
[get_user]
user_id:1
[RESULT]
[user:@User.ID]
1
[STATUS:str]
SUCCESS
[ERROR:str]
"""

EXAMPLE_MESSAGES = [
    {"Schema": {"id": 0, "label": "User", "fields": [
        {"name": "ID", "field_type": "Int"},
        {"name": "name", "field_type": "Str"},
        {"name": "email", "field_type": "Str"},
    ]}},
    {"Data": {"schema_label": "User", "records": [["1", "Ann", ""], ["2", "Bob", "bob"]]}},
    {"Functions": {"functions": [{
        "name": "get_user",
        "description": "Look up a user",
        "inputs": [{"name": "user_id", "param_type": "Int", "required": True}],
        "outputs": [{"name": "user", "param_type": {"Reference": ("User", "ID")}, "required": False}],
    }]}},
    {"Call": {"function_name": "get_user", "arguments": [("user_id", "1")]}},
    {"Result": {"output_schema": [{"name": "user", "param_type": {"Reference": ("User", "ID")}, "required": False}],
                "records": [["1"]], "status": "Success", "error_message": None}},
]


def key_orders(value):
    """Every dict's key order, depth first: dict equality ignores it, the value form does not."""
    if isinstance(value, dict):
        return [list(value)] + [order for v in value.values() for order in key_orders(v)]
    if isinstance(value, (list, tuple)):
        return [order for v in value for order in key_orders(v)]
    return []


def test_parse_builds_the_value_form():
    messages = tarnwick.parse(EXAMPLE)
    assert messages == EXAMPLE_MESSAGES
    assert key_orders(messages) == key_orders(EXAMPLE_MESSAGES)
    # Pairs and Reference payloads are tuples, records lists.
    assert type(messages[3]["Call"]["arguments"][0]) is tuple
    assert type(messages[2]["Functions"]["functions"][0]["outputs"][0]["param_type"]["Reference"]) is tuple
    assert type(messages[1]["Data"]["records"][0]) is list


def test_parse_results_share_no_containers():
    messages = tarnwick.parse(EXAMPLE + EXAMPLE)
    first, second = messages[:5], messages[5:]
    assert first == second
    first[1]["Data"]["records"][0].append("x")
    assert second[1]["Data"]["records"][0] == ["1", "Ann", ""]


@pytest.mark.parametrize("text", ["", "\n\n  \n", "notes between blocks\n[data]\nx\n"], ids=["empty", "blank", "stray"])
def test_parse_of_text_without_blocks_is_empty(text):
    assert tarnwick.parse(text) == []


@pytest.mark.parametrize(("text", "message"), [
    ("[CALL]\ngetWeather\n", "Malformed line: Expected [FunctionName], found: getWeather"),
    ("[SCHEMA:User]", "Unexpected End of File"),
    ("[SCHEMA:User]\nID:int|a:Int\n", "Unknown type: Int"),
    ("[SCHEMA:A]\na:int|b:int|c:int\n[DATA]\na|b\n", "Schema mismatch: expected 3 fields, found 2"),
], ids=["call-name", "eof", "unknown-type", "mismatch"])
def test_parse_raises_the_reader_error(text, message):
    with pytest.raises(ValueError) as caught:
        tarnwick.parse(text)
    assert type(caught.value) is tarnwick.Error  # a ValueError
    assert caught.value.args == (message,)


def test_optional_texts_stay_distinct_from_empty():
    messages = tarnwick.parse("[DATA]\na\n[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\nboom\n")
    assert messages[0]["Data"]["schema_label"] is None
    assert messages[1]["Result"]["status"] == "Error"
    assert messages[1]["Result"]["error_message"] == "boom"
    written = tarnwick.serialize({"Data": {"schema_label": "", "records": []}})
    assert written == "[DATA]\n"


@pytest.mark.parametrize("index", range(5))
def test_serialize_writes_each_parsed_message_canonically(index):
    blocks = ["[SCHEMA:User]\nID:int|name:str|email:str\n", "[DATA]\n1|Ann|_\n2|Bob|bob\n",
              "[FUNCTIONS]\n[get_user]\nDESC[Look up a user]\nIN[user_id:int*]\nOUT[user:@User.ID]\n\n",
              "[CALL]\n[get_user]\nuser_id:1\n",
              "[RESULT]\n[user:@User.ID]\n1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n"]
    message = tarnwick.parse(EXAMPLE)[index]
    assert tarnwick.serialize(message) == blocks[index]
    # Read back after the blocks before it, which give the data block its schema label.
    assert tarnwick.parse("".join(blocks[: index + 1]))[-1] == message


def test_serialize_refuses_a_list_of_messages():
    with pytest.raises(ValueError, match="^expected either a str or dict for enum$"):
        tarnwick.serialize(tarnwick.parse(EXAMPLE))


@pytest.mark.parametrize(("message", "text"), [
    pytest.param({"Call": {"function_name": "f", "arguments": [("k", "a\nb")]}}, "[CALL]\n[f]\nk:a b\n",
                 id="line-feed-folded"),
    pytest.param({"Functions": {"functions": [{"name": "f", "description": "one\r\ntwo", "inputs": [],
                                               "outputs": []}]}},
                 "[FUNCTIONS]\n[f]\nDESC[one two]\nIN[]\nOUT[]\n\n", id="crlf-folded"),
], )
def test_serialize_folds_line_breaks(message, text):
    assert tarnwick.serialize(message) == text


@pytest.mark.parametrize("message", [
    pytest.param({"Data": {"records": [["[CALL]"]]}}, id="record-opens-bracket"),
    pytest.param({"Call": {"function_name": "f", "arguments": [("a:b", "c")]}}, id="key-with-colon"),
    pytest.param({"Call": {"function_name": "f", "arguments": [("[x", "c")]}}, id="key-opens-bracket"),
    pytest.param({"Result": {"output_schema": [], "records": [], "status": "Error", "error_message": "[CALL]"}},
                 id="error-opens-bracket"),
    pytest.param({"Functions": {"functions": [{"name": "DATA]", "description": "", "inputs": [], "outputs": []}]}},
                 id="name-is-header"),
])
def test_serialize_refuses_messages_that_would_forge_blocks(message):
    with pytest.raises(ValueError, match="^Cannot write message: "):
        tarnwick.serialize(message)


CALL = {"function_name": "f", "arguments": []}
FIELD = {"name": "a", "field_type": "Int"}


def schema_with(field_type=None, **block):
    base = {"id": 0, "label": "S", "fields": [] if field_type is None else [{"name": "a", "field_type": field_type}]}
    return {"Schema": {**base, **block}}


READ_ERRORS = [
    # alternatives
    pytest.param("Call", "invalid type: unit variant, expected newtype variant", id="bare-message-name"),
    pytest.param("call", "unknown variant `call`, expected one of `Schema`, `Data`, `Functions`, `Call`, `Result`",
                 id="message-name-case"),
    pytest.param(" Call", "unknown variant ` Call`, expected one of `Schema`, `Data`, `Functions`, `Call`, `Result`",
                 id="message-name-untrimmed"),
    pytest.param({"Call": CALL, "Data": {"records": []}}, "expected tagged enum dict to have exactly 1 key",
                 id="two-keys"),
    pytest.param({}, "expected tagged enum dict to have exactly 1 key", id="no-keys"),
    pytest.param([CALL], "expected either a str or dict for enum", id="list"),
    pytest.param(None, "expected either a str or dict for enum", id="none"),
    pytest.param({1: CALL}, "dict keys must have type str", id="alternative-key-int"),
    pytest.param(schema_with("Reference"), "invalid type: unit variant, expected tuple variant", id="bare-reference"),
    pytest.param(schema_with({"Reference": ["User"]}), "expected sequence of length 2, got 1", id="reference-short"),
    pytest.param(schema_with({"Reference": ("a", "b", "c")}), "expected sequence of length 2, got 3",
                 id="reference-long"),
    pytest.param(schema_with({"Reference": {"a", "b"}}), "unexpected type: 'set' object cannot be converted to 'Sequence'",
                 id="reference-set"),
    pytest.param(schema_with("int"), "unknown variant `int`, expected one of `Int`, `Str`, `Float`, `Any`, `Reference`",
                 id="type-lower-case"),
    pytest.param(schema_with(5), "expected either a str or dict for enum", id="type-int"),
    pytest.param({"Result": {"output_schema": [], "records": [], "status": "success"}},
                 "unknown variant `success`, expected `Success` or `Error`", id="status-lower-case"),
    # record types
    pytest.param({"Call": ["f", []]}, "unexpected type: 'list' object cannot be converted to 'Mapping'",
                 id="positional-block"),
    pytest.param({"Call": {"function_name": "f"}}, "missing field `arguments`", id="missing-field"),
    pytest.param({"Call": {"arguments": []}}, "missing field `function_name`", id="missing-first-field"),
    pytest.param({"Call": {**CALL, 1: "x"}}, "dict keys must have type str", id="record-key-int"),
    pytest.param({"Call": {"function_name": 5, 1: "x"}},
                 "unexpected type: 'int' object cannot be converted to 'str'", id="first-error-in-key-order"),
    pytest.param({"Call": {"note": 1, "function_name": 5}},
                 "unexpected type: 'int' object cannot be converted to 'str'", id="text-int"),
    pytest.param({"Call": {"function_name": "f", "arguments": None}},
                 "unexpected type: 'NoneType' object cannot be converted to 'Sequence'", id="list-none"),
    pytest.param({"Call": {"function_name": "f", "arguments": [["k"]]}}, "expected sequence of length 2, got 1",
                 id="pair-short"),
    pytest.param({"Call": {"function_name": "f", "arguments": [("k", 1)]}},
                 "unexpected type: 'int' object cannot be converted to 'str'", id="pair-value-int"),
    pytest.param({"Call": {"function_name": "f", "arguments": [{"k", "v"}]}},
                 "unexpected type: 'set' object cannot be converted to 'Sequence'", id="pair-set"),
    pytest.param({"Data": {"records": [[1]]}}, "unexpected type: 'int' object cannot be converted to 'str'",
                 id="cell-int"),
    pytest.param({"Data": {"records": None}}, "unexpected type: 'NoneType' object cannot be converted to 'Sequence'",
                 id="records-none"),
    pytest.param({"Data": {"schema_label": 3, "records": []}},
                 "unexpected type: 'int' object cannot be converted to 'str'", id="optional-text-int"),
    pytest.param({"Call": collections.OrderedDict(function_name=b"f", arguments=[])},
                 "unexpected type: 'bytes' object cannot be converted to 'str'", id="ordered-dict"),
    pytest.param({"Data": {"records": 5}}, "unexpected type: 'int' object cannot be converted to 'Sequence'",
                 id="records-int"),
    # integers
    pytest.param(schema_with(id=2**31), "OverflowError: Python int too large to convert to C int", id="id-too-large"),
    pytest.param(schema_with(id=-2**31 - 1), "OverflowError: Python int too large to convert to C int",
                 id="id-too-small"),
    pytest.param(schema_with(id=2**70), "OverflowError: Python int too large to convert to C int", id="id-huge"),
    pytest.param(schema_with(id=1.0), "TypeError: 'float' object cannot be interpreted as an integer", id="id-float"),
    pytest.param(schema_with(id="1"), "TypeError: 'str' object cannot be interpreted as an integer", id="id-str"),
]


@pytest.mark.parametrize(("value", "message"), READ_ERRORS)
def test_serialize_rejects(value, message):
    with pytest.raises(ValueError) as caught:
        tarnwick.serialize(value)
    # The value form refused is a tarnwick.Error; an exception of the object's own code a ValueError.
    assert type(caught.value) is (ValueError if message.startswith(("TypeError: ", "ValueError: ", "RuntimeError: ",
                                                                   "OverflowError: ", "KeyError: "))
                                  else tarnwick.Error)
    assert caught.value.args == (message,)


def test_duplicate_field_through_overridden_keys():
    class Twice(dict):
        def keys(self):
            return ["function_name", "function_name", "arguments"]

        def values(self):
            return ["f", "g", []]

        def __len__(self):
            return 3

    with pytest.raises(ValueError, match="^duplicate field `function_name`$"):
        tarnwick.serialize({"Call": Twice()})


READS = [
    pytest.param(schema_with({"Int": 42}), schema_with("Int"), id="payloadless-value-ignored"),
    pytest.param(schema_with({"Reference": "ab"}), schema_with({"Reference": ("a", "b")}), id="reference-two-char-str"),
    pytest.param(schema_with({"Reference": ["U", "id"]}), schema_with({"Reference": ("U", "id")}), id="reference-list"),
    pytest.param(schema_with(id=2147483647), schema_with(id=2147483647), id="id-max"),
    pytest.param(schema_with(id=-2147483648), schema_with(id=-2147483648), id="id-min"),
    pytest.param(schema_with(id=True), schema_with(id=1), id="id-true"),
    pytest.param({"Data": {"records": []}}, {"Data": {"schema_label": None, "records": []}}, id="absent-label"),
    pytest.param({"Data": {"records": [], "schema_label": None}}, {"Data": {"schema_label": None, "records": []}},
                 id="none-label"),
    pytest.param({"Call": {"arguments": (), "function_name": "f", "note": object()}}, {"Call": CALL},
                 id="unknown-key-ignored"),
    pytest.param({"Result": {"output_schema": [], "records": [], "status": {"Error": None}}},
                 {"Result": {"output_schema": [], "records": [], "status": "Error", "error_message": None}},
                 id="status-as-dict"),
]


@pytest.mark.parametrize(("value", "expected"), READS)
def test_serialize_reads_lenient_forms(value, expected):
    # What was read is what the writer wrote; reading the text back shows the fields.
    assert tarnwick.serialize(value) == tarnwick.serialize(expected)


@pytest.mark.parametrize(("required", "expected"), [
    ("no", True), ([], False), (1, True), (0, False), (None, False), ("", False),
])
def test_required_is_the_truth_value(required, expected):
    message = {"Functions": {"functions": [{"name": "f", "description": "", "inputs": [
        {"name": "a", "param_type": "Int", "required": required}], "outputs": []}]}}
    assert tarnwick.serialize(message).splitlines()[3] == ("IN[a:int*]" if expected else "IN[a:int]")


def test_id_reads_through_the_index_protocol():
    class Seven:
        def __index__(self):
            return 7

    # The notation has no place for the id: a successful read is all there is to see.
    assert tarnwick.serialize(schema_with(id=Seven())) == "[SCHEMA:S]\n\n"


def test_records_as_set_of_tuples_and_str_as_sequence():
    records = {("a", "b")}
    assert tarnwick.serialize({"Data": {"records": records}}) == "[DATA]\na|b\n"
    assert tarnwick.serialize({"Data": {"records": ["ab"]}}) == "[DATA]\na|b\n"


def test_custom_mapping_and_sequence_are_read():
    class Block(Mapping):
        def __init__(self, items):
            self._items = dict(items)

        def __getitem__(self, key):
            return self._items[key]

        def __iter__(self):
            return iter(self._items)

        def __len__(self):
            return len(self._items)

    class Rows(Sequence):
        def __getitem__(self, i):
            return [["x"], ["y"]][i]

        def __len__(self):
            return 2

    assert tarnwick.serialize(Block({"Data": Block({"records": Rows()})})) == "[DATA]\nx\ny\n"


def test_failing_protocol_calls_become_host_errors():
    class BadLen(Sequence):
        def __getitem__(self, i):
            raise IndexError(i)

        def __len__(self):
            raise RuntimeError("no length")

    with pytest.raises(ValueError, match="^RuntimeError: no length$") as caught:
        tarnwick.serialize({"Data": {"records": BadLen()}})
    assert isinstance(caught.value.__cause__, RuntimeError)


def test_host_error_whose_str_fails():
    class Loud(Exception):
        def __str__(self):
            raise RuntimeError

    class Bad:
        def __bool__(self):
            raise Loud

    message = {"Functions": {"functions": [{"name": "f", "description": "", "inputs": [
        {"name": "a", "param_type": "Int", "required": Bad()}], "outputs": []}]}}
    with pytest.raises(ValueError, match=re.escape("Loud: <exception str() failed>")):
        tarnwick.serialize(message)


def test_lone_surrogate_in_a_text_is_a_host_error():
    with pytest.raises(ValueError, match="^UnicodeEncodeError: 'utf-8' codec can't encode"):
        tarnwick.serialize({"Call": {"function_name": "\ud800", "arguments": []}})


def test_parse_builds_records_while_reading():
    # Repeated short cells may share one str object; values and errors are as if built anew.
    text = "[DATA]\n" + "a|a|" + "x" * 40 + "\n" * 1 + "a|_|b\n"
    parsed = tarnwick.parse(text * 3)
    assert parsed == [{"Data": {"schema_label": None, "records": [["a", "a", "x" * 40], ["a", "", "b"]]}}] * 3
    with pytest.raises(ValueError, match="^Unexpected End of File$"):
        tarnwick.parse(text + "[SCHEMA:T]\n")


def test_parse_and_to_json_give_every_cell_its_own_text():
    # Thousands of short cells, distinct and repeated, of every length around the shared-str
    # limits: more than the cache has slots, so slots are taken over again and again.
    rng = random.Random(7)
    alphabet = "ab\u00e9\u6771"
    rows = [["".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 40))) for _ in range(3)]
            for _ in range(5000)]
    text = "[SCHEMA:T]\na:str|b:str|c:str\n[DATA]\n" + "".join("|".join(row) + "\n" for row in rows)
    parsed = tarnwick.parse(text)[1]["Data"]["records"]
    assert parsed == rows
    document = tarnwick.to_json(text)["T"]
    assert document == [dict(zip("abc", row)) for row in rows]


def serialize_outcome(message):
    try:
        return "text", tarnwick.serialize(message)
    except ValueError as error:
        return type(error), str(error)


def random_data_message(rng):
    cells = ["", "_", "x", "a|b", "[CALL]", " [x", "line\r\nbreak", "\n", "\r", "é€😀", "  padded  ", "\ud800"]
    weights = [4, 1, 6, 1, 1, 1, 1, 1, 1, 2, 1, 0.05]
    records = [rng.choices(cells, weights, k=rng.randint(0, 4)) for _ in range(rng.randint(0, 6))]
    block = {"records": records}
    label = rng.choice([None, "User", "missing", 7])
    if label != "missing":
        block["schema_label"] = label
    if rng.random() < 0.2:
        block["unknown"] = 1
    if rng.random() < 0.5:
        block = dict(reversed(block.items()))
    return {"Data": block}


class GeneralDict(dict):
    """A dict that is not exactly a dict: serialize reads it by the general path."""


def test_serialize_of_plain_data_matches_the_general_path():
    # Exact dicts, lists, tuples and strs take the path that writes while reading; the same message
    # in a dict subclass takes the general path. Both must give the same text or the same error.
    rng = random.Random(15)
    for _ in range(3000):
        message = random_data_message(rng)
        block = message["Data"]
        general = GeneralDict({"Data": {**block, "records": [tuple(row) for row in block["records"]]}})
        assert serialize_outcome(message) == serialize_outcome(general), message


LONG_TABLES = [  # (cells to draw from, rows): the room taken after the first line, then grown
    pytest.param(["", "alpha beta", "a b c d e f g h", "x"], 3000, id="empty-and-multi-word"),
    pytest.param(["", "one\r\ntwo three", "é€ mixed words", "|", "  "], 2000, id="breaks-and-non-ascii"),
    pytest.param(["x"] + ["word " * 40], 1500, id="short-first-row-then-long"),
]


@pytest.mark.parametrize(("cells", "rows"), LONG_TABLES)
def test_serialize_of_long_plain_tables_matches_the_general_path(cells, rows):
    # Tables long enough that the room guessed from the first line runs out and grows, with
    # lines far longer and shorter than the first.
    rng = random.Random(rows)
    records = [["x", "y"]] + [[rng.choice(cells) for _ in range(rng.randint(1, 6))] for _ in range(rows)]
    message = {"Data": {"schema_label": "T", "records": records}}
    text = tarnwick.serialize(message)
    assert text == tarnwick.serialize(GeneralDict(message))
    assert text.count("\n") == rows + 2


TEXTS = ["", "x", "name", "a:b", "[x", " [CALL]", "DATA]", "SCHEMA", "one\r\ntwo", "\n", "é€😀", "User", "ID", "\ud800"]
TEXT_WEIGHTS = [2, 8, 4, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 0.05]


def random_text(rng):
    if rng.random() < 0.02:
        return rng.choice([None, 7, b"x", ["x"]])
    return rng.choices(TEXTS, TEXT_WEIGHTS)[0]


def random_list(rng, make, most=4):
    items = [make(rng) for _ in range(rng.randint(0, most))]
    roll = rng.random()
    if roll < 0.2:
        return tuple(items)
    if roll < 0.22:
        return None
    return items


def random_type(rng):
    roll = rng.random()
    if roll < 0.5:
        return rng.choice(["Int", "Str", "Float", "Any", "int", "Reference"])
    if roll < 0.9:
        payload = rng.choice([("User", "ID"), ["a\nb", "c"], ("only",), ("a", 1), "ab", ("a", "b", "c")])
        return {"Reference": payload}
    return rng.choice([{"Int": None}, {"Str": 1, "Int": 2}, {"Nope": 1}, 5])


def random_record_type(rng, members):
    """A dict of the members given, now and then one missing, an unknown one added, or reordered."""
    block = dict(members)
    if rng.random() < 0.05 and block:
        del block[rng.choice(list(block))]
    if rng.random() < 0.1:
        block["unknown"] = rng.choice([1, None, "x"])
    if rng.random() < 0.02:
        block[3] = "x"
    if rng.random() < 0.5:
        block = dict(reversed(block.items()))
    return block


def random_param(rng, field=False):
    members = {"name": random_text(rng), "field_type" if field else "param_type": random_type(rng)}
    if not field:
        members["required"] = rng.choice([True, False, True, 1, 0, None])
    return random_record_type(rng, members)


def random_records(rng):
    return random_list(rng, lambda r: random_list(r, random_text), 5)


def random_message(rng):
    kind = rng.choice(["Schema", "Data", "Functions", "Call", "Result"])
    if kind == "Schema":
        block = {"id": rng.choice([0, 7, -1, 2**31 - 1, 2**31, -2**31, -2**31 - 1, True, 1.0, "1"]),
                 "label": random_text(rng), "fields": random_list(rng, lambda r: random_param(r, field=True))}
    elif kind == "Data":
        block = {"records": random_records(rng)}
        if rng.random() < 0.8:
            block["schema_label"] = rng.choice([None, "User", random_text(rng)])
    elif kind == "Functions":
        block = {"functions": random_list(rng, lambda r: random_record_type(r, {
            "name": random_text(r), "description": random_text(r),
            "inputs": random_list(r, random_param), "outputs": random_list(r, random_param)}))}
    elif kind == "Call":
        block = {"function_name": random_text(rng),
                 "arguments": random_list(rng, lambda r: rng.choice([(random_text(r), random_text(r)),
                                                                     [random_text(r), random_text(r)],
                                                                     (random_text(r),)]))}
    else:
        block = {"output_schema": random_list(rng, random_param), "records": random_records(rng),
                 "status": rng.choice(["Success", "Error", {"Error": None}, {"Success": 1}, "error", 1])}
        if rng.random() < 0.7:
            block["error_message"] = rng.choice([None, random_text(rng)])
    message = {kind: random_record_type(rng, block)}
    if rng.random() < 0.02:
        message["Call"] = {"function_name": "f", "arguments": []}
    return message


def test_serialize_of_plain_messages_matches_the_general_path():
    # Every kind of message, valid or not: the path that writes straight from exact types must give
    # the text or the error of the general path, which a dict subclass at the top sends it to.
    rng = random.Random(2026)
    outcomes = collections.Counter()
    for _ in range(6000):
        message = random_message(rng)
        outcome = serialize_outcome(message)
        assert outcome == serialize_outcome(GeneralDict(message)), message
        outcomes[outcome[0] == "text"] += 1
    # Both texts and errors were met, each many times.
    assert min(outcomes.values()) > 500, outcomes
