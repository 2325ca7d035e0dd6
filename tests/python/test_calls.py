# Tool calling end to end: Toolbox's catalogue, calls typed by the catalogue and the annotations,
# CallError texts, run and arun, extract, and results laid out from class instances.
import asyncio
import ctypes
import dataclasses
import enum
import json
import pickle
import re
from typing import Optional

import pytest
import tarnwick
from hypothesis import given, settings, strategies as st

from conftest import BUILD_DIR


@dataclasses.dataclass
class Address:
    city: str
    zip: int


@dataclasses.dataclass
class User:
    name: str
    age: int
    home: Address = None  # Optional[Address] would be offered as any


class Color(enum.Enum):
    RED = "red"
    GREEN = "green"


class Size(enum.Enum):
    SMALL = 1
    LARGE = 2


@tarnwick.tool
def get_user(user_id: int) -> User:
    """Look up a user."""
    if user_id == 0:
        raise KeyError("no user 0")
    return User("Ann", 31, Address("Oslo", 150))


@tarnwick.tool
def paint(color: Color, size: Optional[Size] = None, shade: Optional[float] = None, loud: bool = False,
          tags: list[str] = [], pair: tuple[int, str] = (0, ""), meta: dict[str, int] = {}) -> str:
    """Paint something."""
    return "painted"


@tarnwick.tool
def save(user: User, note: str = "") -> bool:
    """Store a user."""
    return True


@tarnwick.tool
def anything(first: int, **extra) -> int:
    """Takes any other argument."""
    return first


BOX = tarnwick.Toolbox(get_user, paint, save, anything)
ROWS = ("[SCHEMA:Address]\nID:int|city:str|zip:int\n[DATA]\n1|Oslo|150\n"
        "[SCHEMA:User]\nID:int|name:str|age:int|home:@Address.ID\n[DATA]\n7|Ann|31|1\n8|Bob|40|_\n")


def test_catalogue_holds_each_schema_once_then_one_functions_block():
    assert BOX.catalogue == (
        "[SCHEMA:Address]\nID:int|city:str|zip:int\n\n"
        "[SCHEMA:User]\nID:int|name:str|age:int|home:@Address.ID\n\n"
        "[FUNCTIONS]\n"
        "[get_user]\nDESC[Look up a user.]\nIN[user_id:int*]\nOUT[name:str*|age:int*|home:@Address.ID]\n\n"
        "[paint]\nDESC[Paint something. color red/green; size 1/2; loud bool =false; tags array of str =[]; "
        "pair array =[0,\"\"]; meta object ={}]\n"
        "IN[color:str*|size:int|shade:float|loud:any|tags:any|pair:any|meta:any]\nOUT[result:str*]\n\n"
        "[save]\nDESC[Store a user. note =\"\"]\nIN[user:@User.ID*|note:str]\nOUT[result:any*]\n\n"
        "[anything]\nDESC[Takes any other argument.]\nIN[first:int*]\nOUT[result:int*]\n\n")
    kinds = [next(iter(m)) for m in tarnwick.parse(BOX.catalogue)]
    assert kinds == ["Schema", "Schema", "Functions"]


def test_instructions_end_with_the_catalogue():
    text = BOX.instructions()
    assert text.endswith(BOX.catalogue)
    assert "[CALL]" in text and "nothing after the last call" in text


