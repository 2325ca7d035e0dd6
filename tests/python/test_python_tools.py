# Python tools as the Toolbox offers them: every kind of annotation read once into the catalogue,
# json_schema(), the checks and the typed arguments, with and without string annotations
# (from __future__ import annotations), docstrings in three styles, and results laid out by the
# same reading.
import sys
import textwrap
import types

import pytest
import tarnwick

SOURCE = '''
import dataclasses
import enum
from typing import Annotated, Any, Literal, Optional

import tarnwick


class Team(enum.Enum):
    BILLING = "billing"
    TECH = "tech"


class Level(enum.IntEnum):
    LOW = 1
    HIGH = 2


@dataclasses.dataclass
class Address:
    city: str
    zip: int = 0


@dataclasses.dataclass
class Node:
    name: str
    child: Optional["Node"] = None


@tarnwick.tool
def escalate(ticket_id: int, team: Team, urgent: bool = False, priority: Literal["low", "high"] = "low",
             city: Annotated[str, "home city"] = "Oslo") -> Address:
    """Hand a ticket to another team.

    Args:
        ticket_id: The ticket's number.
        team (Team): Who takes it over,
            when known.

    Returns:
        Where the team sits.
    """
    return Address(city, 150 if urgent else 0)


@tarnwick.tool
def chain(names: list[str], level: Optional[Level] = None, limit: Optional[int] = None) -> Node:
    """Nodes in a chain.

    Parameters
    ----------
    names : list of str
        The nodes, first to last.
    limit : int, optional
        At most this many.
    """
    node = None
    for name in reversed(names[:limit]):
        node = Node(name, node)
    return node


@tarnwick.tool
def move(home: Address, to: Node, tags: set[str] = frozenset(), weights: dict[str, float] = None) -> list[Address]:
    """Move a home.

    :param home: where it is now
    :param Node to: where it goes,
        first node only
    :type to: Node
    """
    return [home, Address(to.name)]


@tarnwick.tool
def echo(value: Any, flag: Literal[1, 2] = 1, *rest, **extra) -> Optional[dict]:
    return None if value == "none" else {"value": value, **extra}
'''


def load(future):
    """The tools of SOURCE as a module of their own, with or without string annotations."""
    name = f"python_tools_{'future' if future else 'plain'}"
    module = types.ModuleType(name)
    sys.modules[name] = module  # where typing looks up the names of string annotations
    exec(("from __future__ import annotations\n" if future else "") + SOURCE, module.__dict__)
    return module


VARIANTS = [pytest.param(False, id="annotations"), pytest.param(True, id="string-annotations")]


@pytest.fixture(params=VARIANTS, scope="module")
def tools(request):
    module = load(request.param)
    return module, tarnwick.Toolbox(module.escalate, module.chain, module.move, module.echo)


CATALOGUE = """\
[SCHEMA:Node]
ID:int|name:str|child:@Node.ID

[SCHEMA:Address]
ID:int|city:str|zip:int

[FUNCTIONS]
[escalate]
DESC[Hand a ticket to another team. Returns: Where the team sits. ticket_id: The ticket's number.; \
team billing/tech: Who takes it over, when known.; urgent bool =false; priority low/high =low; city =Oslo: home city]
IN[ticket_id:int*|team:str*|urgent:any|priority:str|city:str]
OUT[city:str*|zip:int*]

[chain]
DESC[Nodes in a chain. names array of str: The nodes, first to last.; level 1/2; limit: At most this many.]
IN[names:any*|level:int|limit:int]
OUT[name:str*|child:@Node.ID]

[move]
DESC[Move a home. home: where it is now; home.zip =0; to: where it goes, first node only; tags array of str =[]; weights object]
IN[home:@Address.ID*|to:@Node.ID*|tags:any|weights:any]
OUT[city:str*|zip:int*]

[echo]
DESC[flag 1/2 =1]
IN[value:any*|flag:int]
OUT[result:any]

"""


def test_catalogue(tools):
    assert tools[1].catalogue == CATALOGUE


