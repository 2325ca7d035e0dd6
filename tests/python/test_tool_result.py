# serialize_result: laying a tool's return value out as a Result block, with nested objects as
# numbered rows of their schemas' Data blocks; status texts; failures; values and stored texts
# that refer to themselves.
import json

import pytest
import tarnwick


class Address:
    city: str
    zip: int


class Person:
    name: str
    age: int
    home: Address


@tarnwick.tool
def find_people(city: str, limit: int = 10) -> list[Person]:
    """Find people living in a city."""


@tarnwick.tool
def count() -> int:
    pass


@tarnwick.tool
def nothing():
    pass


def result_block(header, records, status="SUCCESS", error=None):
    lines = ["[RESULT]", header, *records, "[STATUS:str]", status, "[ERROR:str]"]
    if error is not None:
        lines.append(error)
    return "\n".join(lines) + "\n"


def test_worked_example():
    value = [{"name": "Ann", "age": 31, "home": {"city": "Oslo", "zip": 150}}, {"name": "Bob", "age": 40}]
    assert tarnwick.serialize_result(find_people, value) == (
        "[SCHEMA:Address]\nID:int|city:str|zip:int\n[DATA]\n1|Oslo|150\n\n"
        + result_block("[name:str|age:int|home:@Address.ID]", ["Ann|31|1", "Bob|40|_"]))


def test_worked_example_with_error_status():
    text = tarnwick.serialize_result(find_people, [], "ERROR", "city unknown")
    assert text == result_block("[name:str|age:int|home:@Address.ID]", [], "ERROR", "city unknown")


RECORDS = [
    pytest.param(count, 42, ["42"], id="scalar"),
    pytest.param(count, [1, 2, 3], ["1", "2", "3"], id="list-of-scalars"),
    pytest.param(count, {"a": 1}, ["_"], id="dict-is-a-record"),
    pytest.param(count, {"result": 7, "other": 1}, ["7"], id="dict-by-output-name"),
    pytest.param(count, None, ["_"], id="none"),
    pytest.param(count, [], [], id="empty-list"),
    pytest.param(count, "a|b", ["a|b"], id="str-verbatim"),
    pytest.param(count, (1, 2), ["(1, 2)"], id="tuple-is-not-a-list"),
    pytest.param(count, 3.0, ["3.0"], id="float-under-int"),
    pytest.param(count, True, ["True"], id="bool"),
    pytest.param(count, {"result": None}, ["None"], id="none-under-present-key"),
    pytest.param(count, {"result": {"b": [1]}}, ['{"b": [1]}'], id="dict-cell-is-json"),
    pytest.param(count, "line\nbreak", ["line break"], id="line-break-folded"),
    pytest.param(nothing, {"a": 1}, [""], id="no-outputs-dict"),
    pytest.param(nothing, None, [""], id="no-outputs-none"),
    pytest.param(nothing, [None, {}], ["", ""], id="no-outputs-list"),
]


@pytest.mark.parametrize(("func", "value", "records"), RECORDS)
def test_records(func, value, records):
    header = "[result:int]" if func is count else "[]"
    assert tarnwick.serialize_result(func, value) == result_block(header, records)


class ListSubclass(list):
    pass


def test_list_cell_is_json():
    text = tarnwick.serialize_result(find_people, {"name": "A", "age": [1, "x"]})
    assert text == result_block("[name:str|age:int|home:@Address.ID]", ['A|[1, "x"]|_'])


def test_list_subclass_is_a_list_of_records():
    assert tarnwick.serialize_result(count, ListSubclass([1, 2])) == result_block("[result:int]", ["1", "2"])


@pytest.mark.parametrize(("status", "error", "written_status"), [
    ("ERROR", None, "ERROR"),
    ("error", None, "ERROR"),  # any spelling of error is a failure, never a success
    ("Error", None, "ERROR"),
    ("SUCCESS", None, "SUCCESS"),
    ("failed", None, "SUCCESS"),
    ("ERROR ", None, "SUCCESS"),
    (None, "boom", "SUCCESS"),
    (None, "", "SUCCESS"),
])
def test_status(status, error, written_status):
    text = tarnwick.serialize_result(count, 1, status=status, error=error)
    assert text == result_block("[result:int]", ["1"], written_status, error)


def test_identifiers_count_per_label_and_per_call():
    value = [{"name": "A", "home": {"city": "X"}}, {"name": "B", "home": {"city": "Y", "zip": 2}}]
    expected = ("[SCHEMA:Address]\nID:int|city:str|zip:int\n[DATA]\n1|X|_\n2|Y|2\n\n"
                + result_block("[name:str|age:int|home:@Address.ID]", ["A|_|1", "B|_|2"]))
    assert tarnwick.serialize_result(find_people, value) == expected
    assert tarnwick.serialize_result(find_people, value) == expected


