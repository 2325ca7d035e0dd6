# Pydantic models as tool parameters and results, found by their methods: Debian's pydantic 1.10
# (the v1 methods) where it imports, and a small class with v2's three methods everywhere.
import asyncio
import enum
from typing import Optional, Set

import pytest
import tarnwick

try:
    import pydantic
except Exception:  # Debian's pydantic 1.10 predates the typing of Python 3.12 and refuses to import there
    pydantic = None

needs_pydantic = pytest.mark.skipif(pydantic is None, reason="Debian's pydantic 1.10 does not import here")


def answers(box, reply):
    return tarnwick.read_answers(box.run(reply))


# MARK: - Pydantic 1.10

if pydantic is not None:
    class Risk(str, enum.Enum):
        LOW = "low"
        HIGH = "high"

    class Responder(pydantic.BaseModel):
        name: str
        phone: Optional[str] = None

    class ChangeRequest(pydantic.BaseModel):
        title: str = pydantic.Field(description="What changes")
        risk: Risk = Risk.LOW
        responder: Responder
        minutes: Optional[int] = None

        @pydantic.validator("title")
        def not_blank(cls, title):
            if not title.strip():
                raise ValueError("must not be blank")
            return title

    class Review(pydantic.BaseModel):
        risk: Risk
        approved: bool
        notes: Optional[str] = None
        labels: Set[str] = set()
        by: Responder

    @tarnwick.tool
    def review(cr: ChangeRequest) -> Review:
        """Review a change."""
        return Review(risk=cr.risk, approved=cr.risk is Risk.LOW, labels={"checked"}, by=cr.responder)

    @tarnwick.tool
    def refuse(cr: ChangeRequest) -> str:
        """Raises the model's own error."""
        ChangeRequest.parse_obj({"title": "", "responder": {"name": "x"}})


@needs_pydantic
def test_a_model_is_offered_by_its_fields():
    assert tarnwick.Toolbox(review).catalogue == (
        "[SCHEMA:Responder]\nID:int|name:str|phone:str\n\n"
        "[SCHEMA:ChangeRequest]\nID:int|title:str|risk:str|responder:@Responder.ID|minutes:int\n\n"
        "[FUNCTIONS]\n[review]\n"
        "DESC[Review a change. cr.title: What changes; cr.risk low/high =low: An enumeration.]\n"
        "IN[cr:@ChangeRequest.ID*]\n"
        "OUT[risk:str*|approved:any*|notes:str|labels:any|by:@Responder.ID*]\n\n")


ANN = '"responder":{"name":"ann"}'
ROWS = ("[SCHEMA:Responder]\nID:int|name:str|phone:str\n[DATA]\n1|ann|_\n"
        "[SCHEMA:ChangeRequest]\nID:int|title:str|risk:str|responder:@Responder.ID|minutes:int\n[DATA]\n1|Swap DB|high|1|_\n")


@needs_pydantic
@pytest.mark.parametrize(("reply", "expected"), [
    pytest.param('cr:{"title":"Swap DB",' + ANN + '}', {"title": "Swap DB", "risk": "low", "minutes": None},
                 id="defaults-apply"),
    pytest.param("cr:1", {"title": "Swap DB", "risk": "high", "minutes": None}, id="from-rows"),
    pytest.param('cr:{"title":"x",' + ANN[:-1] + ',"slack":"@ann"}}',
                 "review: argument cr.responder.slack: expected one of the keys (name, phone), found an unknown name",
                 id="undeclared-nested-member"),
    pytest.param('cr:{"title":"x","risk":"mid",' + ANN + '}', 'review: argument cr.risk: expected one of low, high',
                 id="not-an-enum-value"),
    pytest.param('cr:{"title":" ",' + ANN + '}', 'review: argument cr.title: expected what ChangeRequest takes (must not be blank), found " "',
                 id="the-model-refuses"),
])
def test_calls_are_validated_by_the_model(reply, expected):
    box = tarnwick.Toolbox(review)
    reply = (ROWS if reply == "cr:1" else "") + "[CALL]\n[review]\n" + reply + "\n"
    if isinstance(expected, str):
        with pytest.raises(tarnwick.CallError) as caught:
            box.calls(reply)
        assert str(caught.value).startswith(expected)
        [answer] = answers(box, reply)
        assert answer.status == "ERROR" and answer.error.startswith(expected)
        return
    [call] = box.calls(reply)
    assert isinstance(call.arguments["cr"], ChangeRequest)
    assert call.arguments["cr"].dict() == {**expected, "responder": {"name": "ann", "phone": None}}


