"""A scripted agent conversation, end to end: the application offers two tools, the agent's reply
(examples/agent_reply.md: prose, a code fence, three calls, one with a bad argument) is read, the
tools run (one of them a coroutine, awaited concurrently with the others), and the answer that
would go back to the agent is printed.

    python3 examples/agent_loop.py
"""
import asyncio
import dataclasses
from pathlib import Path

import tarnwick


@dataclasses.dataclass
class Address:
    city: str
    zip: int


@dataclasses.dataclass
class User:
    name: str
    age: int
    home: Address


@tarnwick.tool
def get_user(user_id: int) -> User:
    """Look up a user by id."""
    return User("Ann", 31, Address("Oslo", 150))


@tarnwick.tool
async def set_temperature(celsius: float, room: str = "living room") -> str:
    """Set the thermostat of a room, in degrees Celsius."""
    await asyncio.sleep(0.01)  # a device that answers later
    return f"{room} set to {celsius}"


def main():
    box = tarnwick.Toolbox(get_user, set_temperature)
    print("== system prompt")
    print(box.instructions(), end="")
    reply = (Path(__file__).parent / "agent_reply.md").read_text()
    print("== calls")
    try:
        box.calls(reply)
    except tarnwick.CallError as error:  # calls() stops at the first call it cannot make
        print(f"CallError: {error}")
    print("== answer")
    print(asyncio.run(box.arun(reply)), end="")


if __name__ == "__main__":
    main()