def test_references_without_value_and_with_none():
    value = [{"name": "A"}, {"name": "B", "home": None}]
    assert tarnwick.serialize_result(find_people, value) == (
        "[SCHEMA:Address]\nID:int|city:str|zip:int\n[DATA]\n1|_|_\n\n"
        + result_block("[name:str|age:int|home:@Address.ID]", ["A|_|_", "B|_|1"]))


def test_list_under_a_reference_is_one_value():
    value = {"home": [{"city": "X"}, {"city": "Y"}]}
    text = tarnwick.serialize_result(find_people, value)
    assert text.splitlines()[3] == '1|[{"city": "X"}, {"city": "Y"}]|_'


def stored(text):
    """A stand-in for a decorated function with a hand-written description."""
    class Tool:
        __tarnwick__ = text
    return Tool


LINKED = stored("[SCHEMA:Node]\nID:int|label:str|next:@Node.ID\n\n[SCHEMA:Tag]\nID:int|t:str\n\n"
                "[FUNCTIONS]\n[f]\nDESC[x]\nIN[]\nOUT[node:@Node.ID|tag:@Tag.ID]\n\n")


def test_inner_rows_come_first_and_labels_in_the_order_of_their_first_row():
    value = {"tag": {"t": "x"}, "node": {"label": "a", "next": {"label": "b"}}}
    assert tarnwick.serialize_result(LINKED, value) == (
        "[SCHEMA:Node]\nID:int|label:str|next:@Node.ID\n[DATA]\n2|b|_\n1|a|2\n\n"
        "[SCHEMA:Tag]\nID:int|t:str\n[DATA]\n1|x\n\n"
        + result_block("[node:@Node.ID|tag:@Tag.ID]", ["1|1"]))


def test_outputs_come_from_the_last_functions_block_with_a_function():
    func = stored("[FUNCTIONS]\n[a]\nDESC[]\nIN[]\nOUT[x:int]\n\n[FUNCTIONS]\n\n[FUNCTIONS]\n[b]\nDESC[]\nIN[]\n"
                  "OUT[y:str|z:str]\n[c]\nDESC[]\nIN[]\nOUT[w:int]\n")
    assert tarnwick.serialize_result(func, "v") == result_block("[y:str|z:str]", ["v|_"])


FAILURES = [
    pytest.param(len, 1, AttributeError, None, id="not-decorated"),
    pytest.param(stored(5), 1, TypeError, "'int' object cannot be converted to 'str'", id="stored-not-str"),
    pytest.param(stored("[FUNCTIONS]\n[f]\nDESC[a\nb]\nIN[]\nOUT[]\n"), 1, tarnwick.Error,
                 "Malformed line: Expected DESC, found: DESC[a", id="stored-does-not-read"),
    pytest.param(stored("[FUNCTIONS]\n[f]\nDESC[]\nIN[]\nOUT[x:@Missing.ID]\n"), {"x": {}}, ValueError,
                 "Schema Missing not found", id="schema-not-found"),
    pytest.param(nothing, 5, ValueError, "a value of type 'int' needs an output to hold it, and there is none",
                 id="scalar-without-outputs"),
    pytest.param(nothing, [None, "x"], ValueError,
                 "a value of type 'str' needs an output to hold it, and there is none", id="item-without-outputs"),
    pytest.param(count, "[CALL]", tarnwick.Error, 'Cannot write message: a record begins with "["', id="forged-record"),
    pytest.param(count, [[1]], tarnwick.Error, 'Cannot write message: a record begins with "["', id="json-list-first"),
    pytest.param(count, {"result": {"a": {1, 2}}}, TypeError, None, id="json-dumps-fails"),
]


@pytest.mark.parametrize(("func", "value", "error", "message"), FAILURES)
def test_failures(func, value, error, message):
    with pytest.raises(error) as caught:
        tarnwick.serialize_result(func, value)
    assert type(caught.value) is error
    if message is not None:
        assert caught.value.args == (message,)


def test_error_text_that_would_forge_a_block_is_refused():
    with pytest.raises(ValueError, match='^Cannot write message: the error message begins with'):
        tarnwick.serialize_result(count, 1, "ERROR", "[CALL]")


def test_str_failure_propagates_unchanged():
    class Broken:
        def __str__(self):
            raise KeyError("mine")

    with pytest.raises(KeyError, match="mine"):
        tarnwick.serialize_result(count, Broken())


def test_surrogate_in_cell_raises_the_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        tarnwick.serialize_result(count, "\ud800")


# MARK: - Values and schemas that refer to themselves


def test_value_that_contains_itself():
    node = {"label": "loop"}
    node["next"] = node
    with pytest.raises(ValueError, match="^references nest deeper than 100 levels"):
        tarnwick.serialize_result(LINKED, {"node": node})


