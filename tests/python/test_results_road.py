# The Toolbox's answers give back what the tools returned: texts that the notation would split,
# fold or trim travel as JSON string literals, dicts and lists as JSON text, bools as true and
# false; what no form carries (nan, a text that cannot be had) is an ERROR for that call alone.
# read_answers gives the values back.
import asyncio
import ctypes
import dataclasses
import enum
import json
import math
from typing import Any, Optional

import pytest
import tarnwick
from hypothesis import HealthCheck, given, settings, strategies as st

from conftest import BUILD_DIR


def decoded(cell):
    """A cell that reads whole as a JSON string literal is that string, else the cell itself."""
    try:
        value = json.loads(cell)
    except ValueError:
        return cell
    return value if isinstance(value, str) else cell


def results(answer):
    return [m["Result"] for m in tarnwick.parse(answer) if "Result" in m]


def data_rows(answer):
    return [row for m in tarnwick.parse(answer) if "Data" in m for row in m["Data"]["records"]]


def answer_of(value, returns=str):
    """The answer of a tool annotated -> returns (no annotation for None) that returns value."""
    def give():
        return value

    if returns is not None:
        give.__annotations__ = {"return": returns}
    return tarnwick.Toolbox(tarnwick.tool(give)).run("[CALL]\n[give]\n")


def only_result(answer):
    [result] = results(answer)
    assert result["status"] == "Success", result["error_message"]
    return result


def only_cell(answer):
    [[cell]] = only_result(answer)["records"]
    return cell


def error_of(answer):
    [result] = results(answer)
    assert result["status"] == "Error" and result["records"] == []
    return result["error_message"]


# MARK: - Texts

@pytest.mark.parametrize("text", [
    pytest.param("Steps: 1. Open Settings | Security", id="bar"),
    pytest.param("line one\nline two", id="lf"),
    pytest.param("one\r\ntwo\rthree", id="cr"),
    pytest.param("_", id="empty-marker"),
    pytest.param("  padded ", id="padded"),
    pytest.param("\ttab", id="tab"),
    pytest.param("| a | b |\n|---|---|\n| 1 | 2 |\n", id="markdown-table"),
    pytest.param("nul\0inside", id="nul"),
    pytest.param("[RESULT]", id="opens-a-header"),
    pytest.param('"quoted"', id="quoted"),
    pytest.param('"\\u007c"', id="looks-escaped"),
])
def test_texts_that_cannot_travel_verbatim_come_back(text):
    cell = only_cell(answer_of(text))
    assert cell.startswith('"') and decoded(cell) == text


@pytest.mark.parametrize("text", ["Oslo", "21.5 C", "a_b", "x [y]", 'say "hi"', "Zürich ✓", "{not json"])
def test_plain_texts_travel_verbatim(text):
    assert f"]\n{text}\n[STATUS" in answer_of(text)


@dataclasses.dataclass
class Note:
    title: str
    tags: list


@dataclasses.dataclass
class Page:
    tags: list
    name: str
    note: Note


def test_every_cell_of_a_result_and_its_nested_rows_comes_back():
    page = Page(["a|b", 1], "Security | Privacy", Note("[draft]\nsecond line", ["x"]))
    answer = answer_of(page, Page)
    [result] = results(answer)
    [[tags, name, note]] = result["records"]
    # a list as a line's first cell would open a block header, so it travels as a literal too
    assert json.loads(decoded(tags)) == page.tags and tags.startswith('"')
    assert decoded(name) == page.name
    [[row_id, title, note_tags]] = data_rows(answer)
    assert row_id == note
    assert decoded(title) == page.note.title
    assert note_tags == '["x"]'  # after the identifier, an array stands as it is


# MARK: - Dicts, lists and bools

@dataclasses.dataclass
class Weather:
    temp: float
    sky: str


WEATHER = {"temp": 21.5, "sky": "clear"}


@pytest.mark.parametrize(("value", "returns", "cell"), [
    pytest.param(WEATHER, dict, '{"temp":21.5,"sky":"clear"}', id="dict"),
    pytest.param(WEATHER, Any, '{"temp":21.5,"sky":"clear"}', id="any"),
    pytest.param(WEATHER, None, '{"temp":21.5,"sky":"clear"}', id="unannotated"),
    pytest.param({"result": 1}, dict, '{"result":1}', id="key-named-result"),
    pytest.param({"a": "x|y"}, dict, '{"a":"x\\u007cy"}', id="bar-escaped-not-quoted"),
    pytest.param({"city": "Zürich"}, dict, '{"city":"Zürich"}', id="non-ascii-kept"),
    pytest.param({"ok": True, "n": None}, dict, '{"ok":true,"n":null}', id="json-words"),
    pytest.param({"wind": 3}, Weather, '{"wind":3}', id="no-output-named"),
    pytest.param(True, bool, "true", id="bool-true"),
    pytest.param(False, Any, "false", id="bool-false"),
    pytest.param((1, "a"), tuple, '"[1,\\"a\\"]"', id="tuple-first-cell"),
    # Integers beyond 64 bits and float64 keep every digit, in a cell and inside JSON text.
    pytest.param(10 ** 400, int, "1" + "0" * 400, id="int-beyond-float64"),
    pytest.param({"n": -(10 ** 30)}, dict, '{"n":-1' + "0" * 30 + "}", id="int-beyond-64-bits-in-json"),
])
def test_values_are_written_as_json(value, returns, cell):
    answer = answer_of(value, returns)
    assert results(answer)[0]["records"][0][0] == cell