TYPED = [
    pytest.param("[CALL]\n[get_user]\nuser_id:7\n", [("get_user", {"user_id": 7})], id="int"),
    pytest.param("Sure, let me look that up.\n```\n[CALL]\n[get_user]\nuser_id:7\n```\nOne moment.",
                 [("get_user", {"user_id": 7})], id="fenced-after-prose"),
    pytest.param("~~~tarnwick\n[CALL]\n[get_user]\nuser_id:1\n~~~\ntext\n```\n[CALL]\n[get_user]\nuser_id:2\n```\n",
                 [("get_user", {"user_id": 1}), ("get_user", {"user_id": 2})], id="two-fences"),
    pytest.param("No tool needed.", [], id="no-call"),
    pytest.param("[CALL]\n[paint]\ncolor:green\nsize:2\nshade:+0.5\nloud:TRUE\ntags:[\"a\",\"b\"]\npair:[3,\"x\"]\n"
                 "meta:{\"k\":1}\n",
                 [("paint", {"color": Color.GREEN, "size": Size.LARGE, "shade": 0.5, "loud": True, "tags": ["a", "b"],
                             "pair": (3, "x"), "meta": {"k": 1}})], id="annotations"),
    pytest.param("[CALL]\n[paint]\ncolor:red\nsize:null\nshade:None\nloud:0\n",
                 [("paint", {"color": Color.RED, "size": None, "shade": None, "loud": False})], id="optional-null"),
    pytest.param(ROWS + "[CALL]\n[save]\nuser:7\n",
                 [("save", {"user": User("Ann", 31, Address("Oslo", 150))})], id="row-reference"),
    pytest.param(ROWS + "[CALL]\n[save]\nuser:8\n", [("save", {"user": User("Bob", 40, None)})],
                 id="row-with-empty-cell"),
    pytest.param(ROWS.replace("8|Bob|40|_", "8|Bob|_|_") + "[CALL]\n[save]\nuser:8\n", None, id="row-missing-field"),
    pytest.param("[CALL]\n[save]\nuser:{\"name\":\"Bo\",\"age\":4}\nnote:hi\n",
                 [("save", {"user": User("Bo", 4), "note": "hi"})], id="json-object"),
    pytest.param("[CALL]\n[anything]\nfirst:1\nsecond:2\n", [("anything", {"first": 1, "second": "2"})],
                 id="kwargs-as-str"),
    pytest.param('[CALL]\n[save]\nuser:{"name":"Bo","age":4}\nnote:"Hi Bo,\\nsee Settings \\u007c Security "\n'
                 '[CALL]\n[paint]\ncolor:"green"\n[CALL]\n[anything]\nfirst:1\nquoted:"\\"x\\""\n',
                 [("save", {"user": User("Bo", 4), "note": "Hi Bo,\nsee Settings | Security "}),
                  ("paint", {"color": Color.GREEN}), ("anything", {"first": 1, "quoted": '"x"'})],
                 id="json-string-texts"),
    pytest.param("[CALL]\n[get_user]\nuser_id:1\n```\n[CALL]\n[get_user]\nuser_id:2\n```\n",
                 [("get_user", {"user_id": 1}), ("get_user", {"user_id": 2})], id="inside-and-outside-fences"),
]


@pytest.mark.parametrize(("reply", "expected"), TYPED)
def test_calls_are_typed(reply, expected):
    if expected is None:  # an empty cell counts as absent: a required field is then missing
        with pytest.raises(tarnwick.CallError, match="^save: argument user.age: expected an integer"):
            BOX.calls(reply)
        return
    assert BOX.calls(reply) == [tarnwick.Call(name, arguments) for name, arguments in expected]


@pytest.mark.parametrize(("argument", "path", "keys"), [
    pytest.param('{"name":"Bo","age":4,"slack":"@bo"}', "user.slack", "name, age, home", id="member"),
    pytest.param('{"name":"Bo","age":4,"home":{"city":"Oslo","zip":1,"floor":3}}', "user.home.floor", "city, zip",
                 id="nested-member"),
])
def test_members_a_class_does_not_declare_are_refused(argument, path, keys):
    reply = f"[CALL]\n[save]\nuser:{argument}\n"
    message = f"save: argument {path}: expected one of the keys ({keys}), found an unknown name"
    with pytest.raises(tarnwick.CallError, match=f"^{re.escape(message)}$") as caught:
        BOX.calls(reply)
    assert (caught.value.kind, caught.value.path) == ("UnknownArgument", path)
    again = pickle.loads(pickle.dumps(caught.value))
    assert (str(again), again.kind, again.path) == (message, "UnknownArgument", path)
    [result] = [m["Result"] for m in tarnwick.parse(BOX.run(reply)) if "Result" in m]
    assert result["error_message"] == message