def test_very_deep_value():
    node = None
    for i in range(100_000):
        node = {"label": str(i), "next": node}
    with pytest.raises(ValueError, match="^references nest deeper than 100 levels"):
        tarnwick.serialize_result(LINKED, {"node": node})


def test_scalar_under_a_schema_whose_first_field_refers_to_itself():
    func = stored("[SCHEMA:S]\nID:int|self:@S.ID\n[FUNCTIONS]\n[f]\nDESC[]\nIN[]\nOUT[s:@S.ID]\n")
    with pytest.raises(ValueError, match="^references nest deeper than 100 levels"):
        tarnwick.serialize_result(func, 5)


def test_chain_of_100_references_is_written():
    node = None
    for i in range(99):
        node = {"label": str(i), "next": node}
    # 99 dicts and the None at the end (a row of empty cells): 100 rows, one per level.
    text = tarnwick.serialize_result(LINKED, {"node": node})
    rows = text[text.index("[DATA]"):text.index("[RESULT]")].split()[1:]
    assert rows[0] == "100|_|_" and rows[-1] == "1|98|2" and len(rows) == 100


def test_shared_values_cannot_blow_up():
    # Twenty-five levels of one dict referenced twice: 2^25 rows if nothing stopped it.
    func = stored("[SCHEMA:T]\nID:int|a:@T.ID|b:@T.ID\n[FUNCTIONS]\n[f]\nDESC[]\nIN[]\nOUT[t:@T.ID]\n")
    value = None
    for _ in range(25):
        value = {"a": value, "b": value}
    with pytest.raises(ValueError, match="^Document too large: the tool result would exceed 67108864 bytes$"):
        tarnwick.serialize_result(func, {"t": value})


# MARK: - The output limit: max(64 MiB, 64 x the value's own text)

FLOOR = 64 << 20
SHARED = stored("[SCHEMA:T]\nID:int|v:str\n[FUNCTIONS]\n[f]\nDESC[]\nIN[]\nOUT[t:@T.ID]\n")


def rows_sharing(text, rows):
    """rows items that are one and the same dict: its text is laid out once per row."""
    return [{"t": {"v": text}}] * rows


def test_output_fits_up_to_64_mib_to_the_byte():
    # 670 rows share a 100 KB text; the error text, written once, brings the output to the byte.
    value = rows_sharing("x" * 100_000, 670)
    below = len(tarnwick.serialize_result(SHARED, value, error="y"))
    error = "y" * (1 + FLOOR - below)
    assert len(tarnwick.serialize_result(SHARED, value, error=error)) == FLOOR
    with pytest.raises(ValueError, match=f"^Document too large: the tool result would exceed {FLOOR} bytes$"):
        tarnwick.serialize_result(SHARED, value, error=error + "y")


def test_output_may_reach_64_times_the_value():
    # A 1.1 MB text shared by 63 rows makes 69 MB, past 64 MiB but within 64 times the value; by
    # 65 rows, 71.5 MB, past that. The limit counts the text once, and the containers a little.
    text = "x" * 1_100_000
    assert len(tarnwick.serialize_result(SHARED, rows_sharing(text, 63))) > FLOOR
    with pytest.raises(ValueError, match="^Document too large: the tool result would exceed ") as failure:
        tarnwick.serialize_result(SHARED, rows_sharing(text, 65))
    limit = int(str(failure.value).split()[-2])
    assert 64 * len(text) < limit < 64 * (len(text) + 100)


def test_cyclic_list_value_fails_in_json():
    loop = []
    loop.append(loop)
    with pytest.raises(ValueError, match="Circular reference detected"):
        tarnwick.serialize_result(count, [loop])


# MARK: - Values changed by the code the conversion runs


def test_list_grown_while_written_is_read_to_its_first_length():
    items = []

    class Grows:
        def __str__(self):
            items.append(Grows())
            return "g"

    items.extend([Grows(), Grows()])
    assert tarnwick.serialize_result(count, items) == result_block("[result:int]", ["g", "g"])
    assert len(items) == 4


def test_list_emptied_while_written():
    items = []

    class Clears:
        def __str__(self):
            items.clear()
            return "c"

    items.extend([Clears(), Clears()])
    with pytest.raises(IndexError):
        tarnwick.serialize_result(count, items)


def test_dict_emptied_while_read():
    class Clears:
        def __str__(self):
            value.clear()
            return "c"

    value = {"name": Clears(), "age": 3}
    text = tarnwick.serialize_result(find_people, value)
    assert text == result_block("[name:str|age:int|home:@Address.ID]", ["c|_|_"])


def test_keys_with_misbehaving_hash_and_eq():
    class Key:
        def __hash__(self):
            return hash("name")

        def __eq__(self, other):
            value.clear()
            return False

    value = {Key(): 1, "age": 2}
    text = tarnwick.serialize_result(find_people, value)
    assert text.splitlines()[2] in ("_|2|_", "_|_|_")