def test_a_bool_field_and_a_dict_field_are_json():
    @dataclasses.dataclass
    class Flags:
        name: str
        on: bool
        extra: dict

    [result] = results(answer_of(Flags("x", False, {"k": [1, 2]}), Flags))
    assert result["records"] == [["x", "false", '{"k":[1,2]}']]


@pytest.mark.parametrize("value", [
    pytest.param({"a": "x|y", "n": [1, 2], "deep": {"b": "é"}}, id="dict"),
    pytest.param(["a|b", {"x": 1}, [1, 2], 3, True], id="list"),
])
def test_tools_without_an_output_schema_write_values_as_python_tools_do(value):
    schema_tool = tarnwick.from_json_schema({"name": "give", "parameters": {}}, handler=lambda: value)
    assert only_result(tarnwick.Toolbox(schema_tool).run("[CALL]\n[give]\n")) == only_result(answer_of(value, Any))


# MARK: - None, empty texts, Enums and optional outputs

class Sev(enum.Enum):
    SEV1 = "sev1"
    SEV2 = "sev2"


class Level(enum.IntEnum):
    LOW = 1


@dataclasses.dataclass
class Incident:
    title: str
    minutes: Optional[int]
    sev: Sev
    owner: Optional[str] = None


@pytest.mark.parametrize(("value", "returns", "cells"), [
    pytest.param(None, Optional[str], [""], id="none"),
    pytest.param("", str, ['""'], id="empty-text"),
    pytest.param(["", None, "x"], list[Optional[str]], [['""'], [""], ["x"]], id="list-of-both"),
    pytest.param(Sev.SEV1, Sev, ["sev1"], id="enum"),
    pytest.param(Level.LOW, Level, ["1"], id="int-enum"),
    pytest.param({"sev": Sev.SEV2, "tags": {"x"}}, dict, ['{"sev":"sev2","tags":["x"]}'], id="enum-and-set-in-json"),
    pytest.param(Incident("DB lag", None, Sev.SEV1), Incident, ["DB lag", "", "sev1", ""], id="dataclass-fields"),
    pytest.param({"title": "", "minutes": None, "sev": Sev.SEV2}, Incident, ['""', "", "sev2", ""], id="dict-fields"),
])
def test_answers_say_what_the_tool_returned(value, returns, cells):
    records = only_result(answer_of(value, returns))["records"]
    assert records == (cells if isinstance(cells[0], list) else [cells])


def test_none_in_an_int_column_is_an_empty_cell_of_the_document():
    answer = answer_of(Incident("DB lag", None, Sev.SEV1), Incident)
    [record] = tarnwick.to_json(answer)["result"]["data"]
    assert record["minutes"] == "" and record["sev"] == "sev1"  # as the document form writes "_"


def test_optional_outputs_are_not_required():
    @tarnwick.tool
    def page() -> Incident:
        return Incident("x", 1, Sev.SEV1)

    @tarnwick.tool
    def lookup() -> Optional[int]:
        return None

    catalogue = tarnwick.Toolbox(page, lookup).catalogue
    assert "OUT[title:str*|minutes:int|sev:str*|owner:str]" in catalogue
    assert "OUT[result:int]" in catalogue


# MARK: - What no result carries

@pytest.mark.parametrize(("value", "returns", "message"), [
    pytest.param(math.nan, float, "the output result holds nan", id="nan"),
    pytest.param(Weather(math.inf, "clear"), Weather, "the output temp holds inf", id="inf-field"),
    pytest.param({"temp": -math.inf, "sky": "x"}, Weather, "the output temp holds -inf", id="dict-field"),
    pytest.param({"readings": [1.0, math.nan]}, dict, "the output result holds nan", id="inside-a-dict"),
    pytest.param([[math.inf]], Any, "the output result holds inf", id="inside-a-list-row"),
])
def test_non_finite_numbers_are_errors_naming_the_output(value, returns, message):
    assert message + ", which no result can carry" in error_of(answer_of(value, returns))


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text")