@dataclasses.dataclass
class Span:
    start: int
    end: int

    def __post_init__(self):
        if self.end < self.start:
            raise ValueError("end before start")


@tarnwick.tool
def book(span: Span) -> str:
    """Book a span."""
    return "booked"


def test_what_a_class_raises_on_building_is_a_call_error_everywhere():
    box = tarnwick.Toolbox(book)
    reply = '[CALL]\n[book]\nspan:{"start":5,"end":1}\n'
    message = 'book: argument span: expected a value it takes (ValueError: end before start), found {"end":1,"start":5}'
    with pytest.raises(tarnwick.CallError, match=f"^{re.escape(message)}$"):
        box.calls(reply)
    for answer in (box.run(reply), asyncio.run(box.arun(reply))):
        [result] = [m["Result"] for m in tarnwick.parse(answer) if "Result" in m]
        assert (result["status"], result["error_message"]) == ("Error", message)


def test_members_a_json_schema_allows_pass_through_unchanged():
    responder = {"type": "object", "properties": {"name": {"type": "string"}}}
    definition = {"name": "page", "description": "Page someone.",
                  "parameters": {"type": "object", "properties": {"who": responder}, "required": ["who"]}}
    box = tarnwick.Toolbox(tarnwick.from_json_schema(definition))
    reply = '[CALL]\n[page]\nwho:{"name":"ann","slack":{"handle":"@ann","dm":true}}\n'
    assert box.calls(reply) == [tarnwick.Call("page", {"who": {"name": "ann", "slack": {"handle": "@ann", "dm": True}}})]


INT = "an integer (optional sign and digits, within 64 bits)"
REFUSED = [
    pytest.param("[CALL]\nget_user\n", "Malformed line: Expected [FunctionName], found: get_user", id="unreadable"),
    pytest.param("[CALL]\n[nope]\n",
                 '"nope": expected a function of the catalogue (get_user, paint, save, anything), found an unknown name',
                 id="unknown-function"),
    pytest.param("[CALL]\n[get_user]\nuser_id:1\nid:2\n",
                 'get_user: argument "id": expected one of the inputs (user_id), found an unknown name',
                 id="unknown-argument"),
    pytest.param("[CALL]\n[get_user]\n", f"get_user: argument user_id: expected {INT} (required), found none",
                 id="missing-required"),
    pytest.param("[CALL]\n[get_user]\nuser_id:seven\n", f'get_user: argument user_id: expected {INT}, found "seven"',
                 id="bad-int"),
    pytest.param("[CALL]\n[get_user]\nuser_id:" + "9" * 100000 + "\n",
                 f'get_user: argument user_id: expected {INT}, found "{"9" * 40}..."', id="huge-int"),
    pytest.param("[CALL]\n[paint]\ncolor:blue\n", 'paint: argument color: expected one of red, green, found "blue"',
                 id="enum"),
    pytest.param("[CALL]\n[paint]\ncolor:red\nloud:yes\n",
                 'paint: argument loud: expected true or false, found "yes"', id="bool"),
    pytest.param("[CALL]\n[paint]\ncolor:red\ntags:[1]\n", "paint: argument tags[0]: expected a text, found 1",
                 id="list-item"),
    pytest.param("[CALL]\n[paint]\ncolor:red\npair:[1]\n",
                 "paint: argument pair: expected a JSON array of at least 2 items, found [1]", id="tuple-length"),
    pytest.param("[CALL]\n[paint]\ncolor:red\nmeta:" + "[" * 100000 + "\n",
                 'paint: argument meta: expected a JSON object, found "' + "[" * 40 + '..."', id="deep-json"),
    pytest.param(ROWS + "[CALL]\n[save]\nuser:9\n",
                 'save: argument user: expected a row of User (its first cell) or a JSON object, found "9"',
                 id="missing-row"),
    pytest.param("[CALL]\n[save]\nuser:{\"name\":\"Bo\"}\n",
                 "save: argument user.age: expected an integer (required), found none", id="incomplete-object"),
]


