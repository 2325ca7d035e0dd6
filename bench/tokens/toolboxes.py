# The texts a Toolbox gives an agent, for bench/token_count.mjs: instructions() of the tools in
# definitions.json (made with from_json_schema) and of six Python tools (the tools of
# catalogue.twk), each beside the JSON Schema definitions of the same tools; the catalogue of those
# six and of three tools with enums, literals, bools, defaults and docstrings, beside their
# json_schema(); and the answer to a
# call that returns the orders of table.twk, as run() writes it (texts that a cell would change
# go as JSON string literals) and as serialize_result writes it (every text verbatim), once for the
# orders as they are and once with a multi-line note in each. Prints one JSON object.
import dataclasses
import enum
import json
import sys
from typing import Annotated, Literal, Optional
from pathlib import Path

import tarnwick

HERE = Path(__file__).resolve().parent


@dataclasses.dataclass
class Order:
    number: str
    total: float
    status: str


@dataclasses.dataclass
class Customer:
    name: str
    email: str


@tarnwick.tool
def get_weather(city: str, units: str = "metric") -> dict:
    """Current weather for a city"""


@tarnwick.tool
def search_orders(customer_id: int, status: str = "", since: str = "", limit: int = 20) -> list[Order]:
    """Orders of a customer, newest first"""


@tarnwick.tool
def get_customer(customer_id: int = 0, email: str = "") -> Customer:
    """Look up a customer by id or e-mail"""


@tarnwick.tool
def create_ticket(order_id: int, subject: str, body: str, priority: str = "normal") -> dict:
    """Open a support ticket for an order"""


@tarnwick.tool
def send_email(customer_id: int, subject: str, body: str) -> str:
    """Send an e-mail to a customer"""


@tarnwick.tool
def convert_currency(amount: float, from_: str, to: str) -> float:
    """Convert an amount between currencies at today's rate"""


@dataclasses.dataclass
class PlacedOrder:
    customer: int
    status: str
    total: float
    placed: str
    note: str = ""


@tarnwick.tool
def list_orders() -> list[PlacedOrder]:
    """Orders placed today"""


class Team(enum.Enum):
    BILLING = "billing"
    SHIPPING = "shipping"
    TECH = "tech"


@tarnwick.tool
def escalate(ticket_id: int, team: Team, urgent: bool = False, priority: Literal["low", "normal", "high"] = "normal",
             note: Annotated[str, "what the team should know first"] = "") -> Customer:
    """Hand a ticket to another team.

    Args:
        ticket_id: The ticket's number.
        team: The team that takes it over.
        urgent: Page the team now instead of queueing.
    """


@tarnwick.tool
def refund(order_id: int, amount: Optional[float] = None, reason: Literal["damaged", "late", "other"] = "other",
           items: list[int] = ()) -> dict:
    """Refund an order, whole or in part.

    Args:
        order_id: The order's number.
        amount: The sum to refund; the whole order when left out.
        items: Only these line numbers.
    """


@tarnwick.tool
def schedule_call(customer_id: int, day: Literal["mon", "tue", "wed", "thu", "fri"], hour: int = 9) -> str:
    """Book a call back with a customer.

    Args:
        customer_id: The customer's number.
        hour: The hour of the day, 9 to 17.
    """


def answers(orders):
    """run()'s answer to a call of list_orders returning orders, and serialize_result's."""
    def give():
        return orders

    give.__name__ = "list_orders"
    give.__annotations__ = list_orders.__annotations__
    give = tarnwick.tool(give)
    box = tarnwick.Toolbox(give)
    return box.run("[CALL]\n[list_orders]\n")[:-1], tarnwick.serialize_result(give, orders)  # without the blank line between answers


table = tarnwick.to_json((HERE / "table.twk").read_text())["Order"]
plain = [PlacedOrder(row["customer"], row["status"], row["total"], row["placed"]) for row in table]
noted = [dataclasses.replace(order, note=f"Left at the door | signed by {order.customer}\ncall first")
         for order in plain]
definitions = json.loads((HERE / "definitions.json").read_text())
schema_box = tarnwick.Toolbox(*(tarnwick.from_json_schema(d) for d in definitions))
python_box = tarnwick.Toolbox(get_weather, search_orders, get_customer, create_ticket, send_email, convert_currency)
rich_box = tarnwick.Toolbox(escalate, refund, schedule_call)
json.dump({
    "schema_instructions": schema_box.instructions(),
    "schema_definitions": definitions,
    "python_instructions": python_box.instructions(),
    "python_definitions": python_box.json_schema(),
    "python_catalogue": python_box.catalogue,
    "rich_catalogue": rich_box.catalogue,
    "rich_definitions": rich_box.json_schema(),
    "plain_answers": answers(plain),
    "noted_answers": answers(noted),
}, sys.stdout)