class NotText(Exception):
    def __str__(self):
        return 42


class Silent(Exception):
    def __str__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize(("outcome", "message"), [
    pytest.param(Silent("x"), "Silent", id="str-raises"),
    pytest.param(NotText("x"), "NotText", id="str-not-text"),
    pytest.param(ValueError("bad \ud800 text"), "ValueError: bad \ufffd text", id="lone-surrogate"),
    pytest.param(ValueError("a\0b"), "ValueError: a\ufffdb", id="nul"),
    pytest.param(Unprintable(), "RuntimeError: no text", id="value-str-raises"),
    pytest.param("text \udc80", "UnicodeEncodeError", id="value-lone-surrogate"),
])
@pytest.mark.parametrize("mode", ["run", "arun"])
def test_a_tool_whose_outcome_has_no_text_fails_alone(outcome, message, mode):
    @tarnwick.tool
    def odd() -> Any:
        if isinstance(outcome, Exception):
            raise outcome
        return outcome

    @tarnwick.tool
    def fine() -> str:
        return "ok"

    box = tarnwick.Toolbox(odd, fine)
    reply = "[CALL]\n[odd]\n[CALL]\n[fine]\n"
    answer = box.run(reply) if mode == "run" else asyncio.run(box.arun(reply))
    first, second = results(answer)
    assert first["status"] == "Error" and first["error_message"].startswith(message)
    assert "\0" not in answer
    assert second["records"] == [["ok"]]


class Interrupting(Exception):
    def __str__(self):
        raise KeyboardInterrupt


class Exiting:
    def __str__(self):
        raise SystemExit(3)


@pytest.mark.parametrize(("outcome", "escapes"), [
    pytest.param(Interrupting(), KeyboardInterrupt, id="exception-text-interrupts"),
    pytest.param(Exiting(), SystemExit, id="value-text-exits"),
    pytest.param(asyncio.CancelledError(), asyncio.CancelledError, id="cancelled"),
])
@pytest.mark.parametrize("mode", ["run", "arun"])
def test_base_exceptions_pass_through(outcome, escapes, mode):
    @tarnwick.tool
    def odd() -> Any:
        if isinstance(outcome, BaseException):
            raise outcome
        return outcome

    box = tarnwick.Toolbox(odd)
    with pytest.raises(escapes):
        box.run("[CALL]\n[odd]\n") if mode == "run" else asyncio.run(box.arun("[CALL]\n[odd]\n"))


# MARK: - Round trips

# The characters the notation gives a meaning to, among any others a str may hold.
TEXTS = st.text(st.one_of(
    st.sampled_from(["|", "\r", "\n", "\0", "_", "[", "]", '"', "\\", " ", "\t", ":", "\x0b", "\x85", "\u2028"]),
    st.characters(blacklist_categories=("Cs",))))

ROAD_SETTINGS = settings(max_examples=300, deadline=None, database=None,
                         suppress_health_check=[HealthCheck.too_slow])


@dataclasses.dataclass
class Pair:
    first: str
    second: str


@given(st.lists(TEXTS, min_size=1, max_size=4), TEXTS)
@ROAD_SETTINGS
def test_random_texts_come_back(texts, other):
    assert [decoded(row[0]) for row in results(answer_of(texts, str))[0]["records"]] == texts
    [[first, second]] = results(answer_of(Pair(texts[0], other), Pair))[0]["records"]
    assert [decoded(first), decoded(second)] == [texts[0], other]


JSON_VALUES = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False, allow_infinity=False) | TEXTS,
    lambda inner: st.lists(inner, max_size=3) | st.dictionaries(TEXTS, inner, max_size=3), max_leaves=10)


@given(st.dictionaries(TEXTS, JSON_VALUES, max_size=5))
@ROAD_SETTINGS
def test_random_dicts_come_back(value):
    assert json.loads(decoded(only_cell(answer_of(value, dict)))) == value


# MARK: - Answers read back as values

def rows_of(answer):
    [read] = tarnwick.read_answers(answer)
    assert read.status == "SUCCESS" and read.error is None
    return read.rows