CUT = "the reply ended inside an open code fence, so the call may be cut"
NEAR_MISS = "expected a call as [CALL] on a line of its own, then [FUNCTION] on the next"
DOUBTFUL = [
    pytest.param("```\n[CALL]\n[get_user]\nuser_id:7\n[CALL]\n[refund_order]\norder_id:A-7\namount:15",
                 f"refund_order: {CUT}", id="cut-in-open-fence"),
    pytest.param("```\n[CALL]\n[refund_order]\norder_id:A-7\n\namount:150\n```\n",
                 'refund_order: expected every argument before the first blank line, found "amount:150" after one',
                 id="argument-after-blank-line"),
    pytest.param("[CALL] refund_order\norder_id:A-7\namount:150\n", NEAR_MISS, id="header-and-name-on-one-line"),
    pytest.param("```\n[call]\n[refund_order]\norder_id:A-7\namount:150\n```\n", NEAR_MISS, id="lower-case-header"),
    pytest.param('```json\n{"name": "refund_order", "arguments": {"order_id": "A-7", "amount": 150}}\n```\n',
                 "refund_order: expected a call in the notation", id="json-call"),
]


@pytest.mark.parametrize(("reply", "message"), DOUBTFUL)
def test_doubtful_calls_never_run(reply, message):
    refunds = []

    @tarnwick.tool
    def refund_order(order_id: str, amount: int = 0) -> str:
        refunds.append((order_id, amount))
        return "refunded"

    box = tarnwick.Toolbox(get_user, refund_order)
    with pytest.raises(tarnwick.CallError, match=re.escape(message)):
        box.calls(reply)
    with pytest.raises(tarnwick.CallError, match=re.escape(message)):
        stream = box.stream()
        for i in range(0, len(reply), 4):
            stream.feed(reply[i:i + 4])
        stream.close()
    answer = box.run(reply)
    assert refunds == []
    results = [m["Result"] for m in tarnwick.parse(answer) if "Result" in m]
    assert results[-1]["status"] == "Error" and message in results[-1]["error_message"]
    if "get_user" in reply:  # the complete call before the cut one still runs
        assert [r["status"] for r in results] == ["Success", "Error"]


@pytest.fixture(scope="module")
def c_check_calls():
    library = ctypes.CDLL(str(BUILD_DIR / "libtarnwick.so"))
    library.tarnwick_check_calls.restype = ctypes.c_void_p
    library.tarnwick_check_calls.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    library.tarnwick_free_string.argtypes = [ctypes.c_void_p]

    def check(catalogue, reply):
        pointer = library.tarnwick_check_calls(catalogue.encode(), reply.encode())
        try:
            return json.loads(ctypes.string_at(pointer).decode())
        finally:
            library.tarnwick_free_string(pointer)

    return check


@settings(max_examples=300, deadline=None)
@given(text=st.text(), ascii_only=st.booleans())
def test_any_text_sent_as_a_json_string_arrives_unchanged(c_check_calls, text, ascii_only):
    reply = f"[CALL]\n[save]\nuser:{{\"name\":\"Bo\",\"age\":4}}\nnote:{json.dumps(text, ensure_ascii=ascii_only)}\n"
    assert BOX.calls(reply)[0].arguments["note"] == text
    assert c_check_calls(BOX.catalogue, reply)["calls"][0]["arguments"]["note"] == text


