"""Offer a tool to an agent, read its call, answer with a result."""
import tarnwick


@tarnwick.tool
def get_weather(city: str) -> float:
    """Current temperature of a city, in degrees Celsius."""
    return 21.5


print(get_weather.__tarnwick__)  # the Functions block to offer the agent
call = tarnwick.parse("[CALL]\n[get_weather]\ncity:Oslo\n")[0]["Call"]  # what the agent sent
print(tarnwick.serialize_result(get_weather, get_weather(**dict(call["arguments"]))))