def test_json_schema(tools):
    escalate, chain, move, echo = tools[1].json_schema()
    assert escalate == {
        "name": "escalate", "description": "Hand a ticket to another team.\n\nReturns:\n    Where the team sits.",
        "parameters": {"type": "object", "properties": {
            "ticket_id": {"type": "integer", "description": "The ticket's number."},
            "team": {"type": "string", "enum": ["billing", "tech"], "description": "Who takes it over, when known."},
            "urgent": {"type": "boolean", "default": False},
            "priority": {"type": "string", "enum": ["low", "high"], "default": "low"},
            "city": {"type": "string", "description": "home city", "default": "Oslo"}},
            "required": ["ticket_id", "team"]}}
    assert chain["parameters"]["properties"]["level"] == {"anyOf": [{"type": "integer", "enum": [1, 2]}, {"type": "null"}]}
    assert chain["parameters"]["properties"]["limit"] == {"type": ["integer", "null"], "description": "At most this many."}
    assert move["parameters"]["$defs"] == {  # the classes the inputs reach, not those only returned
        "Address": {"type": "object", "properties": {"city": {"type": "string"}, "zip": {"type": "integer", "default": 0}},
                    "required": ["city"], "additionalProperties": False},
        "Node": {"type": "object", "properties": {
            "name": {"type": "string"}, "child": {"anyOf": [{"$ref": "#/$defs/Node"}, {"type": "null"}]}},
            "required": ["name"], "additionalProperties": False}}
    assert "$defs" not in escalate["parameters"] and "$defs" not in chain["parameters"]
    assert echo["parameters"] == {"type": "object", "properties": {
        "value": {}, "flag": {"type": "integer", "enum": [1, 2], "default": 1}},
        "required": ["value"], "additionalProperties": True}


def test_the_json_schema_view_offers_the_same_inputs(tools):
    again = tarnwick.Toolbox(*(tarnwick.from_json_schema(d) for d in tools[1].json_schema()))

    def inputs(box):
        return [(f["name"], f["description"], f["inputs"])
                for f in tarnwick.parse(box.catalogue)[-1]["Functions"]["functions"]]
    assert inputs(again) == inputs(tools[1])
    assert again.calls("[CALL]\n[chain]\nnames:[]\nlimit:null\n") == [tarnwick.Call("chain", {"names": [], "limit": None})]


ROWS = "[SCHEMA:Node]\nID:int|name:str|child:@Node.ID\n[DATA]\n1|a|2\n2|b|_\n\n"


def test_calls_are_typed(tools):
    module, box = tools
    reply = ("[CALL]\n[escalate]\nticket_id:7\nteam:tech\nurgent:true\npriority:high\n"
             "[CALL]\n[chain]\nnames:[\"a\",\"b\"]\nlevel:2\nlimit:None\n"
             + ROWS + "[CALL]\n[move]\nhome:{\"city\":\"Oslo\"}\nto:1\ntags:[\"x\",\"x\"]\nweights:{\"a\":1}\n"
             "[CALL]\n[echo]\nvalue:{\"k\":1}\nflag:2\nmore:text\n")
    assert box.calls(reply) == [
        tarnwick.Call("escalate", {"ticket_id": 7, "team": module.Team.TECH, "urgent": True, "priority": "high"}),
        tarnwick.Call("chain", {"names": ["a", "b"], "level": module.Level.HIGH, "limit": None}),
        tarnwick.Call("move", {"home": module.Address("Oslo"), "to": module.Node("a", module.Node("b")),
                               "tags": {"x"}, "weights": {"a": 1.0}}),
        tarnwick.Call("echo", {"value": {"k": 1}, "flag": 2, "more": "text"}),  # Any takes JSON as written
    ]
    assert type(box.calls(reply)[2].arguments["weights"]["a"]) is float


REFUSED = [
    ("[CALL]\n[escalate]\nticket_id:7\nteam:sales\n", 'escalate: argument team: expected one of billing, tech, found "sales"'),
    ("[CALL]\n[escalate]\nticket_id:7\nteam:tech\npriority:mid\n",
     'escalate: argument priority: expected one of low, high, found "mid"'),
    ("[CALL]\n[escalate]\nticket_id:7\nteam:tech\nurgent:maybe\n",
     'escalate: argument urgent: expected true or false, found "maybe"'),
    ("[CALL]\n[chain]\nnames:[1]\n", "chain: argument names[0]: expected a text, found 1"),
    ("[CALL]\n[chain]\nnames:[]\nlevel:3\n", 'chain: argument level: expected one of 1, 2 or null, found 3'),
    ("[CALL]\n[move]\nhome:{\"zip\":1}\nto:{\"name\":\"a\"}\n",
     "move: argument home.city: expected a text (required), found none"),
    ("[CALL]\n[move]\nhome:{\"city\":\"Oslo\"}\nto:{\"name\":\"a\",\"child\":{\"name\":2}}\n",
     "move: argument to.child.name: expected a text, found 2"),
    ("[CALL]\n[echo]\nvalue:1\nflag:3\n", 'echo: argument flag: expected one of 1, 2, found 3'),
]