# Replies as models write them: headers wrapped in markdown are headers; a decorated line that
# is no header is refused with the hint, never taken for a final answer.
SEVEN = [("get_user", {"user_id": 7})]
HINT = "expected a call as [CALL] on a line of its own"
MODEL_WRITTEN = [
    pytest.param("**[CALL]**\n[get_user]\nuser_id:7\n", SEVEN, id="bold"),
    pytest.param("I will look.\n\n### [CALL]\n### [get_user]\nuser_id:7\n", SEVEN, id="heading"),
    pytest.param("`[CALL]`\n`[get_user]`\nuser_id:7\n", SEVEN, id="inline-code"),
    pytest.param("[CALL]:\n[get_user]:\nuser_id:7\n", SEVEN, id="trailing-colon"),
    pytest.param("**[CALL]:**\n**[get_user]**\nuser_id:7\n\n__[CALL]__\n*[get_user]*\nuser_id:8\n",
                 SEVEN + [("get_user", {"user_id": 8})], id="bold-colon-and-underscores"),
    pytest.param("```\n## **[CALL]**\n[get_user]\nuser_id:7\n```\n", SEVEN, id="inside-a-fence"),
    pytest.param("Use `[CALL]` blocks to call tools. **[Note]** none needed.\n", [], id="prose-mentions"),
    pytest.param("**[CALL] get_user**\nuser_id:7\n", HINT, id="decorated-near-miss"),
    pytest.param("[CALL]\n[get_user]\nuser_id:7\n\n**[CALL] get_user**\nuser_id:8\n", HINT,
                 id="decorated-near-miss-after-a-call"),
    pytest.param("### [call]\n[get_user]\nuser_id:7\n", HINT, id="decorated-other-case"),
]


@pytest.mark.parametrize(("reply", "expected"), MODEL_WRITTEN)
def test_model_written_headers_read_alike_everywhere(c_check_calls, reply, expected):
    if isinstance(expected, str):
        with pytest.raises(tarnwick.CallError, match=re.escape(expected)):
            BOX.calls(reply)
        with pytest.raises(tarnwick.CallError, match=re.escape(expected)):
            streamed(reply, [3])
        assert c_check_calls(BOX.catalogue, reply)["error"].startswith(expected)
        return
    calls = [tarnwick.Call(name, arguments) for name, arguments in expected]
    assert BOX.calls(reply) == calls
    assert streamed(reply, [3]) == calls
    assert c_check_calls(BOX.catalogue, reply) == {"calls": [{"function": n, "arguments": a} for n, a in expected]}
    assert [m["Call"]["function_name"] for m in tarnwick.extract(reply)] == [n for n, _ in expected]


@tarnwick.tool
def find(name: str, limit: int = 10) -> int:
    """Find things by name."""
    return limit


# Space after the colon is a slip; a text that means its spaces or quotes is a JSON literal, and
# one that opens a literal without closing it is refused.
@pytest.mark.parametrize(("line", "expected"), [
    pytest.param("name: checkout ", {"name": "checkout"}, id="key-space-value"),
    pytest.param('name: " padded \\"x\\" "', {"name": ' padded "x" '}, id="literal"),
    pytest.param("name:\t\"\"", {"name": ""}, id="empty-literal"),
    pytest.param('name:"unterminated',
                 'find: argument name: expected a text, or a JSON string literal closed and escaped as JSON writes it',
                 id="unterminated-literal"),
])
def test_model_written_values_read_alike_everywhere(c_check_calls, line, expected):
    box = tarnwick.Toolbox(find)
    reply = f"[CALL]\n[find]\n{line}\n"
    stream = box.stream()
    if isinstance(expected, str):
        with pytest.raises(tarnwick.CallError, match=re.escape(expected)):
            box.calls(reply)
        with pytest.raises(tarnwick.CallError, match=re.escape(expected)):
            stream.feed(reply)
            stream.close()
        assert c_check_calls(box.catalogue, reply)["error"].startswith(expected)
        return
    assert box.calls(reply) == [tarnwick.Call("find", expected)]
    assert stream.feed(reply) + stream.close() == [tarnwick.Call("find", expected)]
    assert c_check_calls(box.catalogue, reply) == {"calls": [{"function": "find", "arguments": expected}]}


def test_stream_reads_a_long_line_in_small_pieces():
    note = "x" * 400_000
    reply = f"[CALL]\n[save]\nuser:{{\"name\":\"Bo\",\"age\":4}}\nnote:{note}\n"
    assert streamed(reply, [4]) == [tarnwick.Call("save", {"user": User("Bo", 4), "note": note})]


def streamed(reply, sizes):
    """The calls a stream hands out for reply cut into pieces of the given sizes, in turn."""
    stream, calls, start, turn = BOX.stream(), [], 0, 0
    while start < len(reply):
        size = sizes[turn % len(sizes)]
        calls += stream.feed(reply[start:start + size])
        start, turn = start + size, turn + 1
    return calls + stream.close()