@needs_pydantic
@pytest.mark.parametrize("mode", ["run", "arun", "execute"])
def test_results_are_dumped_through_the_model_and_its_errors_stay_inside(mode):
    box = tarnwick.Toolbox(review, refuse)
    reply = '[CALL]\n[review]\ncr:{"title":"x",' + ANN + '}\n[CALL]\n[refuse]\ncr:{"title":"x",' + ANN + '}\n'
    if mode == "run":
        text = box.run(reply)
    elif mode == "arun":
        text = asyncio.run(box.arun(reply))
    else:
        text = "".join(box.execute(call) for call in box.calls(reply))
    first, second = tarnwick.read_answers(text)
    assert first.rows == [{"risk": "low", "approved": True, "notes": None, "labels": ["checked"],
                           "by": {"name": "ann", "phone": None}}]
    assert second.status == "ERROR" and second.error.startswith("ValidationError: 1 validation error")


@needs_pydantic
@pytest.mark.parametrize("where", ["parameters", "under-a-property", "function-form"])
def test_from_json_schema_follows_a_models_definitions(where):
    schema = ChangeRequest.schema()
    assert "definitions" in schema
    if where == "parameters":
        expected = "IN[title:str*|risk:str|responder:@Responder.ID*|minutes:int]"
    else:  # the definitions the model's schema holds are read where they stand
        schema = {"type": "object", "properties": {"cr": schema}, "required": ["cr"]}
        expected = "[SCHEMA:submit_cr]\nID:int|title:str|risk:str|responder:@Responder.ID|minutes:int\n"
    definition = {"name": "submit", "description": "Submit", "parameters": schema}
    if where == "function-form":
        definition = {"type": "function", "function": definition}
    offered = tarnwick.from_json_schema(definition)
    assert expected in offered.__tarnwick__
    if where != "parameters":
        [call] = tarnwick.Toolbox(offered).calls('[CALL]\n[submit]\ncr:{"title":"x","risk":"high",' + ANN + '}\n')
        assert call.arguments == {"cr": {"title": "x", "risk": "high", "responder": {"name": "ann"}}}


# MARK: - The v2 methods

class Invalid(ValueError):
    """What a model's validation raises: its errors, each with the path where it stands."""

    def __init__(self, errors):
        super().__init__(f"{len(errors)} validation error")
        self._errors = errors

    def errors(self):
        return self._errors


class Ticket:
    """Only model_json_schema, model_validate and model_dump: how a v2 model is used."""

    def __init__(self, title, owner, priority=1):
        self.title, self.owner, self.priority = title, owner, priority

    @classmethod
    def model_json_schema(cls):
        return {"title": "Ticket", "type": "object", "required": ["title", "owner"],
                "properties": {"title": {"type": "string", "description": "Short summary"},
                               "priority": {"type": "integer", "default": 1},
                               "owner": {"$ref": "#/$defs/Owner"}},
                "$defs": {"Owner": {"type": "object", "properties": {"login": {"type": "string"}},
                                    "required": ["login"]}}}

    @classmethod
    def model_validate(cls, data):
        if data["owner"]["login"].startswith("@"):
            raise Invalid([{"loc": ("owner", "login"), "msg": "a login without @"}])
        return cls(**data)

    def model_dump(self, mode="python"):
        return {"title": self.title, "priority": self.priority, "owner": self.owner}


@tarnwick.tool
def file_ticket(ticket: Ticket) -> Ticket:
    """File a ticket."""
    return ticket


def test_a_v2_model_is_offered_validated_and_dumped():
    box = tarnwick.Toolbox(file_ticket)
    assert box.catalogue == (
        "[SCHEMA:Owner]\nID:int|login:str\n\n"
        "[SCHEMA:Ticket]\nID:int|title:str|priority:int|owner:@Owner.ID\n\n"
        "[FUNCTIONS]\n[file_ticket]\nDESC[File a ticket. ticket.title: Short summary; ticket.priority =1]\n"
        "IN[ticket:@Ticket.ID*]\nOUT[title:str*|priority:int|owner:@Owner.ID*]\n\n")
    good = '[CALL]\n[file_ticket]\nticket:{"title":"Disk full","owner":{"login":"ann"}}\n'
    [answer] = answers(box, good)
    assert answer.rows == [{"title": "Disk full", "priority": 1, "owner": {"login": "ann"}}]
    bad = good.replace('"ann"', '"@ann"')
    with pytest.raises(tarnwick.CallError, match='^file_ticket: argument ticket.owner.login: expected what Ticket takes \\(a login without @\\), found "@ann"$'):
        box.calls(bad)
    extra = good.replace('"ann"}', '"ann","team":"ops"}')
    [answer] = answers(box, extra)
    assert answer.error.startswith("file_ticket: argument ticket.owner.team: expected one of the keys (login)")