@pytest.mark.parametrize(("reply", "message"), REFUSED)
def test_calls_refused(tools, reply, message):
    with pytest.raises(tarnwick.CallError) as refused:
        tools[1].calls(reply)
    assert str(refused.value) == message


def result(header, rows, blocks=""):
    return f"{blocks}[RESULT]\n{header}\n{rows}\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n"


RESULTS = [
    ("[CALL]\n[escalate]\nticket_id:7\nteam:tech\nurgent:true\n", result("[city:str|zip:int]", "Oslo|150")),
    ("[CALL]\n[chain]\nnames:[\"a\",\"b\",\"c\"]\nlimit:2\n",
     result("[name:str|child:@Node.ID]", "a|1", "[SCHEMA:Node]\nID:int|name:str|child:@Node.ID\n[DATA]\n1|b|_\n\n")),
    ("[CALL]\n[chain]\nnames:[]\n", result("[name:str|child:@Node.ID]", "_|_")),
    (ROWS + "[CALL]\n[move]\nhome:{\"city\":\"Oslo\",\"zip\":150}\nto:2\n", result("[city:str|zip:int]", "Oslo|150\nb|0")),
    ("[CALL]\n[echo]\nvalue:none\n", result("[result:any]", "_")),
    ("[CALL]\n[echo]\nvalue:a|b\nk:\"x\\ny\"\n", result("[result:any]", '{"value":"a\\u007cb","k":"x\\ny"}')),
]


@pytest.mark.parametrize(("reply", "answer"), RESULTS)
def test_results(tools, reply, answer):
    assert tools[1].run(reply) == answer


DOCSTRINGS = [
    pytest.param('''"""Find a city.

    Args:
        name (str): Its name,
            in English.
        **extra: Ignored.

    Raises:
        KeyError: never.
    """''', "Find a city. Raises: KeyError: never. name: Its name, in English.", id="google"),
    pytest.param('''"""
    Find a city.

    Parameters
    ----------
    name : str
        Its name,
        in English.
    size, rank : int
        Both.

    Returns
    -------
    str
    """''', "Find a city. Returns str. name: Its name, in English.; size: Both.; rank: Both.", id="numpy"),
    pytest.param('''"""Find a city.

    :param name: Its name,
        in English.
    :type name: str
    :param int size: Both.
    :returns: the city
    """''', "Find a city. :returns: the city. name: Its name, in English.; size: Both.", id="rest"),
    pytest.param('"""Find a city.\n\n    Args: none here.\n    """', "Find a city. Args: none here.", id="not-a-section"),
]


@pytest.mark.parametrize(("doc", "line"), DOCSTRINGS)
def test_docstrings(doc, line):
    namespace = {"tarnwick": tarnwick}
    exec(textwrap.dedent(f'''
    @tarnwick.tool
    def find(name: str, size: int, rank: int):
        {doc}
    '''), namespace)
    functions = tarnwick.parse(tarnwick.Toolbox(namespace["find"]).catalogue)[-1]["Functions"]["functions"]
    assert functions[0]["description"] == line


def test_names_that_no_longer_resolve_are_read_by_their_own_name():
    # tool() resolves the annotations when it decorates; the Toolbox reads them again later.
    namespace = {"tarnwick": tarnwick, "__name__": "unresolved"}
    exec("from __future__ import annotations\n"
         "class Gone: pass\n"
         "@tarnwick.tool\n"
         "def f(n: int, x: float, when: Gone, items: list[Gone] = ()) -> Gone:\n"
         "    return when\n", namespace)
    del namespace["Gone"]
    box = tarnwick.Toolbox(namespace["f"])
    assert box.catalogue == "[FUNCTIONS]\n[f]\nDESC[items =[]]\nIN[n:int*|x:float*|when:any*|items:any]\nOUT[result:any*]\n\n"
    assert box.run("[CALL]\n[f]\nn:1\nx:2\nwhen:soon\n") == result("[result:any]", "soon")


def test_a_class_the_catalogue_cannot_offer_takes_only_its_own_instances():
    import datetime

    @tarnwick.tool
    def remind(when: datetime.date, what: str) -> str:
        return what

    box = tarnwick.Toolbox(remind)
    assert box.catalogue == "[FUNCTIONS]\n[remind]\nDESC[]\nIN[when:any*|what:str*]\nOUT[result:str*]\n\n"
    with pytest.raises(tarnwick.CallError) as refused:
        box.calls("[CALL]\n[remind]\nwhen:" + "2026-12-17 " * 5 + "\nwhat:x\n")
    assert str(refused.value) == 'remind: argument when: expected a value of date, found "2026-12-17 2026-12-17 2026-12-17 2026-12..."'