@pytest.mark.parametrize(("reply", "expected"), [case for case in TYPED if case.values[1] is not None])
@pytest.mark.parametrize("sizes", [[1], [3, 1, 7], [1000]], ids=["bytes", "mixed", "whole"])
def test_stream_gives_the_calls_of_the_whole_reply(reply, expected, sizes):
    assert streamed(reply, sizes) == BOX.calls(reply)


def test_stream_hands_out_a_call_once_its_block_is_complete():
    stream = BOX.stream()
    assert stream.feed("Looking it up.\n```\n[CALL]\n[get_user]\nuser_id:7") == []
    assert stream.feed("\n[CALL]\n") == [tarnwick.Call("get_user", {"user_id": 7})]
    assert stream.feed("[get_user]\nuser_id:8\n```\nDone.") == [tarnwick.Call("get_user", {"user_id": 8})]
    assert stream.close() == []


@pytest.mark.parametrize(("reply", "message"), REFUSED[:6])
def test_stream_refuses_as_calls_does(reply, message):
    with pytest.raises(tarnwick.CallError) as caught:
        streamed(reply, [5])
    assert str(caught.value).startswith(message)


@pytest.mark.parametrize(("reply", "message"), REFUSED)
def test_calls_refused_with_one_line(reply, message):
    with pytest.raises(tarnwick.CallError) as caught:
        BOX.calls(reply)
    text = str(caught.value)
    assert text.startswith(message)
    assert "\n" not in text and len(text) < 300
    assert isinstance(caught.value, ValueError)


def test_reference_cycles_are_cut():
    reply = ("[SCHEMA:User]\nID:int|name:str|age:int|home:@Address.ID|friend:@User.ID\n[DATA]\n1|A|1|_|2\n2|B|2|_|1\n"
             "[CALL]\n[save]\nuser:1\n")
    # The rows point at each other through a column User does not declare: reading them ends, and
    # the column is refused as a member written on the line would be.
    with pytest.raises(tarnwick.CallError, match=r"^save: argument user\.friend: expected one of the keys"):
        BOX.calls(reply)
    declared = "[SCHEMA:User]\nID:int|name:str|age:int|home:@Address.ID\n[DATA]\n1|A|1|_\n[CALL]\n[save]\nuser:1\n"
    assert BOX.calls(declared)[0].arguments["user"] == User("A", 1, None)


def test_run_answers_every_call_in_order():
    reply = ("Let me check.\n```\n[CALL]\n[get_user]\nuser_id:7\n[CALL]\n[get_user]\nuser_id:0\n"
             "[CALL]\n[get_user]\nuser_id:x\n[CALL]\n[get_user]\nuser_id:8\n```\n")
    assert BOX.run(reply) == (
        "[SCHEMA:Address]\nID:int|city:str|zip:int\n[DATA]\n1|Oslo|150\n\n"
        "[RESULT]\n[name:str|age:int|home:@Address.ID]\nAnn|31|1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n"
        "[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\nKeyError: 'no user 0'\n\n"
        f'[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\nget_user: argument user_id: expected {INT}, found "x"\n\n'
        # identifiers go on across results, so every reference names one row
        "[SCHEMA:Address]\nID:int|city:str|zip:int\n[DATA]\n2|Oslo|150\n\n"
        "[RESULT]\n[name:str|age:int|home:@Address.ID]\nAnn|31|2\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n")
    assert [next(iter(m)) for m in tarnwick.parse(BOX.run(reply))].count("Result") == 4


@pytest.mark.parametrize(("reply", "answer"), [
    pytest.param("Nothing to call.", "", id="no-call"),
    pytest.param("[CALL]\nget_user\n",
                 "[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\n"
                 "Malformed line: Expected [FunctionName], found: get_user\n\n", id="unreadable"),
])
def test_run_without_calls(reply, answer):
    assert BOX.run(reply) == answer