@pytest.mark.parametrize(("value", "returns", "rows"), [
    pytest.param(Page(["a|b", 1], "Security | Privacy", Note("[draft]\nsecond line", ["x"])), Page,
                 [{"tags": ["a|b", 1], "name": "Security | Privacy",
                   "note": {"title": "[draft]\nsecond line", "tags": ["x"]}}], id="nested-rows"),
    pytest.param(Incident("", None, Sev.SEV2, "ann"), Incident,
                 [{"title": "", "minutes": None, "sev": "sev2", "owner": "ann"}], id="none-and-empty-text"),
    pytest.param([[1, "a"], "x", None, "", True, {"n": 10 ** 30}, 2.5, -7], Any,
                 [{"result": [1, "a"]}, {"result": "x"}, {"result": None}, {"result": ""}, {"result": True},
                  {"result": {"n": 10 ** 30}}, {"result": 2.5}, {"result": -7}], id="any-cells"),
    pytest.param([10 ** 400, -3], int, [{"result": 10 ** 400}, {"result": -3}], id="int-digits-kept"),
    pytest.param([3.0, 1e-300], float, [{"result": 3.0}, {"result": 1e-300}], id="floats"),
    pytest.param("true", str, [{"result": "true"}], id="a-str-column-holds-text"),
])
def test_read_answers_gives_back_what_the_tool_returned(value, returns, rows):
    assert rows_of(answer_of(value, returns)) == rows


def test_read_answers_one_per_result_with_status_and_error():
    @tarnwick.tool
    def fails() -> str:
        raise KeyError("no such ticket")

    @tarnwick.tool
    def one() -> int:
        return 1

    box = tarnwick.Toolbox(fails, one)
    answers = tarnwick.read_answers(box.run("[CALL]\n[fails]\n[CALL]\n[one]\n[CALL]\n[nope]\n"))
    assert [(a.status, a.error, a.rows) for a in answers[:2]] == [
        ("ERROR", "KeyError: 'no such ticket'", []), ("SUCCESS", None, [{"result": 1}])]
    assert answers[2].status == "ERROR" and answers[2].error.startswith('"nope": expected a function')


NODES = "[SCHEMA:Node]\nID:int|name:str|next:@Node.ID\n[DATA]\n1|a|2\n2|b|1\n\n"
RESULT_END = "[STATUS:str]\nSUCCESS\n[ERROR:str]\n"


def test_a_row_already_being_read_is_its_cell_and_a_missing_row_its_text():
    text = NODES + "[RESULT]\n[head:@Node.ID|other:@Node.ID]\n1|9\n" + RESULT_END
    assert rows_of(text) == [{"head": {"name": "a", "next": {"name": "b", "next": "1"}}, "other": "9"}]


def test_rows_shared_without_end_stop_at_the_output_limit():
    schemas = "".join(f"[SCHEMA:T{i}]\nID:int|a:@T{i + 1}.ID|b:@T{i + 1}.ID\n[DATA]\n1|1|1\n\n" for i in range(40))
    text = schemas + "[SCHEMA:T40]\nID:int|x:int\n[DATA]\n1|5\n\n[RESULT]\n[top:@T0.ID]\n1\n" + RESULT_END
    with pytest.raises(tarnwick.Error, match="Document too large"):
        tarnwick.read_answers(text)


def test_toolbox_reads_columns_by_the_catalogue_types():
    @tarnwick.tool
    def page() -> Incident:
        return Incident("x", 1, Sev.SEV1)

    text = "[RESULT]\n[title:any|minutes:any|sev:any|owner:any]\n42|5|sev1|_\n" + RESULT_END
    assert rows_of(text) == [{"title": 42, "minutes": 5, "sev": "sev1", "owner": None}]
    [read] = tarnwick.Toolbox(page).read_answers(text)
    assert read.rows == [{"title": "42", "minutes": 5, "sev": "sev1", "owner": None}]


def test_the_c_function_gives_the_same_values():
    library = ctypes.CDLL(str(BUILD_DIR / "libtarnwick.so"))
    library.tarnwick_read_answers.restype = ctypes.c_void_p
    library.tarnwick_read_answers.argtypes = [ctypes.c_char_p]
    library.tarnwick_free_string.argtypes = [ctypes.c_void_p]
    answer = answer_of(Page(["x"], "a | b", Note("", [])), Page) + answer_of(None, Optional[str])
    pointer = library.tarnwick_read_answers(answer.encode())
    try:
        read = json.loads(ctypes.string_at(pointer).decode())
    finally:
        library.tarnwick_free_string(pointer)
    assert read == [{"status": a.status, "error": a.error, "rows": a.rows} for a in tarnwick.read_answers(answer)]
    assert library.tarnwick_read_answers(b"[RESULT]\n[a:int]\n") is None  # does not read


@given(st.lists(TEXTS, min_size=1, max_size=4), TEXTS)
@ROAD_SETTINGS
def test_random_texts_read_back(texts, other):
    assert rows_of(answer_of(texts, str)) == [{"result": text} for text in texts]
    assert rows_of(answer_of(Pair(texts[0], other), Pair)) == [{"first": texts[0], "second": other}]


@given(st.dictionaries(TEXTS, JSON_VALUES, max_size=5))
@ROAD_SETTINGS
def test_random_dicts_read_back(value):
    assert rows_of(answer_of(value, dict)) == [{"result": value}]
