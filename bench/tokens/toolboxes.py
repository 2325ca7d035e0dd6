# The texts a Toolbox gives an agent, for bench/token_count.mjs: instructions() of the tools in
# definitions.json (made with from_json_schema) and of six Python tools (the tools of
# catalogue.twk), each beside the JSON Schema definitions of the same tools; and the answer to a
# call that returns the orders of table.twk, as run() writes it (texts that a cell would change
# go as JSON string literals) and as serialize_result writes it (every text verbatim), once for the
# orders as they are and once with a multi-line note in each. Prints one JSON object.
import dataclasses
import json
import sys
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


def answers(orders):
    """run()'s answer to a call of list_orders returning orders, and serialize_result's."""
    def give():
        return orders

    give.__name__ = "list_orders"
    give.__tarnwick__ = list_orders.__tarnwick__
    box = tarnwick.Toolbox(give)
    return box.run("[CALL]\n[list_orders]\n")[:-1], tarnwick.serialize_result(give, orders)  # without the blank line between answers


table = tarnwick.to_json((HERE / "table.twk").read_text())["Order"]
plain = [PlacedOrder(row["customer"], row["status"], row["total"], row["placed"]) for row in table]
noted = [dataclasses.replace(order, note=f"Left at the door | signed by {order.customer}\ncall first")
         for order in plain]
definitions = json.loads((HERE / "definitions.json").read_text())
schema_box = tarnwick.Toolbox(*(tarnwick.from_json_schema(d) for d in definitions))
python_box = tarnwick.Toolbox(get_weather, search_orders, get_customer, create_ticket, send_email, convert_currency)
json.dump({
    "schema_instructions": schema_box.instructions(),
    "schema_definitions": definitions,
    "python_instructions": python_box.instructions(),
    "python_definitions": python_box.json_schema(),
    "plain_answers": answers(plain),
    "noted_answers": answers(noted),
}, sys.stdout)