def test_base_exceptions_propagate_from_run():
    @tarnwick.tool
    def stop() -> int:
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        tarnwick.Toolbox(stop).run("[CALL]\n[stop]\n")


def test_arun_runs_calls_concurrently_in_call_order():
    started = []

    @tarnwick.tool
    async def slow(n: int) -> int:
        started.append(n)
        await asyncio.sleep(0.05 * (3 - n))
        return n * 10

    box = tarnwick.Toolbox(slow, get_user)
    reply = "[CALL]\n[slow]\nn:1\n[CALL]\n[slow]\nn:x\n[CALL]\n[slow]\nn:2\n[CALL]\n[get_user]\nuser_id:0\n"
    answer = asyncio.run(box.arun(reply))
    assert started == [1, 2]
    results = [m["Result"] for m in tarnwick.parse(answer)]
    assert [r["records"] for r in results] == [[["10"]], [], [["20"]], []]
    assert [r["status"] for r in results] == ["Success", "Error", "Success", "Error"]


ANSWERED = ("[CALL]\n[get_user]\nuser_id:7\n[CALL]\n[get_user]\nuser_id:0\n[CALL]\n[get_user]\nuser_id:x\n"
            "[CALL]\n[anything]\nfirst:3\n[CALL]\n[get_user]\nuser_id:8\n")


def test_execute_answers_one_call_as_run_does():
    reply = "[CALL]\n[get_user]\nuser_id:0\n[CALL]\n[anything]\nfirst:3\n[CALL]\n[paint]\ncolor:red\n"
    calls = BOX.calls(reply)
    expected = BOX.run(reply)
    assert "".join(BOX.execute(call) for call in calls) == expected
    assert "".join(asyncio.run(BOX.aexecute(call)) for call in calls) == expected
    with pytest.raises(ValueError, match="is not a call of a tool of this Toolbox"):
        BOX.execute(tarnwick.Call("nope", {}))


@pytest.mark.parametrize("size", [1, 5, 1000])
def test_astream_answers_as_arun_does(size):
    pieces = [ANSWERED[i:i + size] for i in range(0, len(ANSWERED), size)]

    async def arriving():
        for piece in pieces:
            await asyncio.sleep(0)
            yield piece

    async def collect(chunks):
        return [answer async for answer in BOX.astream(chunks)]

    expected = asyncio.run(BOX.arun(ANSWERED))
    assert expected == BOX.run(ANSWERED)  # nested rows numbered across the answers of one reply
    for chunks in (pieces, arriving()):
        answers = asyncio.run(collect(chunks))
        assert len(answers) == 5 and "".join(answers) == expected


def test_astream_starts_a_call_while_the_reply_still_arrives():
    started = asyncio.Event()

    @tarnwick.tool
    async def first() -> int:
        started.set()
        return 1

    async def arriving():
        yield "[CALL]\n[first]\n\n"  # complete at its blank line
        await asyncio.wait_for(started.wait(), 10)
        yield "Done."

    async def collect():
        return [answer async for answer in tarnwick.Toolbox(first).astream(arriving())]

    assert "\n1\n" in "".join(asyncio.run(collect()))


def test_arun_overlaps_blocking_tools():
    import threading

    barrier = threading.Barrier(3, timeout=10)  # only passes when all three wait at once

    @tarnwick.tool
    def blocking(n: int) -> int:
        barrier.wait()
        return n

    reply = "".join(f"[CALL]\n[blocking]\nn:{n}\n" for n in range(3))
    results = [m["Result"] for m in tarnwick.parse(asyncio.run(tarnwick.Toolbox(blocking).arun(reply)))]
    assert [r["records"] for r in results] == [[["0"]], [["1"]], [["2"]]]


def test_run_awaits_a_coroutine_tool_with_or_without_a_loop():
    @tarnwick.tool
    async def later() -> int:
        await asyncio.sleep(0)
        return 5

    box = tarnwick.Toolbox(later)
    assert "\n5\n" in box.run("[CALL]\n[later]\n")

    async def inside_a_running_loop():
        return box.run("[CALL]\n[later]\n")

    assert "\n5\n" in asyncio.run(inside_a_running_loop())


@pytest.mark.parametrize(("tools", "error", "message"), [
    pytest.param((get_user, get_user), ValueError, "two tools are named 'get_user'", id="same-name"),
    pytest.param((lambda: 1,), TypeError, "Toolbox takes tools made by tarnwick.tool", id="not-a-tool"),
])
def test_toolbox_refuses(tools, error, message):
    with pytest.raises(error, match=re.escape(message)):
        tarnwick.Toolbox(*tools)


def test_toolbox_renames_schemas_that_differ():
    class Address:  # the same label as the module's Address, other fields
        street: str

    @tarnwick.tool
    def where() -> list[Address]:
        """Where."""

    @tarnwick.tool
    def holder() -> User:
        """Holder."""

    class Wrap:
        place: Address

    @tarnwick.tool
    def wrapped() -> Wrap:
        """Wrapped."""

    catalogue = tarnwick.Toolbox(holder, wrapped).catalogue
    assert "[SCHEMA:Address]\nID:int|city:str|zip:int\n" in catalogue
    assert "[SCHEMA:Address2]\nID:int|street:str\n" in catalogue
    assert "OUT[place:@Address2.ID*]" in catalogue


def test_a_thousand_tools():
    tools = []
    for i in range(1000):
        def f(x: int) -> int:
            return x
        f.__name__ = f"tool_{i}"
        tools.append(tarnwick.tool(f))
    box = tarnwick.Toolbox(*tools)
    assert box.calls("[CALL]\n[tool_999]\nx:3\n") == [tarnwick.Call("tool_999", {"x": 3})]


EXTRACTED = [
    pytest.param("Hello", [], id="prose"),
    pytest.param("ok\n```\n[CALL]\n[f]\nx:1\n```\nbye", [{"Call": {"function_name": "f", "arguments": [("x", "1")]}}],
                 id="fenced"),
    pytest.param("[DATA]\n1|2\n", [{"Data": {"schema_label": None, "records": [["1", "2"]]}}], id="standalone"),
]


@pytest.mark.parametrize(("text", "messages"), EXTRACTED)
def test_extract(text, messages):
    assert tarnwick.extract(text) == messages


def test_extract_refuses_non_text():
    with pytest.raises(TypeError):
        tarnwick.extract(b"[CALL]")


# Results laid out from instances of dataclasses and annotated classes: attributes named after the
# outputs, nested ones as rows.
class Annotated:
    name: str
    home: Address

    def __init__(self):
        self.name = "Cy"
        self.home = Address("Rome", 1)


@pytest.mark.parametrize(("value", "records"), [
    pytest.param(User("Ann", 31, Address("Oslo", 150)), "Ann|31|1\n", id="dataclass"),
    pytest.param(Annotated(), "Cy|_|1\n", id="annotated-missing-one"),
    pytest.param([User("A", 1), User("B", 2)], "A|1|1\nB|2|2\n", id="list-of-instances"),  # None: a row of empties
    pytest.param({"name": "D", "age": 4}, "D|4|_\n", id="dict-unchanged"),
])
def test_serialize_result_lays_out_instances(value, records):
    text = tarnwick.serialize_result(get_user, value)
    assert "[RESULT]\n[name:str|age:int|home:@Address.ID]\n" + records in text
    if "|1\n" in records:
        assert "[DATA]\n1|" in text


@tarnwick.tool
def colour() -> str:
    """A colour."""


@pytest.mark.parametrize(("value", "cell"), [
    pytest.param(Color.RED, "Color.RED", id="enum-is-plain"),
    pytest.param((1, 2), "(1, 2)", id="tuple-is-plain"),
    pytest.param(3.5, "3.5", id="float-is-plain"),
    pytest.param(type("Shown", (), {"__str__": lambda self: "shown"})(), "shown", id="unannotated-object-is-plain"),
])
def test_plain_values_keep_their_rules(value, cell):
    assert f"[result:str]\n{cell}\n" in tarnwick.serialize_result(colour, value)
